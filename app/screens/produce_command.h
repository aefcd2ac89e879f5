#pragma once
// `korvane produce [--dance ID] [--avatar ID] [--output FILE]`: the app's main job on a host
// without a window. It starts the app as start-up does, lets the services the preview screen
// uses prepare the dance (the catalogue's first dance unless one is named) and the avatar
// (the preset avatar unless one is named), runs one video production, shows its progress
// and saves the video to the photo library, or to FILE. Every failure ends with a message
// and leaves no video file behind.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace korvane {

class TerminalProgress;

struct ProduceOptions {
    std::optional<std::string> danceId;
    std::optional<std::string> avatarId;
    std::optional<std::filesystem::path> output;  // absolute
};

// The options after "produce"; fails on an unknown or incomplete option.
platform::Result<ProduceOptions> parseProduceOptions(const std::vector<std::string>& arguments);

// Runs one production on the main loop (main thread only) and returns where the video was
// saved.
platform::Result<std::filesystem::path> produceVideo(const ProduceOptions& options,
                                                     TerminalProgress& progress);

// The whole command: the video's path as the one line on `result`; progress and messages
// on `messages`. Returns the exit status: 0 done, 1 failed, 2 wrong usage.
int runProduceCommand(const std::vector<std::string>& arguments, std::ostream& result,
                      std::ostream& messages, bool messagesAreATerminal);

inline constexpr const char* kProduceUsage =
    "usage: korvane produce [--dance ID] [--avatar ID] [--output FILE]";

}  // namespace korvane
