#include "app/avatars/avatar_available_models.h"

#include "app/avatars/avatar_manager.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"

namespace korvane {

std::shared_ptr<AvatarAvailableModels> AvatarAvailableModels::make(
    std::shared_ptr<AvatarManager> avatarManager, Models presetItems) {
    return std::shared_ptr<AvatarAvailableModels>(
        new AvatarAvailableModels(std::move(avatarManager), std::move(presetItems)));
}

AvatarAvailableModels::AvatarAvailableModels(std::shared_ptr<AvatarManager> avatarManager,
                                             Models presetItems)
    : avatarManager_(std::move(avatarManager)), presetItems_(std::move(presetItems)) {}

void AvatarAvailableModels::setPresetItems(const Models& models) {
    presetItems_.set(models);
    updateItems();
}

void AvatarAvailableModels::setUserItems(const Models& models) {
    userItems_.set(models);
    updateItems();
}

void AvatarAvailableModels::startListen() {
    platform::dispatch::assertMainThread();
    if (alreadyStartListen_) return;
    avatarManager_->startListen();
    std::weak_ptr<AvatarAvailableModels> weak = weak_from_this();
    cancellable_.insert(avatarManager_->itemsPublisher()
                            .receiveOn(platform::dispatch::mainQueue())
                            .sink([weak](const AvatarManager::Records& records) {
                                auto self = weak.lock();
                                if (!self) return;
                                Models finished;
                                for (const auto& record : records) {
                                    if (auto model = AvatarModel::fromCoreData(*record)) {
                                        finished.push_back(std::move(*model));
                                    }
                                }
                                self->setUserItems(finished);
                            }));
    alreadyStartListen_ = true;
}

void AvatarAvailableModels::updateItems() {
    Models all = presetItems_.get();
    auto user = userItems_.get();
    all.insert(all.end(), user.begin(), user.end());
    items_.set(all);
}

}  // namespace korvane
