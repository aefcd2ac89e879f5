#pragma once
// AvatarAvailableModels: the avatars the user can dance with: the preset avatars shipped
// with the app, then the user's finished avatars, newest first. The list stays empty until
// the store's first records arrive. One shared instance (the registry's), main loop only.

#include <memory>
#include <vector>

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_model.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

class AvatarManager;

class AvatarAvailableModels : public std::enable_shared_from_this<AvatarAvailableModels> {
  public:
    using Models = std::vector<AvatarModel>;

    static std::shared_ptr<AvatarAvailableModels> make(std::shared_ptr<AvatarManager> avatarManager,
                                                       Models presetItems);

    // presetItems followed by userItems; recomputed whenever either changes.
    platform::reactive::Publisher<Models> itemsPublisher() const { return items_.publisher(); }
    Models items() const { return items_.get(); }
    platform::reactive::Publisher<Models> presetItemsPublisher() const {
        return presetItems_.publisher();
    }
    Models presetItems() const { return presetItems_.get(); }
    void setPresetItems(const Models& models);
    platform::reactive::Publisher<Models> userItemsPublisher() const {
        return userItems_.publisher();
    }
    Models userItems() const { return userItems_.get(); }
    void setUserItems(const Models& models);

    // Starts the store and turns each of its lists into userItems; later calls do nothing.
    void startListen();
    void updateItems();

  private:
    AvatarAvailableModels(std::shared_ptr<AvatarManager> avatarManager, Models presetItems);
    void recordsChanged(const AvatarManager::Records& records);

    platform::reactive::Published<Models> items_;
    const std::shared_ptr<AvatarManager> avatarManager_;
    platform::reactive::Published<Models> presetItems_;
    platform::reactive::Published<Models> userItems_;
    platform::CancellableSet cancellable_;
    bool alreadyStartListen_ = false;
};

}  // namespace korvane
