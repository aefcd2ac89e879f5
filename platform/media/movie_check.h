#pragma once
// checkMovie: reads a movie file to its end and says whether all of it is there. Every
// packet of every video and audio track is demuxed and counted, and where each track ends
// is read from its packets' times; a file that cannot be opened, a track cut short of what
// its index promises, an empty track or a packet marked damaged is a failure that names the
// file, the track and the reason. With CheckDepth::decoded every packet is decoded too (with
// CheckDepth::soundDecoded those of the sound tracks), and one its decoder refuses fails as
// well. Used before a movie is handed on (a sound merged
// under a picture, a video saved for the user), where a bad file must stop the job rather
// than pass as its result.
//
// Any thread; blocking (demuxing a 16 s movie at 720×1280 takes a few milliseconds;
// decoding it about a second).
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

// How far checkMovie reads: every packet only demuxed and counted (its index, its packets
// and their ends are read, its pictures and sound are not), its sound decoded as well (sound
// is quick to decode; the pictures are only demuxed), or all of it decoded.
enum class CheckDepth { demuxed, soundDecoded, decoded };

Result<MovieCheck> checkMovie(const std::filesystem::path& file,
                              CheckDepth depth = CheckDepth::demuxed);

}  // namespace platform::media
