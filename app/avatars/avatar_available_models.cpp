/*
 * Keeps three published lists: the presets given to make, the user models converted from the
 * avatar store's records, and their concatenation. Setting either source list recomputes the
 * combined list. startListen starts the store and subscribes recordsChanged on the main queue,
 * only once.
 */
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
    // Without this flag, a second call would add a second subscription and convert every delivery
    // twice.
    if (alreadyStartListen_) return;
    avatarManager_->startListen();
    cancellable_.insert(platform::reactive::observe(avatarManager_->itemsPublisher(),
                                                    platform::dispatch::mainQueue(), this,
                                                    &AvatarAvailableModels::recordsChanged));
    alreadyStartListen_ = true;
}

void AvatarAvailableModels::recordsChanged(const AvatarManager::Records& records) {
    Models finished;
    for (const auto& record : records) {
        // Records that AvatarModel::fromCoreData cannot turn into a model are skipped, and the
        // rest keep the store's order.
        if (auto model = AvatarModel::fromCoreData(*record)) finished.push_back(std::move(*model));
    }
    setUserItems(finished);
}

void AvatarAvailableModels::updateItems() {
    Models all = presetItems_.get();
    auto user = userItems_.get();
    // Presets come first and user items follow; for example, two presets and three user avatars
    // give five items, with the presets at 0 and 1.
    all.insert(all.end(), user.begin(), user.end());
    items_.set(all);
}

}  // namespace korvane
