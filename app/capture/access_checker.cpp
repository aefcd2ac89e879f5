/*
 * Tracks camera and microphone permission where no system prompt exists. Answers are kept in user
 * defaults, and a camera counts as restricted when every configured V4L2 device node exists but
 * none can be opened for reading and writing. AccessChecker reads both statuses through
 * Services.readStatus when it is built and again each time the scene returns to the foreground. It
 * asks the user through askUser and applies each answer on its main queue. ATTManager records on
 * its first call that tracking was answered as restricted, and afterwards only completes.
 */
#include "app/capture/access_checker.h"

#include <unistd.h>

#include <filesystem>

#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "app/core/settings.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"

namespace korvane {

namespace {

using Status = AccessChecker::Status;
using MediaType = AccessChecker::MediaType;

const char* answerKey(MediaType mediaType) {
    // Audio maps to the microphone key; any other type maps to the camera key.
    return mediaType == MediaType::audio ? AccessChecker::microphoneAnswerKey
                                         : AccessChecker::cameraAnswerKey;
}

// True when the settings name V4L2 cameras whose nodes exist and none of them may be opened for
// reading and writing by this user. Video-file cameras have no node and are always open.
bool cameraNodesClosed() {
    const auto devices = Settings::shared().value("/capture/devices");
    // Without a device array in the settings, the camera is not treated as closed.
    if (!devices.is_array()) return false;
    bool anyNode = false;
    for (const auto& device : devices) {
        if (!device.is_object() || device.value("source", "") != "v4l2") continue;
        const std::string path = device.value("path", "");
        std::error_code error;
        // Empty or missing paths are skipped; the error_code overload keeps exists from throwing.
        if (path.empty() || !std::filesystem::exists(path, error)) continue;
        anyNode = true;
        // One openable node is enough to make the camera not closed.
        if (::access(path.c_str(), R_OK | W_OK) == 0) return false;
    }
    // For example, two existing nodes that both fail access give true, while no existing node at
    // all gives false.
    return anyNode;
}

Status storedStatus(MediaType mediaType) {
    // The node check comes before the stored answer, so even a stored yes becomes restricted.
    if (mediaType == MediaType::video && cameraNodesClosed()) return Status::restricted;
    const auto answer = platform::storage::UserDefaults::standard().text(answerKey(mediaType));
    if (answer == "authorized") return Status::authorized;
    if (answer == "denied") return Status::denied;
    // A missing answer, or any other text, counts as not yet asked.
    return Status::notDetermined;
}

// The user answered our prompt by tapping its button: that is a yes. A restricted camera stays
// refused, and an earlier no stays a no (it is changed in the settings).
void answerPrompt(MediaType mediaType, std::function<void(bool)> completion) {
    const Status status = storedStatus(mediaType);
    bool granted = status == Status::authorized;
    if (status == Status::notDetermined) {
        granted = true;
        // A store failure is only logged; this call still grants access.
        if (auto stored =
                platform::storage::UserDefaults::standard().set(answerKey(mediaType), "authorized");
            !stored) {
            KLOG_ERROR("Camera access answer not stored: " + stored.error().describe());
        }
    }
    // When the answer is a refusal, the platform gets the stored status read again, such as denied
    // or restricted.
    platform::capture::setAuthorizationStatus(
        mediaType, granted ? Status::authorized : storedStatus(mediaType));
    completion(granted);
}

}  // namespace

AccessChecker::Services AccessChecker::Services::linux() {
    // No main queue is given here; the constructor fills in the main loop's queue.
    return Services{storedStatus, answerPrompt, nullptr};
}

std::shared_ptr<AccessChecker> AccessChecker::make(Services services) {
    std::shared_ptr<AccessChecker> checker(new AccessChecker(std::move(services)));
    std::weak_ptr<AccessChecker> weak = checker;
    // Each time the scene returns to the foreground, both statuses are read again through a weak
    // handle.
    checker->foregroundObservation_ =
        platform::dispatch::NotificationCenter::defaultCenter().addObserver(
            platform::system::Application::sceneWillEnterForegroundNotification,
            platform::bindWeak(weak, &AccessChecker::refresh), checker->services_.mainQueue);
    return checker;
}

AccessChecker::AccessChecker(Services services) : services_(std::move(services)) {
    if (!services_.mainQueue) services_.mainQueue = platform::dispatch::mainQueue();
    videoAccessStatus_.set(services_.readStatus(MediaType::video));
    audioAccessStatus_.set(services_.readStatus(MediaType::audio));
}

void AccessChecker::refresh() {
    videoAccessStatus_.set(services_.readStatus(MediaType::video));
    audioAccessStatus_.set(services_.readStatus(MediaType::audio));
}

void AccessChecker::requestAccess(MediaType mediaType) {
    const bool audio = mediaType == MediaType::audio;
    const bool video = mediaType == MediaType::video;
    // The request event is logged only for an audio or video status not yet determined; the user
    // is asked in every case.
    if ((audio || video) &&
        (audio ? audioAccessStatus() : videoAccessStatus()) == Status::notDetermined) {
        PeAnalytics::log(audio ? PeAnalytics::Event::request_audio_access
                               : PeAnalytics::Event::request_video_access);
    }
    std::weak_ptr<AccessChecker> weak = weak_from_this();
    auto queue = services_.mainQueue;
    services_.askUser(mediaType, [weak, queue, video](bool granted) {
        // The answer may come on any thread; the statuses change on the main loop only.
        queue->async(platform::bindWeak(weak, &AccessChecker::answered, video, granted));
    });
}

void AccessChecker::answered(bool video, bool granted) {
    // The answer replaces the published status until the next refresh reads the stored one again.
    const Status status = granted ? Status::authorized : Status::denied;
    (video ? videoAccessStatus_ : audioAccessStatus_).set(status);
}

ATTManager& ATTManager::shared() {
    // A function-local static, so there is one instance per process.
    static ATTManager manager;
    return manager;
}

void ATTManager::requestAuthorizationIfNeeded(std::function<void()> completion) {
    auto& defaults = platform::storage::UserDefaults::standard();
    // Only the first call marks the question answered and logs restricted; the result of the write
    // is ignored.
    if (!defaults.boolValue(answeredKey)) {
        // No prompt is shown here, so none is reported: only the answer.
        (void)defaults.set(answeredKey, true);
        KLOG_INFO("Tracking authorisation: not available on this system, answered restricted");
        if (completion) platform::dispatch::mainQueue()->async(completion);
        PeAnalytics::log(PeAnalytics::Event::permission_ask_att_result,
                         {{PeAnalytics::PropertyKey::att_status, std::string("restricted")}});
        return;
    }
    // On later calls the completion is still delivered asynchronously on the main queue.
    if (completion) platform::dispatch::mainQueue()->async(std::move(completion));
}

}  // namespace korvane
