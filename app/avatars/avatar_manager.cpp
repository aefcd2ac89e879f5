#include "app/avatars/avatar_manager.h"

#include <array>

#include "app/core/core_data_container.h"
#include "app/core/logger.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace storage = platform::storage;

namespace {

constexpr std::array<std::string_view, 4> kStatusNames{"processing", "downloading", "finished", "failed"};

// The record of the id, made when there is none; an error when the store cannot answer.
template <class Record>
platform::Result<std::shared_ptr<Record>> findOrInsert(const std::string& id, storage::ObjectContext& context) {
    auto found = Record::fetch(id, context);
    if (!found) return found;
    if (*found) return found;
    auto record = context.insert<Record>();
    record->setId(id);
    return record;
}

}  // namespace

std::string_view toString(CoreDataAvatarStatus status) { return kStatusNames[static_cast<size_t>(status)]; }

CoreDataAvatarStatus avatarStatusFromString(const std::optional<std::string>& text) {
    for (size_t i = 0; text && i < kStatusNames.size(); ++i) {
        if (kStatusNames[i] == *text) return static_cast<CoreDataAvatarStatus>(i);
    }
    return CoreDataAvatarStatus::processing;
}

AvatarManager::AvatarManager() : coreDataFetcher_(std::make_shared<CoreDataFetcher<CoreDataAvatar>>()) {}

void AvatarManager::startListen() {
    if (alreadyStartListen_) return;
    auto context = persistentContainer().viewContext();
    storage::FetchRequest request(CoreDataAvatar::entityName);
    request.sortDescriptors = {{"createdDate", false}};
    coreDataFetcher_->fetchedResultsController = storage::FetchedResultsController::make(request, context);
    coreDataFetcher_->performFetch();
    std::weak_ptr<AvatarManager> weak = weak_from_this();
    cancellable_.insert(coreDataFetcher_->items.publisher()
                            .receiveOn(platform::dispatch::mainQueue())
                            .sink([weak](const Items& records) {
                                if (auto self = weak.lock()) self->items.set(records);
                            }));
    alreadyStartListen_ = true;
}

void AvatarManager::saveAvatar(const std::string& id, bool finished, std::function<void(platform::Status)> completion) {
    auto context = persistentContainer().viewContext();
    context->perform([context, id, finished, completion] {
        auto report = [&completion](platform::Status status) {
            if (!status) KLOG_ERROR("AvatarManager save context error: " + status.error().describe());
            if (completion) completion(std::move(status));
        };
        auto avatar = findOrInsert<CoreDataAvatar>(id, *context);
        if (!avatar) return report(platform::fail(avatar.error()));
        auto info = findOrInsert<CoreDataQuboAvatarCreationInfo>(id, *context);
        if (!info) return report(platform::fail(info.error()));
        (*avatar)->setCreatedDate(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
        (*avatar)->setAvatarStatus(std::string(toString(finished ? CoreDataAvatarStatus::finished
                                                                 : CoreDataAvatarStatus::processing)));
        if (finished) (*info)->setStep(std::string("downloaded"));
        (*avatar)->setQuboInfo(*info);
        report(context->save());
    });
}

}  // namespace korvane
