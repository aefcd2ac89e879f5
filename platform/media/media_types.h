#pragma once
// Value types of the movie layer: times, kinds of media, pool sizes, file types and the
// settings that a writer input encodes with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/media_time.h"
#include "platform/image/pixel_format.h"

namespace platform::media {

enum class MediaType { video, audio, subtitle, data };
std::string_view toString(MediaType type);

// The buffers a pool hands out: 32-bit pixels (BGRA, ARGB or RGBA) of one size.
struct PixelBufferAttributes {
    image::PixelFormat pixelFormat = image::PixelFormat::bgra32;
    int width = 0;
    int height = 0;
    bool operator==(const PixelBufferAttributes&) const = default;
};

enum class VideoCodec { h264, hevc };
enum class AudioFormat { aac };

// How a writer input encodes video. The frame rate only guides the encoder's rate control;
// each frame keeps the time it is appended with.
struct VideoSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    double expectedFrameRate = 30;
    std::string preset = "veryfast";  // encoder speed
    int quality = 23;                 // constant-quality factor; lower is better
    // When set, the encoder aims at this average bit rate (bits a second) instead of a
    // constant quality.
    std::optional<int64_t> averageBitRate = std::nullopt;
    bool operator==(const VideoSettings&) const = default;
};

// How a writer input encodes audio.
struct AudioSettings {
    AudioFormat format = AudioFormat::aac;
    int channels = 2;
    double sampleRate = 44100.0;
    int64_t bitRate = 192000;
    bool operator==(const AudioSettings&) const = default;
};

// The container a writer produces, by identifier.
class MovieFileType {
  public:
    explicit MovieFileType(std::string identifier) : identifier_(std::move(identifier)) {}
    static MovieFileType mp4() { return MovieFileType("public.mpeg-4"); }
    static MovieFileType quickTimeMovie() { return MovieFileType("com.apple.quicktime-movie"); }

    const std::string& identifier() const { return identifier_; }
    // "mp4", "mov"; none for a type this layer does not know.
    std::optional<std::string> preferredFilenameExtension() const;
    bool operator==(const MovieFileType&) const = default;

  private:
    std::string identifier_;
};

}  // namespace platform::media
