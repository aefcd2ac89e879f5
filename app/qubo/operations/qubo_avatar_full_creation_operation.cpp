/*
 * Drives one avatar's creation with the partner service as a chain of publishers. main() links
 * sign-in and eight stages with flatMap, each stage's value feeding the next, and a sink turns the
 * chain's end into success or failure. Every stage compares the saved step in information_ with
 * the one it handles. If they match, it sends its request, and a save method records the answer
 * and the next step (or the failure step after a failed computation) in the creation record.
 * Otherwise it hands on what an earlier run saved. information_ is shared by stages, save methods
 * and the sink under mutex_, and chain_ holds the running subscription until finish or cancel
 * releases it.
 */
#include "app/qubo/operations/qubo_avatar_full_creation_operation.h"

#include <cstdio>

#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/filer.h"
#include "app/core/logger.h"
#include "app/engagement/notification_schedule.h"
#include "app/engagement/remote_notification.h"
#include "app/qubo/custom_publisher.h"
#include "app/qubo/qubo_api.h"
#include "app/qubo/qubo_requests.h"
#include "app/qubo/qubo_sign_in_manager.h"
#include "app/qubo/qubo_status_checker.h"
#include "app/qubo/qubo_user.h"
#include "app/qubo/user_scan.h"
#include "platform/dispatch/main_loop.h"
#include "platform/net/url.h"
#include "platform/storage/files.h"

namespace korvane {

namespace net = platform::net;
namespace reactive = platform::reactive;
namespace storage = platform::storage;
using CreationOperation = QuboAvatarFullCreationOperation;
using reactive::Empty;
using reactive::flatMap;

namespace {

// Two overloads let a stage fail with either a request error, converted by toError, or an error it
// already has, so every stage carries the same error type.
template <class T>
reactive::Publisher<T> failed(const net::HttpError& error) {
    return reactive::Publisher<T>::failure(error.toError());
}

template <class T>
reactive::Publisher<T> failed(const platform::Error& error) {
    return reactive::Publisher<T>::failure(error);
}

// A stage at a later step needs a value an earlier run should have saved.
template <class T>
reactive::Publisher<T> missing(const char* stage, const char* what) {
    // Example: missing<std::string>("getModel", "model address") fails with "getModel: the saved
    // model address is missing" and the code missingSavedValue.
    return failed<T>(
        avatarCreationError(AvatarCreationError::missingSavedValue,
                            std::string(stage) + ": the saved " + what + " is missing"));
}

}  // namespace

// Packs an AvatarCreationError into the shared error type under kAvatarCreationErrorDomain;
// avatarCreationErrorOf reads it back.
platform::Error avatarCreationError(AvatarCreationError code, std::string message) {
    return platform::Error(kAvatarCreationErrorDomain, static_cast<int>(code), std::move(message));
}

std::optional<AvatarCreationError> avatarCreationErrorOf(const platform::Error& error) {
    if (error.domain != kAvatarCreationErrorDomain) return std::nullopt;
    // Only codes from noPartnerAccount (1) through stoppedEarly (5) are accepted. An
    // AvatarCreation error with code 3 gives calculationFailed; code 0 or 6 gives none.
    if (error.code < static_cast<int>(AvatarCreationError::noPartnerAccount) ||
        error.code > static_cast<int>(AvatarCreationError::stoppedEarly)) {
        return std::nullopt;
    }
    return static_cast<AvatarCreationError>(error.code);
}

CreationOperation::QuboAvatarFullCreationOperation(QuboAvatarProgressInformation information,
                                                   Services services)
    : services_(std::move(services)), information_(std::move(information)) {
    KLOG_INFO(describeForLog(information_));
}

// shared_from_this needs the operation to be owned by a shared_ptr before main() runs. The stage
// lambdas capture this strong pointer, so the operation lives while a request is pending.
std::shared_ptr<CreationOperation> CreationOperation::self() {
    return std::static_pointer_cast<CreationOperation>(shared_from_this());
}

// Returns a copy taken under the lock. Callers get a consistent snapshot even while save methods
// change information_ later.
QuboAvatarProgressInformation CreationOperation::information() const {
    std::lock_guard lock(mutex_);
    return information_;
}

bool CreationOperation::isAt(Step step) const {
    return information().step == step;
}

void CreationOperation::main() {
    auto op = self();
    // Sign-in comes first. Each later flatMap starts its stage only with the value the previous
    // one emitted, so a failure anywhere skips every remaining stage and goes straight to the
    // sink.
    auto chain = flatMap(signInPublisher(), [op](const Empty&) { return op->initAvatar(); });
    auto uploadStarted =
        flatMap(chain, [op](const std::string& scanId) { return op->startUpload(scanId); });
    auto uploaded = flatMap(uploadStarted, [op](const ScanInfo<ScanUploadRequestInfo>& upload) {
        return op->uploadScan(upload);
    });
    auto done = flatMap(uploaded,
                        [op](const ScanInfo<std::string>& etag) { return op->finishUpload(etag); });
    auto running =
        flatMap(done, [op](const std::string& scanId) { return op->runCalculation(scanId); });
    auto computed = flatMap(
        running, [op](const std::string& avatarId) { return op->waitForCalculation(avatarId); });
    auto modelAddress =
        flatMap(computed, [op](const std::string& avatarId) { return op->getModel(avatarId); });
    auto downloaded =
        flatMap(modelAddress, [op](const std::string& url) { return op->downloadModel(url); });

    // Set by the value handler when downloadModel emits. The completion handler uses it to tell a
    // chain that finished with its model from one that finished with no value.
    auto gotValue = std::make_shared<std::atomic<bool>>(false);
    // The sink holds only a weak pointer: the subscription is stored in chain_, so a strong one
    // would tie the operation to its own chain.
    std::weak_ptr<CreationOperation> weak = op;
    auto subscription = downloaded.sink(
        [weak, gotValue](const reactive::Completion& completion) {
            auto operation = weak.lock();
            if (!operation) return;
            if (completion.failure) {
                operation->finish(FinishedType::failure(*completion.failure));
            } else if (*gotValue) {
                operation->finish(FinishedType::success());
            } else {
                // Reached when the chain finishes normally but no value came through, for example
                // when a stage completes without emitting.
                operation->finish(FinishedType::failure(
                    avatarCreationError(AvatarCreationError::stoppedEarly,
                                        "The creation stopped before its model was on disk")));
            }
        },
        [weak, gotValue](const Empty&) {
            *gotValue = true;
            if (auto operation = weak.lock()) {
                std::printf("QuboAvatarFullCreationOperation finished: %s\n",
                            operation->information().coreDataKey.c_str());
                std::fflush(stdout);
            }
        });
    // Storing under the lock keeps this check and finish()'s setting of finished_ from
    // interleaving.
    std::lock_guard lock(mutex_);
    if (finished_) return;  // the chain ended inside subscribe; releaseChain has run already
    chain_.emplace(std::move(subscription));
}

void CreationOperation::cancel() {
    // The chain is released before the base cancel, so a pending status wait or request stops and
    // no later stage saves anything.
    releaseChain();
    AsyncOperation::cancel();
}

void CreationOperation::finish(FinishedType type) {
    {
        std::lock_guard lock(mutex_);
        // Only the first finish counts. A completion after cancel, or a second report, returns
        // here, so this method calls the base finish once.
        if (finished_) return;
        finished_ = true;
    }
    releaseChain();
    AsyncOperation::finish(std::move(type));
}

void CreationOperation::releaseChain() {
    // Swapping out under the lock leaves chain_ empty, so a second call finds nothing and returns.
    std::optional<reactive::Cancellable> chain;
    {
        std::lock_guard lock(mutex_);
        chain.swap(chain_);
    }
    if (!chain) return;
    // Let go on a later turn: the chain may be the one calling us right now.
    platform::dispatch::main().async([holder = std::make_shared<reactive::Cancellable>(
                                          std::move(*chain))] { holder->cancel(); });
}

// --- Sign-in -----------------------------------------------------------------------------

CreationOperation::Stage<Empty> CreationOperation::signInPublisher() {
    // quboUser is dereferenced without a check, so Services must carry a user.
    auto& user = *services_.quboUser;
    auto username = user.username();
    auto password = user.password();
    // Example: user name "u1" with no password names "u1" and leaves the password part empty; when
    // a password exists, only "<redacted>" appears in its place.
    if (!username || !password) {
        // The password itself never goes into a message.
        return failed<Empty>(
            avatarCreationError(AvatarCreationError::noPartnerAccount,
                                "quboUser username: " + username.value_or("") + " or password " +
                                    (password ? "<redacted>" : "") + " didnt exist"));
    }
    auto provider = services_.quboProvider;
    // The lambda takes a subscriber, so sign-in starts when the chain subscribes, not when
    // signInPublisher is called.
    return CustomPublisher<Empty>([provider, username = *username,
                                   password = *password](reactive::Subscriber<Empty> subscriber) {
               auto manager = QuboSignInManager::make(provider, username, password, 1);
               manager->start([subscriber](platform::Result<void, net::HttpError> result) {
                   // Success emits one Empty and then finished, which is what flatMap needs to
                   // start initAvatar. A failure ends the chain with the HttpError converted by
                   // toError.
                   if (result) {
                       subscriber.receiveValue(Empty{});
                       subscriber.receiveCompletion(reactive::Completion::finished());
                   } else {
                       subscriber.receiveCompletion(
                           reactive::Completion::failed(result.error().toError()));
                   }
               });
               return manager;
           })
        .publisher();
}

// --- Stages ------------------------------------------------------------------------------

CreationOperation::Stage<std::string> CreationOperation::initAvatar() {
    // Every run asks for notification permission (the answer goes to the push handler).
    services_.remoteNotification->requestPermission();
    // A step past notInited means an earlier run already initialised the partner avatar, so both
    // saved ids must be present to resume.
    auto saved = information();
    if (saved.step != Step::notInited) {
        if (saved.avatarId && saved.scanId) return Stage<std::string>::just(*saved.scanId);
        return missing<std::string>("initAvatar", "avatar id or scan id");
    }
    auto op = self();
    return flatMap(
        requestDecoded<AvatarInitResponse>(*services_.quboProvider, QuboAPI::avatarInit()),
        [op](const AvatarInitResponse& response) { return op->saveInitResponse(response); });
}

CreationOperation::Stage<ScanInfo<ScanUploadRequestInfo>> CreationOperation::startUpload(
    const std::string& scanId) {
    auto saved = information();
    // Past inited, the upload target is rebuilt from saved values. When makeUploadRequestInfo
    // yields nothing, the stage fails as missingSavedValue.
    if (saved.step != Step::inited) {
        if (auto rebuilt = saved.makeUploadRequestInfo())
            return Stage<ScanInfo<ScanUploadRequestInfo>>::just(*rebuilt);
        return missing<ScanInfo<ScanUploadRequestInfo>>("startUpload",
                                                        "scan id, upload address or form fields");
    }
    auto op = self();
    // The archive's local path is copied here so the answer's lambda can build the upload info
    // without reading information_ again.
    auto localURL = saved.localURL;
    return flatMap(
        requestDecoded<ScanUploadRespone>(*services_.quboProvider,
                                          QuboAPI::scanUploadStart(scanId)),
        [op, scanId, localURL](const ScanUploadRespone& response) {
            // A non-absolute address is refused as an object-mapping error before anything is
            // saved, so the step stays inited.
            if (!net::isAbsoluteURL(response.url)) {
                return failed<ScanInfo<ScanUploadRequestInfo>>(net::HttpError::objectMapping(
                    "ScanUploadRespone: member \"url\" is not an address"));
            }
            // The uploaded file is named after the scan: scan id "s1" gives "s1.zip". The form
            // fields are taken from the answer unchanged.
            ScanInfo<ScanUploadRequestInfo> upload{
                scanId,
                ScanUploadRequestInfo{localURL, response.url, scanId + ".zip", response.params}};
            return op->saveUploadTarget(upload);
        });
}

CreationOperation::Stage<ScanInfo<std::string>> CreationOperation::uploadScan(
    const ScanInfo<ScanUploadRequestInfo>& upload) {
    auto saved = information();
    // Past uploadStarted, the saved scan id and entity tag are handed on, so the archive is not
    // sent again.
    if (saved.step != Step::uploadStarted) {
        if (saved.scanId && saved.etag)
            return Stage<ScanInfo<std::string>>::just({*saved.scanId, *saved.etag});
        return missing<ScanInfo<std::string>>("uploadScan", "scan id or entity tag");
    }
    auto op = self();
    std::string scanId = upload.scanId;
    return flatMap(requestResponse(*services_.quboProvider, QuboAPI::scanUploadData(upload.value)),
                   [op, scanId](const net::Response& response) {
                       // This Etag is what finishUpload later reports to the service, together
                       // with the scan id.
                       auto etag = response.headers.value("Etag");
                       if (!etag) {
                           // The step stays "uploadStarted": the next run uploads again.
                           return failed<ScanInfo<std::string>>(net::HttpError::objectMapping(
                               "The upload answer has no Etag header", response));
                       }
                       return op->saveEtag(scanId, *etag);
                   });
}

CreationOperation::Stage<std::string> CreationOperation::finishUpload(
    const ScanInfo<std::string>& uploaded) {
    auto saved = information();
    if (saved.step != Step::uploadedData) {
        // Past uploadedData only the scan id is needed, since runCalculation takes it as input.
        if (saved.scanId) return Stage<std::string>::just(*saved.scanId);
        return missing<std::string>("finishUpload", "scan id");
    }
    auto op = self();
    auto scanId = saved.scanId;
    return flatMap(requestResponse(*services_.quboProvider,
                                   QuboAPI::scanUploadDone(uploaded.scanId, uploaded.value)),
                   [op, scanId](const net::Response&) { return op->saveUploadDone(scanId); });
}

CreationOperation::Stage<std::string> CreationOperation::runCalculation(const std::string& scanId) {
    auto saved = information();
    if (saved.step != Step::uploadAlreadyDone) {
        if (saved.avatarId) return Stage<std::string>::just(*saved.avatarId);
        return missing<std::string>("runCalculation", "avatar id");
    }
    // Even at its own step the stage needs the saved avatar id, because it hands that id on rather
    // than anything from the run answer.
    if (!saved.avatarId) return missing<std::string>("runCalculation", "avatar id");
    auto op = self();
    std::string avatarId = *saved.avatarId;
    // saveRunStatus records the status answer and plans the completion notice. The next flatMap
    // replaces the answer with the avatar id that waitForCalculation expects.
    auto run = flatMap(
        requestDecoded<ScanStatusResponse>(*services_.quboProvider, QuboAPI::scanRun(scanId)),
        [op](const ScanStatusResponse& response) { return op->saveRunStatus(response); });
    return flatMap(
        run, [avatarId](const ScanStatusResponse&) { return Stage<std::string>::just(avatarId); });
}

CreationOperation::Stage<std::string> CreationOperation::waitForCalculation(
    const std::string& avatarId) {
    auto saved = information();
    // Outside its step, the avatar id is handed on unchecked; getModel then decides from the saved
    // model address.
    if (saved.step != Step::calculationStarted) return Stage<std::string>::just(avatarId);
    auto op = self();
    auto provider = services_.quboProvider;
    auto clock = services_.clock;
    std::string scanId = saved.scanId.value_or("");
    // The first poll waits for the end the service expected when the computation started.
    double firstDelay = saved.scanStatusResponse
                            ? saved.scanStatusResponse->remainingSeconds(clock->now()).value_or(0)
                            : 0;
    auto polling =
        CustomPublisher<ScanStatusResponse>(
            [=](reactive::Subscriber<ScanStatusResponse> subscriber) {
                auto checker = QuboStatusChecker::make(
                    QuboStatusChecker::pollingDelay, provider,
                    [subscriber](platform::Result<ScanStatusResponse, net::HttpError> result) {
                        if (result) {
                            subscriber.receiveValue(result.value());
                            subscriber.receiveCompletion(reactive::Completion::finished());
                        } else {
                            subscriber.receiveCompletion(
                                reactive::Completion::failed(result.error().toError()));
                        }
                    },
                    avatarId, scanId, clock);
                // With a saved remaining time of 90 seconds, firstDelay is 90. With no saved
                // answer or no remaining time, it is 0.
                checker->startTimer(firstDelay);
                return checker;
            })
            .publisher();
    // applyCalculationStatus fails the chain on a reported computation failure, so getModel never
    // runs after one.
    auto applied = flatMap(polling, [op](const ScanStatusResponse& response) {
        return op->applyCalculationStatus(response);
    });
    return flatMap(applied, [avatarId](const ScanStatusResponse&) {
        return Stage<std::string>::just(avatarId);
    });
}

CreationOperation::Stage<std::string> CreationOperation::getModel(const std::string& avatarId) {
    auto saved = information();
    // Past calculationFinished the saved model address is reused, so a resumed run downloads
    // without asking for it again.
    if (saved.step != Step::calculationFinished) {
        if (saved.downloadableURL) return Stage<std::string>::just(*saved.downloadableURL);
        return missing<std::string>("getModel", "model address");
    }
    auto op = self();
    return flatMap(
        requestDecoded<AvatarGetModelResponse>(*services_.quboProvider,
                                               QuboAPI::avatarGetModel(avatarId)),
        [op](const AvatarGetModelResponse& response) { return op->saveModelURL(response); });
}

CreationOperation::Stage<Empty> CreationOperation::downloadModel(const std::string& modelURL) {
    auto saved = information();
    // Outside the downloaded step the stage emits Empty at once, which the sink counts as success.
    if (saved.step != Step::downloaded) return Stage<Empty>::just(Empty{});
    if (!saved.avatarId) return missing<Empty>("downloadModel", "avatar id");
    // The avatar is marked downloading before the request. If that status cannot be saved, no
    // download is attempted.
    if (auto status = saveAvatarStatus(CoreDataAvatarStatus::downloading); !status)
        return failed<Empty>(status.error());
    auto op = self();
    std::string avatarId = *saved.avatarId;
    return flatMap(requestResponse(*services_.quboProvider, QuboAPI::download(avatarId, modelURL)),
                   [op, avatarId](const net::Response&) { return op->finishDownload(avatarId); });
}

CreationOperation::Stage<Empty> CreationOperation::finishDownload(const std::string& avatarId) {
    auto saved = information();
    // The scheduled notice is withdrawn before any of the checks below, so it is gone even if one
    // of them fails.
    services_.notificationSchedule->removeNotification(saved.coreDataKey);
    auto download = downloadedAvatarURL(avatarId);
    if (!download) return failed<Empty>(download.error());
    // Example: coreDataKey "k1" puts the model at avatarsDirectory()/k1/model_T.fbx.
    auto folder = avatarsDirectory() / saved.coreDataKey;
    auto model = folder / "model_T.fbx";
    if (auto made = storage::createFolders(folder); !made) {
        KLOG_ERROR("Could not make the avatar folder: " + made.error().describe());
        return failed<Empty>(made.error());
    }
    // The download is let go of only by the move itself: a failed move keeps it.
    if (auto moved = storage::moveReplacing(*download, model); !moved) {
        KLOG_ERROR("Could not move the downloaded model: " + moved.error().describe());
        return failed<Empty>(moved.error());
    }
    // A failed archive removal is only logged and does not fail the stage.
    if (auto removed = storage::removeItem(saved.localURL); !removed) {
        KLOG_ERROR("Could not delete the scan archive: " + removed.error().describe());
    }
    // The file is checked after the move, so the avatar is marked finished only when its model is
    // actually on disk.
    if (!storage::fileExists(model)) {
        return failed<Empty>(
            avatarCreationError(AvatarCreationError::modelNotStored,
                                "The downloaded model is not in the avatar's folder"));
    }
    if (auto status = saveAvatarStatus(CoreDataAvatarStatus::finished); !status)
        return failed<Empty>(status.error());
    return Stage<Empty>::just(Empty{});
}

// --- Saves -------------------------------------------------------------------------------

template <class T>
CreationOperation::Stage<T> CreationOperation::updateAndSave(
    const std::function<void(QuboAvatarProgressInformation&)>& change, T value) {
    {
        // The lock is released before saving because saveInformation takes mutex_ again through
        // information(), and std::mutex is not recursive.
        std::lock_guard lock(mutex_);
        change(information_);
    }
    // A failed save fails the stage even though information_ already holds the change in memory,
    // so the next stage of this run does not start.
    if (auto saved = saveInformation(); !saved) return failed<T>(saved.error());
    return Stage<T>::just(std::move(value));
}

CreationOperation::Stage<std::string> CreationOperation::saveInitResponse(
    const AvatarInitResponse& response) {
    // The partner's avatar id names a file later: only a safe id is taken.
    for (const auto* id : {&response.avatarId, &response.scanId}) {
        // Both ids are checked before anything is stored. One bad id fails the stage and leaves
        // the step at notInited.
        if (auto safe = storage::checkSafePathSegment(*id, "partner id"); !safe) {
            return failed<std::string>(
                net::HttpError::objectMapping("AvatarInitResponse: " + safe.error().message));
        }
    }
    return updateAndSave<std::string>(
        [&](QuboAvatarProgressInformation& information) {
            information.scanId = response.scanId;
            information.avatarId = response.avatarId;
            information.step = QuboAvatarProgressInformation::advanced(information.step);
        },
        response.scanId);
}

CreationOperation::Stage<ScanInfo<ScanUploadRequestInfo>> CreationOperation::saveUploadTarget(
    const ScanInfo<ScanUploadRequestInfo>& upload) {
    return updateAndSave<ScanInfo<ScanUploadRequestInfo>>(
        [&](QuboAvatarProgressInformation& information) {
            information.params = upload.value.params;
            information.uploadURL = upload.value.url;
            information.step = QuboAvatarProgressInformation::advanced(information.step);
        },
        upload);
}

CreationOperation::Stage<ScanInfo<std::string>> CreationOperation::saveEtag(
    const std::string& scanId, const std::string& etag) {
    return updateAndSave<ScanInfo<std::string>>(
        [&](QuboAvatarProgressInformation& information) {
            information.etag = etag;
            information.step = QuboAvatarProgressInformation::advanced(information.step);
        },
        ScanInfo<std::string>{scanId, etag});
}

CreationOperation::Stage<std::string> CreationOperation::saveUploadDone(
    const std::optional<std::string>& scanId) {
    // The scan id comes from the saved information, so a run that lost it fails here as
    // missingSavedValue.
    if (!scanId) return missing<std::string>("finishUpload", "scan id");
    return updateAndSave<std::string>(
        [](QuboAvatarProgressInformation& information) {
            information.step = QuboAvatarProgressInformation::advanced(information.step);
        },
        *scanId);
}

CreationOperation::Stage<ScanStatusResponse> CreationOperation::saveRunStatus(
    const ScanStatusResponse& response) {
    {
        // The step and answer are set first because scheduleCompletionNotification reads the eta
        // from the saved answer.
        std::lock_guard lock(mutex_);
        information_.step = QuboAvatarProgressInformation::advanced(information_.step);
        information_.scanStatusResponse = response;
    }
    // Scheduling happens outside the lock because it calls information(), which takes mutex_.
    scheduleCompletionNotification();
    if (auto saved = saveInformation(); !saved) return failed<ScanStatusResponse>(saved.error());
    return Stage<ScanStatusResponse>::just(response);
}

CreationOperation::Stage<ScanStatusResponse> CreationOperation::applyCalculationStatus(
    const ScanStatusResponse& response) {
    // Only calcFailure counts as failure. Any other status the checker returns moves the step on.
    const bool failure = response.status == CalculationStatus::calcFailure;
    auto stored = updateAndSave<ScanStatusResponse>(
        [&](QuboAvatarProgressInformation& information) {
            information.step = failure ? Step::calculationFailure
                                       : QuboAvatarProgressInformation::advanced(information.step);
            information.scanStatusResponse = response;
        },
        response);
    // For any other status, the stage's result is the save's result, including a failed save.
    if (!failure) return stored;
    // No avatar will be ready: the notice that says so must not fire.
    services_.notificationSchedule->removeNotification(information().coreDataKey);
    (void)saveAvatarStatus(CoreDataAvatarStatus::failed);
    // This branch fails with calculationFailed whether or not the failure status could be stored,
    // so the chain stops here.
    return failed<ScanStatusResponse>(
        avatarCreationError(AvatarCreationError::calculationFailed, "calculationFailure"));
}

CreationOperation::Stage<std::string> CreationOperation::saveModelURL(
    const AvatarGetModelResponse& response) {
    return updateAndSave<std::string>(
        [&](QuboAvatarProgressInformation& information) {
            information.step = QuboAvatarProgressInformation::advanced(information.step);
            information.downloadableURL = response.url;
        },
        response.url);
}

platform::Status CreationOperation::saveInformation() {
    // Works from a copy, so mutex_ is not held while the store runs.
    auto copy = information();
    auto context = services_.container->viewContext();
    platform::Status status;
    // The block writes status, which is read after performAndWait returns.
    context->performAndWait([&] {
        // A failed fetch becomes the returned error. A record that no longer exists means nothing
        // is stored.
        auto record = CoreDataQuboAvatarCreationInfo::fetch(copy.coreDataKey, *context);
        if (!record) {
            status = platform::fail(record.error());
            return;
        }
        if (!*record) return;  // the avatar was deleted meanwhile: nothing to keep
        storeProgress(**record, copy);
        status = context->save();
    });
    if (!status)
        KLOG_ERROR("Could not save the creation progress of " + copy.coreDataKey + ": " +
                   status.error().describe());
    return status;
}

platform::Status CreationOperation::saveAvatarStatus(CoreDataAvatarStatus avatarStatus) {
    auto key = information().coreDataKey;
    auto context = services_.container->viewContext();
    platform::Status status;
    context->performAndWait([&] {
        auto record = CoreDataQuboAvatarCreationInfo::fetch(key, *context);
        if (!record) {
            status = platform::fail(record.error());
            return;
        }
        if (!*record) return;
        // The status is written in its string form onto the avatar linked to the record. A record
        // without an avatar is still saved.
        if (auto avatar = (*record)->avatar())
            avatar->setAvatarStatus(std::string(toString(avatarStatus)));
        status = context->save();
    });
    if (!status)
        KLOG_ERROR("Could not save the status of avatar " + key + ": " + status.error().describe());
    return status;
}

void CreationOperation::scheduleCompletionNotification() {
    // Without scheduling permission no notice is planned, and the creation goes on regardless.
    if (!RemoteNotification::allowsScheduling(
            services_.remoteNotification->authorizationStatus.get()))
        return;
    auto saved = information();
    // With no saved answer or no eta, there is no delay to schedule with.
    if (!saved.scanStatusResponse || !saved.scanStatusResponse->etaMinutes) return;
    // The expected computation time and a fifth more.
    double seconds = *saved.scanStatusResponse->etaMinutes * 60.0 * 1.2;
    services_.notificationSchedule->schedule(
        NotificationTask::avatarComplete(saved.coreDataKey, seconds));
}

}  // namespace korvane
