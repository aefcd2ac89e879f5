#pragma once
// The player's backend: one decoding thread per item (FFmpeg demuxing and decoding,
// libswscale to opaque pixels in the drawing's own layout, libswresample to the device's
// float samples) and the sound device (SDL2, callback mode, volume applied as the device
// pulls samples). Private to platform/ui/media; no FFmpeg or SDL type shows here.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/result.h"

namespace platform::ui::detail {

// The default audio device with a queue of interleaved float samples. Thread-safe.
class AudioOutput {
  public:
    // None (and one log line per process) when SDL has no usable audio device.
    static std::shared_ptr<AudioOutput> open();
    ~AudioOutput();

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    void push(const float* samples, size_t frames);
    double bufferedSeconds() const;
    void clear();
    void setVolume(float volume);
    void setPaused(bool paused);

  private:
    AudioOutput() = default;
    static void pull(void* self, uint8_t* stream, int length);

    uint32_t device_ = 0;
    int rate_ = 48000;
    int channels_ = 2;
    mutable std::mutex mutex_;
    std::deque<float> samples_;
    float volume_ = 1;
};

struct MediaInfo {
    double duration = 0;
    int width = 0;
    int height = 0;
    bool hasVideo = false;
    bool hasAudio = false;
};

// One picture: rows of 32-bit native-endian 0xAARRGGBB pixels, opaque (the layout the
// drawing keeps its pictures in, so they are shown without a conversion), `stride` bytes
// apart. Its memory comes from the decoder's few picture buffers and goes back to them when
// the last holder lets it go, to take a later picture.
struct Picture {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    std::shared_ptr<const uint8_t> pixels;
};

struct DecodedFrame {
    double time = 0;  // seconds from the start of the item
    double duration = 0;
    Picture picture;
};

class MediaDecoder {
  public:
    // Called once on the decoding thread when the file is open (or cannot be).
    using OpenHandler = std::function<void(Result<MediaInfo>)>;

    MediaDecoder(std::filesystem::path file, OpenHandler onOpen);
    // Stops and joins the decoding thread.
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    struct Take {
        std::optional<DecodedFrame> frame;  // the latest picture due, when one is
        bool queueEmpty = true;             // nothing decoded waits after it
        bool ended = false;                 // everything of this pass is decoded
        double endTime = 0;                 // where the pass ends, once ended
        double decodedUntil = 0;            // how far the pass is decoded so far
    };
    // Takes every picture due at `time` and answers the last of them.
    Take takeDue(double time);

    // Starts again from the beginning: pictures decoded before are dropped.
    void seekToZero();
    // Pictures are scaled down to cover this size (pixels); zero keeps their size.
    void setTargetSize(int width, int height);
    // Where sound goes; none decodes no sound.
    void setAudioOutput(std::shared_ptr<AudioOutput> output);
    // Picture buffers allocated so far (held by pictures or waiting for the next ones).
    size_t pictureBuffersMade() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform::ui::detail
