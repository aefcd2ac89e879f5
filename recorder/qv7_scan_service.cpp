/*
 * Carries a recorded scan from the local index to the partner service as a chain of asynchronous
 * steps: the delegate supplies a scan id, an upload form is fetched, the archive is sent, the
 * upload is reported with its etag, and processing is started. The upload, the report and the
 * start each write the recording's new status (uploaded, serverInformed, launched) to the index,
 * so upload and launchScanProcessing can pick a chain up again from whatever status is stored. A
 * set of running recording ids, guarded by the Impl mutex, lets only one chain run per recording.
 * Each step's callback holds the shared Impl, so a chain can outlive the call that started it.
 */
#include "qv7/scan_service.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <set>

#include "platform/dispatch/queue.h"
#include "platform/storage/files.h"
#include "recorder/Core/environment.h"
#include "recorder/ScanRequests/scan_requests.h"
#include "recorder/ScanStorage/qv7_scan_storage.h"

namespace qv7 {

namespace storage = platform::storage;

ScanServiceDelegate::~ScanServiceDelegate() = default;
ScanService::~ScanService() = default;

// Shared state behind the service. It is held through shared_ptr so that every request callback
// can keep it alive with shared_from_this until the chain ends.
struct QV7ScanService::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(const ScanServiceSettings& settings)
        : queue(platform::dispatch::makeSerialQueue("qv7.scanService")),
          requests(settings, queue, documentsFolder() / "temp") {}

    // The stored models, looked up by recording id or scan id. Each chain step writes its result
    // here, and upload reads it back to choose where to resume.
    QV7ScanStorage index;
    const platform::dispatch::QueuePtr queue;
    QV7ScanRequests requests;

    mutable std::mutex mutex;
    std::weak_ptr<ScanServiceDelegate> delegate;
    std::function<void()> backgroundHandler;
    std::set<std::string> running;  // recording ids with a chain under way

    // Marks the recording's chain as running; false when one already runs.
    bool begin(const std::string& recordingID) {
        std::lock_guard lock(mutex);
        return running.insert(recordingID).second;
    }
    // The completion a chain ends with: it frees the recording for the next chain first.
    Completion ending(const std::string& recordingID, Completion completion) {
        // The wrapper holds self, so the Impl lives until the chain's last step. It erases the
        // running mark before calling the caller's completion, so that completion can start a new
        // chain for the same recording and begin will succeed. Errors are logged here, once per
        // chain.
        return [self = shared_from_this(), recordingID, completion = std::move(completion)](
                   std::optional<Scan> scan, std::optional<ServiceError> error) {
            {
                std::lock_guard lock(self->mutex);
                self->running.erase(recordingID);
            }
            if (error) {
                spdlog::warn("recorder: the upload of {} stopped: {}", recordingID,
                             error->description());
            }
            if (completion) completion(std::move(scan), std::move(error));
        };
    }

    // Makes a recording object from a stored model, or nullptr when QV7ScanRecording::make fails.
    // The stored scan id is copied onto it, which the connected case of upload relies on.
    std::shared_ptr<QV7ScanRecording> rebuild(const ScanStoredModel& model) {
        auto recording = QV7ScanRecording::make(model.recordingID, model.types, model.status);
        if (!recording) return nullptr;
        (*recording)->setScanID(model.scanID);
        return *recording;
    }

    // Removes what the recording folder holds once the service has its archive.
    static void removeRecordingFiles(const std::filesystem::path& folder) {
        // A folder that cannot be listed is left as it is. Only entries directly inside the folder
        // are removed, and each failed removal is ignored.
        auto entries = storage::listFolder(folder);
        if (!entries) return;
        for (const auto& entry : *entries) {
            if (entry.parent_path() != folder) continue;
            (void)storage::removeItem(entry);
        }
    }

    void sendArchive(std::shared_ptr<QV7ScanRecording> recording, std::string scanID,
                     Progress progress, Completion completion);
    void reportUpload(std::string recordingID, std::string scanID, std::string etag,
                      Completion completion);
    void startProcessing(std::string recordingID, std::string scanID, Completion completion);
};

void QV7ScanService::Impl::sendArchive(std::shared_ptr<QV7ScanRecording> recording,
                                       std::string scanID, Progress progress,
                                       Completion completion) {
    auto self = shared_from_this();
    // Three steps in order: fetch the upload form for the scan, send the archive with it, then
    // record the returned etag. A failure at any step ends the chain with that error.
    requests.uploadStart(scanID, [self, recording, scanID, progress, completion](
                                     platform::Result<PredesignedPostData, ServiceError> form) {
        if (!form) return completion(std::nullopt, form.error());
        self->requests.upload(recording, *form, progress,
                              [self, recording, scanID,
                               completion](platform::Result<std::string, ServiceError> etag) {
                                  if (!etag) return completion(std::nullopt, etag.error());
                                  // An empty etag counts as a failure, so the recording is never
                                  // marked uploaded without an etag that a later report could use.
                                  if (etag->empty())
                                      return completion(std::nullopt, ScanError::Kind::etagMissing);
                                  // The etag is stored before the status turns to uploaded. The
                                  // uploaded case of upload and launchScanProcessing need both to
                                  // resend the report.
                                  self->index.setEtag(recording->id(), *etag);
                                  self->index.updateStatus(recording->id(),
                                                           ScanRecordingStatus::uploaded);
                                  recording->setStatus(ScanRecordingStatus::uploaded);
                                  // Only now that the index knows the upload are the recorded files
                                  // let go.
                                  removeRecordingFiles(recording->baseURL());
                                  self->reportUpload(recording->id(), scanID, *etag, completion);
                              });
    });
}

void QV7ScanService::Impl::reportUpload(std::string recordingID, std::string scanID,
                                        std::string etag, Completion completion) {
    auto self = shared_from_this();
    // After the service confirms the upload, the archive file is removed. A failed removal is only
    // logged and the chain goes on. The status becomes serverInformed even when the model can no
    // longer be found.
    requests.uploadDone(
        scanID, etag, [self, recordingID, scanID, completion](std::optional<ServiceError> error) {
            if (error) return completion(std::nullopt, *error);
            if (auto found = self->index.modelForRecordingID(recordingID)) {
                if (auto recording = self->rebuild(found->first)) {
                    if (auto removed = storage::removeItem(recording->archiveURL()); !removed) {
                        spdlog::warn("recorder: cannot remove the archive: {}",
                                     removed.error().message);
                    }
                }
            }
            self->index.updateStatus(recordingID, ScanRecordingStatus::serverInformed);
            self->startProcessing(recordingID, scanID, completion);
        });
}

void QV7ScanService::Impl::startProcessing(std::string recordingID, std::string scanID,
                                           Completion completion) {
    auto self = shared_from_this();
    // Only a successful run marks the recording launched and hands the resulting Scan to the
    // completion.
    requests.run(scanID,
                 [self, recordingID, completion](platform::Result<Scan, ServiceError> scan) {
                     if (!scan) return completion(std::nullopt, scan.error());
                     self->index.updateStatus(recordingID, ScanRecordingStatus::launched);
                     completion(std::move(*scan), std::nullopt);
                 });
}

QV7ScanService& QV7ScanService::shared() {
    // Made once, even when first uses race; it lives as long as the process.
    static QV7ScanService* service = new QV7ScanService(currentHost().scanService);
    return *service;
}

QV7ScanService::QV7ScanService(const ScanServiceSettings& settings)
    : impl_(std::make_shared<Impl>(settings)) {}

QV7ScanService::~QV7ScanService() = default;

// Accepts only a QV7ScanRecording whose status is inited. Anything else, including another
// ScanRecording type, gets incorrectRecording. The object and the index both move to recorded.
std::optional<ScanError> QV7ScanService::recorded(const std::shared_ptr<ScanRecording>& recording) {
    auto own = std::dynamic_pointer_cast<QV7ScanRecording>(recording);
    if (!own || own->status() != ScanRecordingStatus::inited)
        return ScanError(ScanError::Kind::incorrectRecording);
    own->setStatus(ScanRecordingStatus::recorded);
    impl_->index.updateStatus(own->id(), ScanRecordingStatus::recorded);
    return std::nullopt;
}

// Resumes the chain from the stored status: recorded asks the delegate for a scan, connected sends
// the archive, uploaded reports the etag, and serverInformed starts processing. Inited and
// launched are refused before any chain is marked running.
void QV7ScanService::upload(const std::string& recordingID, Progress progress,
                            Completion completion) {
    auto found = impl_->index.modelForRecordingID(recordingID);
    if (!found) return completion(std::nullopt, ScanError::Kind::unknownRecording);
    const ScanStoredModel model = found->first;
    if (model.status == ScanRecordingStatus::inited ||
        model.status == ScanRecordingStatus::launched)
        return completion(std::nullopt, ScanError::Kind::recordingAlreadyUploaded);
    auto recording = impl_->rebuild(model);
    if (!recording) return completion(std::nullopt, ScanError::Kind::unknownRecording);
    // A chain already running for this recording gets notAvailable straight away. The caller's
    // completion is not wrapped, so the running chain's mark stays in place.
    if (!impl_->begin(recordingID)) return completion(std::nullopt, CommonError::notAvailable);
    Completion done = impl_->ending(recordingID, std::move(completion));
    auto impl = impl_;

    switch (model.status) {
        case ScanRecordingStatus::recorded: {
            auto delegate = this->delegate();
            if (!delegate) {
                // Nothing to ask for a scan: the chain waits for a delegate.
                std::lock_guard lock(impl->mutex);
                impl->running.erase(recordingID);
                return;
            }
            // The delegate may answer more than once or on any thread. Only the first answer
            // counts, and its work moves onto the service's serial queue.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            delegate->createScan(recording, [impl, recording, progress, done,
                                             answered](std::optional<std::string> scanID) {
                if (answered->exchange(true)) return;  // a delegate answers once
                impl->queue->async([impl, recording, progress, done, scanID] {
                    if (scanID) recording->setScanID(*scanID);
                    auto stored = recording->scanID();
                    // When the delegate answers without an id, any id the recording already had is
                    // used. A missing id, an empty one, "." or ".." ends the chain with
                    // scanNotInited.
                    if (!stored || stored->empty() || *stored == "." || *stored == "..")
                        return done(std::nullopt, ScanError::Kind::scanNotInited);
                    impl->index.setScanID(recording->id(), *stored);
                    recording->setStatus(ScanRecordingStatus::connected);
                    impl->sendArchive(recording, *stored, progress, done);
                });
            });
            return;
        }
        // The id comes from the stored model through rebuild. It is written back to the index
        // before the archive is sent.
        case ScanRecordingStatus::connected: {
            auto scanID = recording->scanID();
            if (!scanID) return done(std::nullopt, ScanError::Kind::scanNotInited);
            impl->index.setScanID(recordingID, *scanID);
            return impl->sendArchive(recording, *scanID, progress, done);
        }
        case ScanRecordingStatus::uploaded:
            // Resending the report needs both the scan id and the etag. Without either, the model
            // counts as unknown.
            if (!model.scanID || !model.etag)
                return done(std::nullopt, ScanError::Kind::unknownRecording);
            return impl->reportUpload(recordingID, *model.scanID, *model.etag, done);
        case ScanRecordingStatus::serverInformed:
            if (!model.scanID) return done(std::nullopt, ScanError::Kind::unknownRecording);
            return impl->startProcessing(recordingID, *model.scanID, done);
        case ScanRecordingStatus::inited:
        case ScanRecordingStatus::launched:
            break;
    }
    // Answers any status that no case above returned for.
    done(std::nullopt, ScanError::Kind::recordingAlreadyUploaded);
}

// Only an uploaded or serverInformed scan can be launched here. An uploaded one has its upload
// reported again before processing starts; a serverInformed one starts processing directly.
void QV7ScanService::launchScanProcessing(const std::string& scanID, Completion completion) {
    auto found = impl_->index.modelForScanID(scanID);
    if (!found) return completion(std::nullopt, ScanError::Kind::unknownRecording);
    const ScanStoredModel model = found->first;
    if (model.status != ScanRecordingStatus::serverInformed &&
        model.status != ScanRecordingStatus::uploaded)
        return completion(std::nullopt, ScanError::Kind::recordingAlreadyUploaded);
    std::optional<std::string> etag;
    if (model.status == ScanRecordingStatus::uploaded) {
        // The etag is read by a second lookup, by recording id, of the same stored recording.
        auto again = impl_->index.modelForRecordingID(model.recordingID);
        if (!again || !again->first.etag)
            return completion(std::nullopt, ScanError::Kind::unknownRecording);
        etag = again->first.etag;
    }
    if (!impl_->begin(model.recordingID))
        return completion(std::nullopt, CommonError::notAvailable);
    Completion done = impl_->ending(model.recordingID, std::move(completion));
    if (etag) return impl_->reportUpload(model.recordingID, scanID, *etag, done);
    impl_->startProcessing(model.recordingID, scanID, done);
}

std::shared_ptr<ScanRecording> QV7ScanService::newRecording(bool withHead) {
    return impl_->index.createRecording(withHead);
}

// When the index cannot make the recording, the reason is logged and nullptr is returned.
std::shared_ptr<ScanRecording> QV7ScanService::newRecording(
    const std::vector<ScanSequenceType>& types) {
    auto made = impl_->index.createRecording(types);
    if (!made) {
        spdlog::warn("recorder: cannot make a recording: {}", made.error().message);
        return nullptr;
    }
    return *made;
}

// An id unknown to the index gets unknownRecording, and nothing is deleted.
std::optional<ScanError> QV7ScanService::deleteRecording(const std::string& recordingID) {
    if (!impl_->index.modelForRecordingID(recordingID))
        return ScanError(ScanError::Kind::unknownRecording);
    impl_->index.deleteRecording(recordingID);
    return std::nullopt;
}

bool QV7ScanService::isLocalScan(const std::string& scanID) const {
    return impl_->index.modelForScanID(scanID).has_value();
}

std::shared_ptr<ScanRecording> QV7ScanService::recording(const std::string& scanID) const {
    auto found = impl_->index.modelForScanID(scanID);
    if (!found) return nullptr;
    return impl_->rebuild(found->first);
}

// Lists only recordings still in the recorded status. Their scan ids are dropped.
std::vector<std::shared_ptr<ScanRecording>> QV7ScanService::notLoadedRecordings() const {
    std::vector<std::shared_ptr<ScanRecording>> result;
    for (auto& [recording, scanID] : impl_->index.recordings(ScanRecordingStatus::recorded))
        result.push_back(recording);
    return result;
}

void QV7ScanService::clearCache() {
    impl_->index.clear();
}

std::shared_ptr<ScanServiceDelegate> QV7ScanService::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}

// The delegate is held weakly, so the host must keep it alive. Its endpoint, when it has one,
// replaces the server URL; an endpoint the requests refuse is only logged. Clearing the delegate
// leaves the server URL as it is.
void QV7ScanService::setDelegate(const std::shared_ptr<ScanServiceDelegate>& delegate) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->delegate = delegate;
    }
    if (!delegate) return;
    if (auto endpoint = delegate->endpoint()) {
        if (auto taken = impl_->requests.setServerURL(*endpoint); !taken) {
            spdlog::warn("recorder: the delegate's endpoint is not used: {}",
                         taken.error().message);
        }
    }
}

std::function<void()> QV7ScanService::backgroundCompletionHandler() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->backgroundHandler;
}

// Stored under the mutex so it can be set and read from different threads.
void QV7ScanService::setBackgroundCompletionHandler(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->backgroundHandler = std::move(handler);
}

std::string QV7ScanService::serverURL() const {
    return impl_->requests.serverURL();
}

}  // namespace qv7
