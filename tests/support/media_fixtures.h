#pragma once
// Media fixtures: movies written with our own writer from generated frames, sound files made
// with the ffmpeg command-line tool (the way the catalogue's files are made), and ffprobe's
// independent view of a written file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_pool.h"
#include "platform/media/sample_buffer.h"

namespace korvane::test {

struct TestMovieSpec {
    int frames = 30;
    int framesPerSecond = 30;
    int width = 720;
    int height = 1280;
    bool audioTrack = true;  // an AAC track
    double toneSeconds = 0;  // seconds of a 440 Hz tone on the audio track
};

using Rgb = std::array<uint8_t, 3>;

// A colour per frame index, far apart for neighbouring frames.
Rgb colourOfFrame(int index);
// A pixel buffer of the attributes filled with one colour.
platform::image::PixelBufferPtr solidPixelBuffer(platform::media::PixelBufferAttributes attributes,
                                                 Rgb colour);
// The colour at (x, y) of a decoded picture.
Rgb colourAt(const platform::image::PixelBuffer& buffer, int x, int y);
// True when every channel is within `tolerance`.
bool closeTo(Rgb a, Rgb b, int tolerance = 12);

// Writes frame i at i / framesPerSecond in colourOfFrame(i) with our writer (MP4, H.264).
platform::Status writeTestMovie(const std::filesystem::path& file, const TestMovieSpec& spec);

// Finishes the writer and blocks until its completion has run (30 s at most); false when
// the completion did not come.
bool finishAndWait(platform::media::MovieWriter& writer);

// Decodes the first video track into BGRA pictures and hands each to `visit` with its
// index; returns how many there were (-1 when the file cannot be read to its end).
int forEachVideoFrame(const std::filesystem::path& file,
                      const std::function<void(const platform::image::SampleBuffer&, int)>& visit);

// A sound file like the catalogue's: MP4 with a small H.264 video track (when asked) and a
// stereo 44.1 kHz AAC tone of the given length, made by the ffmpeg tool.
platform::Status makeSoundFile(const std::filesystem::path& file, double seconds,
                               bool withVideo = true);

// Cuts a movie short as an interrupted download would: its index moves to the front (so the
// file still opens) and only the first `keptFraction` of its bytes stay.
platform::Status cutShort(const std::filesystem::path& file, double keptFraction);

// Damages the sound data of a movie as bad bytes in a download would, its container left
// whole: the middle third of its first sound track's packets are overwritten with zeros in
// place (every packet keeps its place and size), so the file demuxes to its end while its
// sound does not decode.
platform::Status damageSoundData(const std::filesystem::path& file);

// ffprobe's streams and format of the file; null when ffprobe fails.
nlohmann::json probeMovie(const std::filesystem::path& file, bool countFrames = false);
// The frame rate that the first H.264 stream's own timing (its VUI) gives, as a second
// decoder reads it; 0 when the stream carries no timing.
double h264TimingFrameRate(const std::filesystem::path& file);
// The first stream of the kind ("video", "audio") in a probe; null when none.
nlohmann::json probeStream(const nlohmann::json& probe, const std::string& kind);
// A probe's number field, which ffprobe prints as text ("30", "1.000000").
double probeNumber(const nlohmann::json& object, const std::string& key);

}  // namespace korvane::test
