#pragma once
// The selected avatar and its scene node.
//
// LastAvatarModelGetter republishes, from the available avatars, the one whose identifier
// was chosen last (kept in user defaults under "keyLastAddedAvatarModelKey"), or none.
//
// SelectedAvatarModelManager follows the getter and makes a fresh, unloaded scene node for
// every avatar that becomes selected; the dance preview renders that node. A repeat of the
// getter's last identifier (or of none) is dropped, so an unrelated store change keeps the
// node, unless the selected avatar is no longer among the available ones: an avatar that was
// deleted leaves the selection however it was selected (remembered at launch or chosen with
// select), and the getter's value (none, or the remembered avatar) takes its place.
// loadVirtualObject() loads the current node, or the next one made when there is none yet.
// One instance (the registry's); main loop only, every stage one main-loop turn after the one
// before.

#include <memory>
#include <optional>
#include <vector>

#include "app/avatars/avatar_model.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

class AvatarAvailableModels;
class VirtualObject;
using VirtualObjectPtr = std::shared_ptr<VirtualObject>;

class LastAvatarModelGetter {
  public:
    static constexpr const char* keyLastAddedAvatarModelKey = "keyLastAddedAvatarModelKey";

    // Subscribes at once to the available avatars.
    static std::shared_ptr<LastAvatarModelGetter> make(
        std::shared_ptr<AvatarAvailableModels> available);

    // Set on every delivery of the available avatars, even to the same avatar.
    platform::reactive::Publisher<std::optional<AvatarModel>> lastAvatarModelPublisher() const {
        return lastAvatarModel_.publisher();
    }
    std::optional<AvatarModel> lastAvatarModel() const { return lastAvatarModel_.get(); }

    // The first avatar of the list whose identifier is the remembered one.
    static std::optional<AvatarModel> findLastAvatarModel(const std::vector<AvatarModel>& models);

  private:
    explicit LastAvatarModelGetter(std::shared_ptr<AvatarAvailableModels> available);
    void availableModelsChanged(const std::vector<AvatarModel>& models);

    const std::shared_ptr<AvatarAvailableModels> avatarAvailableModels_;
    platform::reactive::Published<std::optional<AvatarModel>> lastAvatarModel_;
    platform::CancellableSet cancellable_;
};

class SelectedAvatarModelManager : public std::enable_shared_from_this<SelectedAvatarModelManager> {
  public:
    static std::shared_ptr<SelectedAvatarModelManager> make(
        std::shared_ptr<AvatarAvailableModels> available);

    platform::reactive::Publisher<std::optional<AvatarModel>> avatarModelPublisher() const {
        return avatarModel_.publisher();
    }
    std::optional<AvatarModel> avatarModel() const { return avatarModel_.get(); }
    platform::reactive::Publisher<VirtualObjectPtr> virtualObjectPublisher() const {
        return virtualObject_.publisher();
    }
    VirtualObjectPtr virtualObject() const { return virtualObject_.get(); }
    bool wantLoadedButNotExist() const { return wantLoadedButNotExist_; }

    // Builds the two pipelines: getter to selected avatar, selected avatar to scene node.
    void startListen();
    // Loads the current node on a later turn, or remembers to load the next one made.
    void loadVirtualObject();
    // Makes the avatar (one of the available ones) the selected one and remembers its
    // identifier.
    void select(const AvatarModel& avatar);

  private:
    explicit SelectedAvatarModelManager(std::shared_ptr<AvatarAvailableModels> available);
    void makeNode(const std::optional<AvatarModel>& avatar);
    void lastChanged(const std::optional<AvatarModel>& avatar);
    void loadCurrentNode();
    // Whether the selected avatar, when there is one, is still among the available avatars.
    bool selectionAvailable() const;

    platform::reactive::Published<std::optional<AvatarModel>> avatarModel_;
    platform::reactive::Published<VirtualObjectPtr> virtualObject_;
    const std::shared_ptr<AvatarAvailableModels> avatarAvailableModels_;
    const std::shared_ptr<LastAvatarModelGetter> lastAvatarModelGetter_;
    // The getter's last value, once it has delivered one.
    std::optional<std::optional<AvatarModel>> lastFromGetter_;
    platform::CancellableSet cancellable_;
    bool wantLoadedButNotExist_ = false;
};

}  // namespace korvane
