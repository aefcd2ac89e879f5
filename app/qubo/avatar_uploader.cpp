#include "app/qubo/avatar_uploader.h"

#include <mutex>

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_status.h"
#include "app/composition/service_locator.h"
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace {
std::mutex gSharedMutex;
AvatarUploader* gShared = nullptr;
}  // namespace

AvatarUploader& AvatarUploader::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = new AvatarUploader();
    return *gShared;
}

void AvatarUploader::resetSharedForTesting() {
    std::lock_guard lock(gSharedMutex);
    gShared = new AvatarUploader();
}

AvatarUploader::AvatarUploader() : avatarManager_(ServiceLocator::shared().avatarManager()) {}

void AvatarUploader::start() {
    avatarManager_->startListen();
    cancellable_.insert(
        avatarManager_->itemsPublisher()
            .receiveOn(platform::dispatch::mainQueue())
            .sink([this](const std::vector<std::shared_ptr<CoreDataAvatar>>& records) {
                handleAvatars(records);
            }));
}

void AvatarUploader::handleAvatars(const std::vector<std::shared_ptr<CoreDataAvatar>>& records) {
    for (const auto& record : records) {
        auto status = avatarStatusFromText(record->avatarStatus());
        if (status != CoreDataAvatarStatus::finished && status != CoreDataAvatarStatus::failed) {
            enqueue(record);
        } else if (auto id = record->id()) {
            dictionary_.erase(*id);
        }
    }
}

void AvatarUploader::enqueue(const std::shared_ptr<CoreDataAvatar>& record) {
    auto id = record->id();
    if (!id) return;
    auto info = record->quboInfo();
    if (!info) return;
    auto information = QuboAvatarProgressInformation::fromRecord(*info);
    if (!information) return;
    if (dictionary_.count(*id)) return;
    auto operation = std::make_shared<QuboAvatarFullCreationOperation>(std::move(*information));
    dictionary_[*id] = operation;
    queue_.addOperation(operation);
}

std::shared_ptr<QuboAvatarFullCreationOperation> AvatarUploader::operation(
    const std::string& id) const {
    auto it = dictionary_.find(id);
    return it == dictionary_.end() ? nullptr : it->second;
}

}  // namespace korvane
