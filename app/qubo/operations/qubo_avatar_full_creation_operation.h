#pragma once
// QuboAvatarFullCreationOperation: carries one avatar from its scan archive to a model file
// through the partner service. A run signs in, then passes eight stages in a fixed order:
// initialise the partner avatar, start the upload, upload the archive, report the upload
// done, start the computation, wait for it, fetch the model's address, download the model.
// A stage acts only when the saved step is the one it handles; otherwise it hands on what
// earlier runs saved. After each acting stage the progress is written to the avatar's
// creation record, so a run cut short resumes at the next launch where it stopped.
//
// A run that cannot go on (a failed request, a missing saved value, an answer without its
// Etag) finishes as a failure with the reason; what was saved stays saved. Failures of a
// request or of an answer are HttpErrors (HttpError::kindOf tells their kind); failures of
// the creation's own making carry kAvatarCreationErrorDomain and an AvatarCreationError code;
// a store failure keeps the store's error.
//
// The operation takes the services it works with as arguments (Services): the app's are the
// registry's partner client and user, the push handler, the notification schedule, the app's
// object store and the partner clock, which live as long as the process. Main loop only.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/avatars/avatar_status.h"
#include "app/core/operations/async_operation.h"
#include "app/qubo/qubo_avatar_progress_information.h"
#include "app/qubo/qubo_clock.h"
#include "app/qubo/scan_upload_request.h"
#include "platform/net/provider.h"
#include "platform/reactive/flat_map.h"
#include "platform/reactive/publisher.h"

namespace platform::storage {
class PersistentContainer;
}

namespace korvane {

class NotificationScheduleManager;
class RemoteNotification;
class QuboUser;

inline constexpr const char* kAvatarCreationErrorDomain = "AvatarCreation";
enum class AvatarCreationError {
    noPartnerAccount = 1,  // no user name or password for the partner service
    missingSavedValue,     // a later step lacks what an earlier run should have saved
    calculationFailed,     // the partner reported that the computation failed
    modelNotStored,        // the downloaded model did not end up in the avatar's folder
    stoppedEarly,          // the run ended without reaching the model
};
platform::Error avatarCreationError(AvatarCreationError code, std::string message);
// The code of an error made by avatarCreationError(); none for any other error.
std::optional<AvatarCreationError> avatarCreationErrorOf(const platform::Error& error);

class QuboAvatarFullCreationOperation final : public AsyncOperation {
  public:
    template <class T>
    using Stage = platform::reactive::Publisher<T>;
    using Empty = platform::reactive::Empty;

    struct Services {
        std::shared_ptr<platform::net::Provider> quboProvider;        // the partner client
        QuboUser* quboUser = nullptr;                                 // sign-in name and password
        std::shared_ptr<RemoteNotification> remoteNotification;       // permission and its status
        NotificationScheduleManager* notificationSchedule = nullptr;  // the "avatar ready" notice
        platform::storage::PersistentContainer* container = nullptr;  // the creation records
        std::shared_ptr<QuboClock> clock;                             // paces the status polls
    };

    explicit QuboAvatarFullCreationOperation(QuboAvatarProgressInformation information,
                                             Services services);

    void main() override;
    // Also stops the run's chain: a pending wait or request ends, and nothing more is saved.
    void cancel() override;
    void finish(FinishedType type) override;
    std::string typeName() const override { return "QuboAvatarFullCreationOperation"; }

    QuboAvatarProgressInformation information() const;

    Stage<Empty> signInPublisher();
    Stage<std::string> initAvatar();
    Stage<ScanInfo<ScanUploadRequestInfo>> startUpload(const std::string& scanId);
    Stage<ScanInfo<std::string>> uploadScan(const ScanInfo<ScanUploadRequestInfo>& upload);
    Stage<std::string> finishUpload(const ScanInfo<std::string>& uploaded);
    Stage<std::string> runCalculation(const std::string& scanId);
    Stage<std::string> waitForCalculation(const std::string& avatarId);
    Stage<std::string> getModel(const std::string& avatarId);
    Stage<Empty> downloadModel(const std::string& modelURL);

    Stage<std::string> saveInitResponse(const AvatarInitResponse& response);
    Stage<ScanInfo<ScanUploadRequestInfo>> saveUploadTarget(
        const ScanInfo<ScanUploadRequestInfo>& upload);
    Stage<ScanInfo<std::string>> saveEtag(const std::string& scanId, const std::string& etag);
    Stage<std::string> saveUploadDone(const std::optional<std::string>& scanId);
    Stage<ScanStatusResponse> saveRunStatus(const ScanStatusResponse& response);
    Stage<ScanStatusResponse> applyCalculationStatus(const ScanStatusResponse& response);
    Stage<std::string> saveModelURL(const AvatarGetModelResponse& response);

    // Writes `information` to the creation record (nothing when the record is gone).
    platform::Status saveInformation();
    platform::Status saveAvatarStatus(CoreDataAvatarStatus status);
    void scheduleCompletionNotification();

  private:
    using Step = QuboAvatarProgressInformation::Step;

    std::shared_ptr<QuboAvatarFullCreationOperation> self();
    bool isAt(Step step) const;
    // Changes `information` under its lock, then saves it; a failed save fails the stage.
    template <class T>
    Stage<T> updateAndSave(const std::function<void(QuboAvatarProgressInformation&)>& change,
                           T value);
    Stage<Empty> finishDownload(const std::string& avatarId);
    void releaseChain();

    const Services services_;
    mutable std::mutex mutex_;
    QuboAvatarProgressInformation information_;
    std::optional<platform::reactive::Cancellable> chain_;
    bool finished_ = false;
};

}  // namespace korvane
