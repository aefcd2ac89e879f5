#pragma once
// checkMovie: reads a movie file to its end the way a player would, and says whether all
// of it plays. Every packet of every video and audio track is demuxed and decoded; a file
// that cannot be opened, a track cut short of what its index promises, a packet marked
// damaged or one its decoder refuses is a failure that names the file, the track and the
// reason. Used before a movie is handed on (a sound merged under a picture, a video saved
// for the user), where a bad file must stop the job rather than pass as its result.
//
// Any thread; blocking (decoding a 16 s movie at 720×1280 takes about a second).
//
//   auto checked = checkMovie(file);
//   if (!checked) return fail(checked.error());
//   const auto* sound = checked->firstTrack(MediaType::audio);

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/media/media_types.h"

namespace platform::media {

struct CheckedTrack {
    MediaType mediaType = MediaType::video;
    std::string codec;      // FFmpeg's codec name: "h264", "aac"
    int width = 0;          // video only
    int height = 0;         // video only
    int64_t packets = 0;    // demuxed (and decoded)
    double endSeconds = 0;  // where its last packet ends, from the movie's start
};

struct MovieCheck {
    std::vector<CheckedTrack> tracks;  // video and audio tracks, in file order

    // The first track of that type; null when there is none.
    const CheckedTrack* firstTrack(MediaType type) const;
};

// How far checkMovie reads: every packet decoded, or only demuxed and counted (for a file
// the same job has already checked whole and only counts again: its index, its packets and
// their ends are still read, its pictures and sound are not).
enum class CheckDepth { decoded, demuxed };

Result<MovieCheck> checkMovie(const std::filesystem::path& file,
                              CheckDepth depth = CheckDepth::decoded);

}  // namespace platform::media
