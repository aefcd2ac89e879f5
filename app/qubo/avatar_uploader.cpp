/*
 * Subscribes to the avatar library's record lists and turns each record that is neither finished
 * nor failed into one queued creation operation. Operations are kept in dictionary_ by local id,
 * so a record that appears again in a later list is not queued twice. A finished or failed record
 * drops its entry. start must run before any list arrives, and every list is handled on the main
 * queue, which keeps dictionary_ on one thread.
 */
#include "app/qubo/avatar_uploader.h"

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_status.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

AvatarUploader::AvatarUploader(Services services) : services_(std::move(services)) {}

void AvatarUploader::start() {
    services_.avatarManager->startListen();
    cancellable_.insert(
        services_.avatarManager->itemsPublisher()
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
    // This check comes after parsing, so a record without an id, qubo info or readable progress is
    // skipped here and looked at again when a later list carries it.
    if (dictionary_.count(*id)) return;
    auto operation = std::make_shared<QuboAvatarFullCreationOperation>(std::move(*information),
                                                                       services_.creation);
    dictionary_[*id] = operation;
    queue_.addOperation(operation);
}

std::shared_ptr<QuboAvatarFullCreationOperation> AvatarUploader::operation(
    const std::string& id) const {
    auto it = dictionary_.find(id);
    return it == dictionary_.end() ? nullptr : it->second;
}

}  // namespace korvane
