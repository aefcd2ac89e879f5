#include "app/avatars/avatar_manager.h"

#include <chrono>
#include <optional>

#include "app/avatars/avatar_files.h"
#include "app/avatars/avatar_status.h"
#include "app/core/console_line.h"
#include "app/core/core_data_container.h"
#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_sign_in_manager.h"
#include "app/qubo/qubo_user.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/files.h"
#include "platform/storage/object_store_results.h"

namespace korvane {

namespace storage = platform::storage;
namespace net = platform::net;
using platform::Result;
using platform::Status;

namespace {

// The record found by id, or else a new one carrying the id.
template <class Record>
std::shared_ptr<Record> foundOrInserted(const std::shared_ptr<Record>& found, const std::string& id,
                                        storage::ObjectContext& context) {
    if (found) return found;
    auto inserted = context.insert<Record>();
    inserted->setId(id);
    return inserted;
}

// The creation step after which avatar creation has nothing left to do.
inline constexpr const char* kDownloadedStep = "downloaded";

}  // namespace

std::shared_ptr<AvatarManager> AvatarManager::make(std::shared_ptr<net::Provider> quboProvider,
                                                   const QuboUser* quboUser) {
    return std::shared_ptr<AvatarManager>(new AvatarManager(std::move(quboProvider), quboUser));
}

AvatarManager::AvatarManager(std::shared_ptr<net::Provider> quboProvider, const QuboUser* quboUser)
    : quboProvider_(std::move(quboProvider)), quboUser_(quboUser) {}

void AvatarManager::startListen() {
    platform::dispatch::assertMainThread();
    if (alreadyStartListen_) return;
    auto context = persistentContainer().viewContext();
    auto request = CoreDataAvatar::fetchRequest();
    request.sortDescriptors = {{"createdDate", false}};
    coreDataFetcher_->fetchedResultsController =
        storage::FetchedResultsController::make(request, context);
    coreDataFetcher_->performFetch();

    cancellable_.insert(platform::reactive::observe(coreDataFetcher_->items.publisher(),
                                                    platform::dispatch::mainQueue(), this,
                                                    &AvatarManager::recordsChanged));
    alreadyStartListen_ = true;
}

void AvatarManager::recordsChanged(const Records& records) {
    items_.set(records);
}

void AvatarManager::saveAvatar(const std::string& id, bool finished, SaveCompletion completion) {
    platform::dispatch::assertMainThread();
    auto context = persistentContainer().viewContext();
    context->perform([id, finished, context, completion] {
        auto report = [&completion](const Status& status) {
            if (completion) completion(status);
        };
        // Both lookups come first, and a store that cannot answer stops the save: inserting
        // then could make a second record with the same id, or leave half a change behind.
        auto foundAvatar = CoreDataAvatar::fetch(id, *context);
        auto foundInfo = CoreDataQuboAvatarCreationInfo::fetch(id, *context);
        const platform::Error* failure = !foundAvatar ? &foundAvatar.error()
                                         : !foundInfo ? &foundInfo.error()
                                                      : nullptr;
        if (failure) {
            printConsoleLine("AvatarManager fetch error: " + failure->describe());
            report(platform::fail(*failure));
            return;
        }
        auto avatar = foundOrInserted(*foundAvatar, id, *context);
        auto info = foundOrInserted(*foundInfo, id, *context);
        avatar->setCreatedDate(std::chrono::time_point_cast<storage::Date::duration>(
            std::chrono::system_clock::now()));
        avatar->setAvatarStatus(std::string(toString(finished ? CoreDataAvatarStatus::finished
                                                              : CoreDataAvatarStatus::processing)));
        if (finished) info->setStep(std::string(kDownloadedStep));
        avatar->setQuboInfo(info);
        auto saved = context->save();
        if (!saved) {
            printConsoleLine("AvatarManager save context error: " + saved.error().describe());
        }
        report(saved);
    });
}

Status AvatarManager::deleteAvatar(const std::string& id) {
    platform::dispatch::assertMainThread();
    // The record goes first: files without a record are only litter, while a record whose
    // files are gone would stand in the list as an avatar that can no longer be shown.
    std::optional<std::string> partnerAvatarId;
    Status recordGone;
    auto context = persistentContainer().viewContext();
    context->performAndWait([&] {
        auto avatar = CoreDataAvatar::fetch(id, *context);
        if (!avatar) {
            recordGone = platform::fail(avatar.error());
            return;
        }
        if (!*avatar) return;  // no record: only the files go
        if (auto info = CoreDataQuboAvatarCreationInfo::fetch(id, *context); info && *info) {
            partnerAvatarId = (*info)->avatarId();
        }
        context->deleteObject(*avatar);
        recordGone = context->save();
        // A deletion left pending would hide the avatar from the list and be written by the
        // next save of anything else, after its files were kept.
        if (!recordGone) context->rollback();
    });
    if (!recordGone) {
        printConsoleLine("AvatarManager could not delete avatar " + id + ": " +
                         recordGone.error().describe());
        return recordGone;
    }

    if (auto folder = avatarFolder(id)) {
        (void)storage::removeItem(*folder / kAvatarThumbnailFileName);
        (void)storage::removeItem(*folder / kAvatarModelFileName);
    }
    // The partner has no avatar without an id; an empty one would address its collection.
    if (partnerAvatarId && !partnerAvatarId->empty()) deleteServerAvatar(*partnerAvatarId);
    return {};
}

void AvatarManager::deleteServerAvatar(const std::string& partnerAvatarId) {
    if (!quboUser_ || !quboUser_->vendorId()) return;
    auto username = quboUser_->username();
    auto password = quboUser_->password();
    if (!username || !password) return;

    auto signIn = QuboSignInManager::make(quboProvider_, *username, *password, 1);
    pendingSignIns_.insert(signIn);
    std::weak_ptr<AvatarManager> weak = weak_from_this();
    std::weak_ptr<QuboSignInManager> weakSignIn = signIn;
    auto provider = quboProvider_;
    signIn->start([weak, weakSignIn, provider, partnerAvatarId](auto result) {
        // Let go of the sign-in once its own call has returned.
        platform::dispatch::main().async([weak, weakSignIn] {
            auto self = weak.lock();
            auto finished = weakSignIn.lock();
            if (self && finished) self->pendingSignIns_.erase(finished);
        });
        if (!result) return;
        auto target = std::make_shared<QuboAPI>(QuboAPI::deleteAvatar(partnerAvatarId));
        (void)provider->request(target, [](const net::HttpResult& deleted) {
            printConsoleLine(deleted ? "success" : deleted.error().describe());
        });
    });
}

}  // namespace korvane
