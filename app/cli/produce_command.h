#pragma once
// `korvane produce [--dance ID] [--avatar ID] [--output FILE]`: the app's main job on a host
// without a window. It starts the app as start-up does, lets the services the preview screen
// uses prepare the dance (the catalogue's first dance unless one is named) and the avatar
// (the preset avatar unless one is named), runs one video production, shows its progress
// and saves the video to the photo library, or to FILE. Every failure ends with a message
// and leaves no video file behind.
//
// One production at a time owns a home's records folder: a second one waits for the first
// (and says so). A FILE that exists must be a regular file (a link or a device is never
// replaced), and a FILE that cannot be made fails before anything is rendered. The video
// is read to its end before its path is given; FILE's folder is made before rendering (and
// taken away again when nothing is saved). A stop request (SIGINT, SIGTERM) cancels
// the production and removes what it staged; the files of runs that were killed are
// removed when the next production starts.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/composition/from_registry.h"
#include "platform/base/result.h"

namespace korvane {

class AvatarAvailableModels;
class SelectedAvatarModelManager;
class TabsQuery;
class TerminalProgress;

struct ProduceOptions {
    std::optional<std::string> danceId;
    std::optional<std::string> avatarId;
    std::optional<std::filesystem::path> output;  // absolute
};

// A request to stop, made from any thread (the program's signal watcher); the production
// notices it on the main loop.
class StopRequest {
  public:
    // Records the signal (the first one counts) and wakes the main loop.
    void request(int signal);
    // The signal number; 0 until a request.
    int signal() const { return signal_.load(); }

  private:
    std::atomic<int> signal_{0};
};

// The services a production finds its dance and prepares the avatar with, as the preview
// screen has them.
struct ProduceServices {
    std::shared_ptr<AvatarAvailableModels> avatarAvailableModels;  // the avatars to choose from
    std::shared_ptr<SelectedAvatarModelManager> selectedAvatarModelManager;  // loads its node
    std::string defaultAvatarId;  // the avatar used when none is named
    // A live dance catalogue of its own, for the dance to produce.
    std::function<std::shared_ptr<TabsQuery>()> makeCatalogue;
};

// The registry's (produce_services.cpp); main loop only, once the app has started.
template <>
ProduceServices fromRegistry<ProduceServices>();

// Whether `movie` is a whole video made from `recording`: both read to their ends (packets
// demuxed and counted, not decoded), the video has a picture and a sound, and its picture
// has as many frames as the recording. Any thread; blocking.
platform::Status checkProducedVideo(const std::filesystem::path& movie,
                                    const std::filesystem::path& recording);

// The options after "produce"; fails on an unknown or incomplete option.
platform::Result<ProduceOptions> parseProduceOptions(const std::vector<std::string>& arguments);

// Runs one production on the main loop (main thread only) and returns where the video was
// saved. Notes (a wait for another production) go to `messages`. The avatar services come
// from the registry once the app has started (fromRegistry<ProduceServices>).
platform::Result<std::filesystem::path> produceVideo(const ProduceOptions& options,
                                                     TerminalProgress& progress,
                                                     std::ostream& messages,
                                                     const StopRequest* stop = nullptr);

// The whole command: the video's path as the one line on `result`; progress and messages
// on `messages` (every failure is recorded in the log too). Returns the exit status: 0
// done, 1 failed, 2 wrong usage, 128 + the signal when stopped. A stopped command leaves what
// the stop abandoned to end with the process (platform::system::Application::
// leaveWorkToEndWithTheProcess; korvane::endProcess says how the process then ends).
int runProduceCommand(const std::vector<std::string>& arguments, std::ostream& result,
                      std::ostream& messages, bool messagesAreATerminal,
                      const StopRequest* stop = nullptr);

inline constexpr const char* kProduceUsage =
    "usage: korvane produce [--dance ID] [--avatar ID] [--output FILE]";

}  // namespace korvane
