#pragma once
// AccessChecker: the app's camera and microphone authorisation as two published values, read
// again on every return to the foreground, and asked for on request (reported to analytics).
// One instance for the process, handed out by the service registry.
//
// On Linux nobody else asks the user: a medium is authorised once the user has answered yes to
// our own prompt (the permission view of the capture screen), and the answer is stored. A camera
// whose device nodes are all closed to this user is `restricted` whatever was answered: only the
// system's settings (the node's access rights) can change that.
//
// Threads: made and used on the main loop. An answer that comes back on another thread is
// published on the main loop, so subscribers never see a status change on a foreign thread.

#include <functional>
#include <memory>

#include "platform/base/cancellable.h"
#include "platform/capture/authorization.h"
#include "platform/dispatch/queue.h"
#include "platform/reactive/published.h"

namespace korvane {

class AccessChecker : public std::enable_shared_from_this<AccessChecker> {
  public:
    using Status = platform::capture::AuthorizationStatus;
    using MediaType = platform::capture::MediaType;

    struct Services {
        // The status of a medium now (any thread).
        std::function<Status(MediaType)> readStatus;
        // Asks the user; the answer may come on any thread.
        std::function<void(MediaType, std::function<void(bool granted)>)> askUser;
        // Where answers are published; the main loop when empty.
        platform::dispatch::QueuePtr mainQueue;

        // Device nodes from the capture settings and the stored answers in the user defaults.
        static Services linux();
    };

    // The user-defaults keys of the stored answers ("authorized" or "denied").
    static constexpr const char* cameraAnswerKey = "cameraAccessAnswer";
    static constexpr const char* microphoneAnswerKey = "microphoneAccessAnswer";

    static std::shared_ptr<AccessChecker> make(Services services = Services::linux());

    platform::reactive::Publisher<Status> videoAccessStatusPublisher() const {
        return videoAccessStatus_.publisher();
    }
    Status videoAccessStatus() const { return videoAccessStatus_.get(); }
    platform::reactive::Publisher<Status> audioAccessStatusPublisher() const {
        return audioAccessStatus_.publisher();
    }
    Status audioAccessStatus() const { return audioAccessStatus_.get(); }

    // Logs request_video_access / request_audio_access when the medium is not determined yet,
    // then asks; the answer (authorized or denied) is published on the main loop.
    void requestAccess(MediaType mediaType);
    // Reads both statuses again and publishes them, changed or not (the foreground return).
    void refresh();

  private:
    void answered(bool video, bool granted);
    explicit AccessChecker(Services services);

    Services services_;
    platform::reactive::Published<Status> videoAccessStatus_;
    platform::reactive::Published<Status> audioAccessStatus_;
    platform::Cancellable foregroundObservation_;
};

// The tracking prompt. Linux has no tracking authorisation and shows no prompt: the first
// request is answered at once with "restricted" (remembered) and only that answer is logged
// (permission_ask_att_result); later requests log nothing. The completion always runs on the
// main loop.
class ATTManager {
  public:
    static constexpr const char* answeredKey = "trackingAuthorizationAnswered";

    static ATTManager& shared();
    void requestAuthorizationIfNeeded(std::function<void()> completion = {});
};

}  // namespace korvane
