#pragma once
// AvatarsViewModel: the state behind the avatar list, shown on the avatars tab (tabBar) and
// after the dance preview, where the user picks the avatar to dance with (afterPreview).
//
// It lists the add-avatar entry, the presets, the avatars still being made or failed and
// the finished avatars; keeps the selection and the main button; confirms and performs
// deletion; asks for avatar creation (add or retake); hands the chosen avatar to the
// selected-avatar service; and asks the screen to render missing thumbnails one at a time
// while it is on screen. A render that never reports back is given up after a time-out.
// Main loop only; every closure it hands out holds it weakly.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/avatars/avatar_cell_delegates.h"
#include "app/avatars/avatar_item_model.h"
#include "app/avatars/next_element_manager.h"
#include "app/core/alert.h"
#include "app/core/pe_analytics.h"
#include "app/qubo/import_fbx_from_files_manager.h"
#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/reactive/published.h"

namespace korvane {

class AvatarAvailableModels;
class AvatarManager;
class SelectedAvatarModelManager;
class VirtualObject;

class AvatarsViewModel : public AvatarCellDelegate,
                         public AvatarFailedCellDelegate,
                         public std::enable_shared_from_this<AvatarsViewModel> {
  public:
    enum class Screen { tabBar, afterPreview };

    // The navigation the view model asks for.
    struct SegueType {
        enum class Kind { preview, addNewAvatar };
        Kind kind = Kind::addNewAvatar;
        std::optional<AvatarModel> avatar;  // preview: the chosen avatar

        static SegueType preview(AvatarModel avatar) { return {Kind::preview, std::move(avatar)}; }
        static SegueType addNewAvatar() { return {Kind::addNewAvatar, std::nullopt}; }
        bool operator==(const SegueType&) const = default;
    };

    // The avatar whose thumbnail the screen is to render now, with a fresh scene node.
    struct ScreenshotRequest {
        AvatarModel avatar;
        std::shared_ptr<VirtualObject> object;
    };

    // Runs the task once after the delay unless the handle is cancelled first.
    using TimeoutScheduler =
        std::function<platform::Cancellable(std::chrono::milliseconds, std::function<void()>)>;

    struct Services {
        std::shared_ptr<SelectedAvatarModelManager> selectedAvatarModelManager;
        std::shared_ptr<AvatarManager> avatarManager;
        std::shared_ptr<AvatarAvailableModels> avatarAvailableModels;
        std::vector<AvatarModel> defaultPreset;
        TimeoutScheduler scheduleTimeout;  // the main loop's timers when empty
        std::chrono::milliseconds thumbnailTimeout{std::chrono::seconds(30)};
    };

    static std::shared_ptr<AvatarsViewModel> make(Screen screen,
                                                  PeAnalytics::Properties sharingAnalytics,
                                                  Services services);
    ~AvatarsViewModel() override;
    AvatarsViewModel(const AvatarsViewModel&) = delete;
    AvatarsViewModel& operator=(const AvatarsViewModel&) = delete;

    // Published state; a new subscriber gets the current value first, then every assignment.
    template <class T>
    using Publisher = platform::reactive::Publisher<T>;
    Publisher<std::vector<AvatarItemModel>> itemsPublisher() const { return items_.publisher(); }
    std::vector<AvatarItemModel> items() const { return items_.get(); }
    Publisher<bool> mainButtonIsEnabledPublisher() const {
        return mainButtonIsEnabled_.publisher();
    }
    bool mainButtonIsEnabled() const { return mainButtonIsEnabled_.get(); }
    Publisher<std::optional<SegueType>> segueTypePublisher() const {
        return segueType_.publisher();
    }
    std::optional<SegueType> segueType() const { return segueType_.get(); }
    Publisher<std::optional<ScreenshotRequest>> makeScreenshotForObjetPublisher() const {
        return makeScreenshotForObjet_.publisher();
    }
    std::optional<ScreenshotRequest> makeScreenshotForObjet() const {
        return makeScreenshotForObjet_.get();
    }
    Publisher<std::optional<AvatarModel>> updateThubnalImageCellPublisher() const {
        return updateThubnalImageCell_.publisher();
    }
    std::optional<AvatarModel> updateThubnalImageCell() const {
        return updateThubnalImageCell_.get();
    }
    Publisher<std::optional<AvatarItemModel>> highlightedItemPublisher() const {
        return highlightedItem_.publisher();
    }
    std::optional<AvatarItemModel> highlightedItem() const { return highlightedItem_.get(); }
    Publisher<std::optional<Alert>> alertPublisher() const { return alert_.publisher(); }
    std::optional<Alert> alert() const { return alert_.get(); }
    Publisher<std::optional<std::filesystem::path>> shareAvatarURLPublisher() const {
        return shareAvatarURL_.publisher();
    }
    std::optional<std::filesystem::path> shareAvatarURL() const { return shareAvatarURL_.get(); }
    // Set by the screen: true once it has appeared, false once it has gone.
    bool viewDidAppeared() const { return viewDidAppeared_.get(); }
    void setViewDidAppeared(bool appeared);

    Screen screen() const { return screen_; }
    // The main button is hidden on the tab and shown after the preview.
    bool isHiddenMainButton() const { return isHiddenMainButton_; }
    // The selection is drawn only after the preview.
    bool enableGlobalSelection() const { return enableGlobalSelection_; }
    const PeAnalytics::Properties& sharingAnalytics() const { return sharingAnalytics_; }
    const ImportFBXFromFilesManager& importFBXFromFilesManager() const {
        return importFBXFromFilesManager_;
    }
    const NextElementManager<AvatarModel>& nextElementManager() const {
        return nextElementManager_;
    }
    std::optional<AvatarItemModel> selectedItem() const { return selectedItem_; }

    // A tapped entry: selection, main button, highlight, or the way to avatar creation.
    void didSelect(const AvatarItemModel& item);
    // Chooses the selected avatar (only an avatar entry) and asks for the preview.
    void tapMain();
    // Publishes the delete confirmation for the avatar with this local id.
    void showDeleteAlert(const std::string& id,
                         const PeAnalytics::Properties& analyticParams) override;
    // Starts a new avatar creation from a failed avatar's entry; the failed entry stays.
    void retake() override;
    // Stores the rendered thumbnail of the avatar over the old one in one step, refreshes its
    // cell and moves the queue on. When the picture cannot be stored the old thumbnail
    // stays, the failure is printed and returned, and the queue still moves on.
    platform::Status saveThumbnail(const platform::image::Image& image, const AvatarModel& avatar);
    // The screen could not render the avatar (no renderer, a model that does not load): the
    // old thumbnail stays and the queue moves on.
    void thumbnailNotRendered(const AvatarModel& avatar);
    // The folder of an avatar to offer to the share sheet.
    void shareAvatar(const std::filesystem::path& folder) override;

  private:
    AvatarsViewModel(Screen screen, PeAnalytics::Properties sharingAnalytics, Services services);
    void subscribe();
    void updateItems();
    using ItemsPart = std::vector<AvatarItemModel> AvatarsViewModel::*;
    void partChanged(ItemsPart part, const std::vector<AvatarItemModel>& items);
    void nextElementChanged(const std::optional<AvatarModel>& next);
    void availableModelsChanged(const std::vector<AvatarModel>& models);
    void handOutThumbnailCandidates();
    void prepareScreenshotObject(const AvatarModel& avatar);
    void renderTimedOut(const AvatarModel& avatar);
    void deleteConfirmed(const std::string& id, const PeAnalytics::Properties& analyticParams);

    const Screen screen_;
    platform::reactive::Published<std::vector<AvatarItemModel>> items_;
    platform::reactive::Published<bool> mainButtonIsEnabled_{false};
    platform::reactive::Published<std::optional<SegueType>> segueType_;
    platform::reactive::Published<std::optional<ScreenshotRequest>> makeScreenshotForObjet_;
    platform::reactive::Published<std::optional<AvatarModel>> updateThubnalImageCell_;
    platform::reactive::Published<std::optional<AvatarItemModel>> highlightedItem_;
    platform::reactive::Published<std::optional<Alert>> alert_;
    platform::reactive::Published<std::optional<std::filesystem::path>> shareAvatarURL_;
    platform::reactive::Published<bool> viewDidAppeared_{false};
    const bool isHiddenMainButton_;
    const bool enableGlobalSelection_;
    const Services services_;
    const ImportFBXFromFilesManager importFBXFromFilesManager_;
    NextElementManager<AvatarModel> nextElementManager_;
    PeAnalytics::Properties sharingAnalytics_;
    std::optional<AvatarItemModel> selectedItem_;
    std::vector<AvatarItemModel> processingItems_;
    std::vector<AvatarItemModel> presetItems_;
    std::vector<AvatarItemModel> userItems_;
    // The latest available avatars, for the thumbnail candidates.
    std::vector<AvatarModel> availableModels_;
    platform::Cancellable renderTimeout_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
