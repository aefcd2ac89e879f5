#pragma once
// The avatar list's tiles. All derive from SelectedAvatarCell: a rounded background (radius 16)
// and a 4-point "primary" border while selected.
// - AvatarCell: a finished or preset avatar: its thumbnail, a remove button (not for presets)
//   and, behind "debugEnableAvatarSharing", a share button;
// - AddAvatarCell: the tile that starts a new avatar;
// - AvatarFailedCell: a failed creation: texts, remove and retake; a long press copies the
//   partner's avatar and scan ids;
// - ProcessingAvatarCell: an avatar the partner is still making: a progress ring with the
//   remaining time, or, while the model downloads, a looping animation. Its 0.2 s timer
//   belongs to the cell and ends with it; a new id drops the previous avatar's values.
// AvatarCell and AvatarFailedCell are made with their create(), which binds their controls to
// them. Main loop only. Delegates are held weakly.

#include <memory>
#include <optional>
#include <string>

#include "app/avatars/avatar_cell_delegates.h"
#include "app/avatars/avatar_item_model.h"
#include "app/avatars/processing_avatar_progress.h"
#include "app/ui/collection_helpers.h"
#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/ui/collection/collection_view_cell.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class ImageView;
class Label;
class Pasteboard;
class StackView;
class VectorAnimationView;
}  // namespace platform::ui

namespace korvane {

class CircleProgress;
class ThemeButton;

class SelectedAvatarCell : public platform::ui::CollectionViewCell, public Registerable {
  public:
    SelectedAvatarCell();
    bool isSelectedCell() const { return isSelectedCell_; }
    void setSelectedCell(bool selected) { isSelectedCell_ = selected; }
    // The border: "primary", 4 points, while selected; none otherwise.
    void updateSelection();

  private:
    bool isSelectedCell_ = false;
};

class AvatarCell : public SelectedAvatarCell {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    static constexpr const char* debugEnableAvatarSharingKey = "debugEnableAvatarSharing";
    // Binds the buttons to the cell.
    static std::shared_ptr<AvatarCell> create();
    explicit AvatarCell(Key);
    ~AvatarCell() override;

    void configure(std::optional<AvatarModel> item, std::weak_ptr<AvatarCellDelegate> delegate);
    // Shows the avatar's thumbnail unless the cell has moved on to another avatar meanwhile.
    void loadThumbnail(const AvatarModel& avatar);
    void thumbnailLoaded(const AvatarModel& avatar, UseToken use,
                         const platform::Result<platform::image::Image>& image);
    void prepareForReuse() override;

    const std::optional<AvatarModel>& item() const { return item_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ThemeButton>& removeButton() const { return removeButton_; }
    const std::shared_ptr<ThemeButton>& shareButton() const { return shareButton_; }
    bool hasShareButton() const { return hasShareButton_; }

  private:
    void tapRemove();
    void tapShare();

    std::weak_ptr<AvatarCellDelegate> delegate_;
    std::optional<AvatarModel> item_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<ThemeButton> removeButton_;
    std::shared_ptr<ThemeButton> shareButton_;
    bool hasShareButton_ = false;
};

class AddAvatarCell : public SelectedAvatarCell {
  public:
    AddAvatarCell();
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }

  private:
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

class AvatarFailedCell : public SelectedAvatarCell {
    // Only create() makes one: it binds the controls' actions once a shared_ptr owns it.
    struct Key {
        explicit Key() = default;
    };

  public:
    // Binds the buttons and the long press to the cell.
    static std::shared_ptr<AvatarFailedCell> create();
    explicit AvatarFailedCell(Key);

    const std::optional<AvatarFailInfo>& item() const { return item_; }
    void setItem(std::optional<AvatarFailInfo> item) { item_ = std::move(item); }
    void setDelegate(std::weak_ptr<AvatarFailedCellDelegate> delegate) { delegate_ = delegate; }
    // The desktop clipboard unless replaced (tests).
    void setPasteboard(std::shared_ptr<platform::ui::Pasteboard> pasteboard);
    const std::shared_ptr<ThemeButton>& removeButton() const { return removeButton_; }
    const std::shared_ptr<ThemeButton>& retakeButton() const { return retakeButton_; }

    void tapRemove();
    void tapRetake();
    // "avatar: <partner avatar id>, scan: <partner scan id>" onto the pasteboard.
    void copyInfo();

  private:
    std::optional<AvatarFailInfo> item_;
    std::weak_ptr<AvatarFailedCellDelegate> delegate_;
    std::shared_ptr<platform::ui::Pasteboard> pasteboard_;
    std::shared_ptr<ThemeButton> removeButton_;
    std::shared_ptr<ThemeButton> retakeButton_;
};

class ProcessingAvatarCell : public SelectedAvatarCell {
  public:
    // The store's view context when no reader is given.
    explicit ProcessingAvatarCell(ProcessingAvatarProgress::StoreReader reader = {});
    ~ProcessingAvatarCell() override;

    void configure(const std::string& identifier, bool downloading);
    // One tick of the timer (tests call it with their own time).
    void updateProgress(std::chrono::system_clock::time_point now);
    void prepareForReuse() override;

    bool timerRunning() const;
    const std::shared_ptr<CircleProgress>& circleProgress() const { return circleProgress_; }
    const std::shared_ptr<platform::ui::View>& downloadingAnimationView() const {
        return downloadingAnimationView_;
    }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& subtitleLabel() const { return subtitleLabel_; }

  private:
    // The looping "lottieDownloadingAvatar" animation.
    static std::shared_ptr<platform::ui::View> makeDownloadingAnimationView();
    void playDownloadingAnimation(bool play);

    ProcessingAvatarProgress progress_;
    std::unique_ptr<platform::dispatch::Timer> timer_;
    std::shared_ptr<CircleProgress> circleProgress_;
    std::shared_ptr<platform::ui::View> downloadingAnimationView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> subtitleLabel_;
    std::shared_ptr<platform::ui::StackView> titleStackView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::string processingTitle_, processingSubtitle_, downloadingTitle_, downloadingSubtitle_;
};

}  // namespace korvane
