/*
 * Plays a video file as a frame source. A Decoder reads packets of the file's best video stream,
 * decodes them, converts each frame to BGRA and rewinds at the end, so playback loops with times
 * that keep growing. Each start() opens a fresh Decoder and gives it to a new thread running
 * play(), together with a shared Playback that holds the pacing, the optional FrameClock, the sink
 * and a stop flag. stop() and the next start() take the Playback and the thread out under the
 * mutex, set the flag, then join outside the lock, or detach when called on the playing thread.
 * FrameClock lets a test release frames one clock step at a time.
 */
#include "platform/capture/video_file_source.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ffmpeg/ffmpeg.h"

namespace platform::capture {

namespace {

// Owns the demuxer, the decoder and the scaler of one opened file.
class Decoder {
  public:
    // Error codes: 2 when the file opens but its streams cannot be read, 1 when it does not open,
    // 3 when it has no video stream, 4 when no decoder opens for it, and 5 when the frame or
    // packet cannot be allocated.
    Status open(const std::string& path) {
        auto input = ffmpeg::openInput(path);
        if (!input) {
            return input.error().streamsUnread ? fail(Error("videoFile", 2, "unreadable " + path))
                                               : fail(Error("videoFile", 1, "cannot open " + path));
        }
        format_ = std::move(*input);
        auto decoder = ffmpeg::openBestDecoder(format_.get(), AVMEDIA_TYPE_VIDEO);
        // A successful result with a negative stream index means the file has no video stream; it
        // is checked before the general failure so that case keeps its own code.
        if (decoder && decoder->stream < 0)
            return fail(Error("videoFile", 3, path + " has no video stream"));
        if (!decoder) return fail(Error("videoFile", 4, "cannot decode the video of " + path));
        codec_ = std::move(decoder->context);
        stream_ = decoder->stream;
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) return fail(Error("videoFile", 5, "out of memory"));
        return {};
    }

    // The next frame as BGRA with its time in seconds; loops at the end of the file. Null when
    // nothing decodes even after a rewind.
    image::PixelBufferPtr next(double& seconds) {
        // `rewinds` counts end-of-file hits within one call. The first hit rewinds and tries
        // again; a second hit means a whole fresh pass produced no frame, so the call gives null.
        for (int rewinds = 0; rewinds < 2;) {
            int received = avcodec_receive_frame(codec_.get(), frame_.get());
            // Receive comes before reading because one packet sent earlier can still hold more
            // frames in the decoder.
            if (received == 0) return convert(seconds);
            if (received == AVERROR_EOF) {
                // Seeks back to the start and flushes the decoder so it leaves its end state. The
                // next pass starts one frame after the last shown frame: a last frame at 9.96 s in
                // a 25 fps file gives an offset of 9.96 + 0.04 = 10.0 s.
                av_seek_frame(format_.get(), stream_, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec_.get());
                loopOffset_ = lastSeconds_ + frameDuration();
                ++rewinds;
                continue;
            }
            // At the end of the input, a null packet puts the decoder into draining; the frames it
            // still holds come out of receive, then AVERROR_EOF, which triggers the rewind.
            if (av_read_frame(format_.get(), packet_.get()) < 0) {
                avcodec_send_packet(codec_.get(), nullptr);  // drain, then EOF
                continue;
            }
            // Packets of other streams are dropped. Every packet is unreferenced so the reused
            // packet releases its data before the next read.
            if (packet_->stream_index == stream_) avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
        return nullptr;
    }

  private:
    // Seconds per frame from the average rate: 30000/1001 gives about 0.0334 s. A rate with a zero
    // numerator or denominator falls back to 1/30 s.
    double frameDuration() const {
        const AVRational rate = format_->streams[stream_]->avg_frame_rate;
        return rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.den) / rate.num : 1.0 / 30.0;
    }

    // Time is the loop offset plus the timestamp times the time base, and a frame without a
    // timestamp counts as 0. For example, stamp 3000 at a time base of 1/90000 gives 0.0333 s.
    image::PixelBufferPtr convert(double& seconds) {
        const AVRational base = format_->streams[stream_]->time_base;
        const int64_t stamp =
            frame_->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame_->best_effort_timestamp;
        lastSeconds_ = loopOffset_ + stamp * av_q2d(base);
        seconds = lastSeconds_;
        // The scaler is rebuilt only when the frame size or pixel format changes, and it passes
        // through release() because the cached-context call frees the old one itself. The output
        // keeps the frame's size and changes only the pixel format.
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame_->width, frame_->height,
                                           static_cast<AVPixelFormat>(frame_->format),
                                           frame_->width, frame_->height, AV_PIX_FMT_BGRA,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr));
        auto buffer =
            image::PixelBuffer::create(frame_->width, frame_->height, image::PixelFormat::bgra32);
        if (!scaler_ || !buffer) return nullptr;
        // BGRA is a single packed plane, so only the first pointer and stride are set, using the
        // buffer's own bytes per row rather than width times 4.
        uint8_t* planes[4] = {buffer->baseAddress(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
        sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, frame_->height, planes,
                  strides);
        // Frees the decoded data before the next receive reuses the frame.
        av_frame_unref(frame_.get());
        return buffer;
    }

    ffmpeg::InputPtr format_;
    ffmpeg::CodecPtr codec_;
    ffmpeg::FramePtr frame_;
    ffmpeg::PacketPtr packet_;
    ffmpeg::ScalerPtr scaler_;
    int stream_ = -1;
    // Added to every time of the current pass. lastSeconds_ is the last time handed out and is
    // used to compute the next offset.
    double loopOffset_ = 0;
    double lastSeconds_ = 0;
};

// One start's playback, shared by the source and its thread: a thread let go from its own
// sink still has it after the source is gone.
struct Playback {
    Playback(VideoFilePacing pacing, std::shared_ptr<FrameClock> clock, FrameSink sink)
        : pacing(pacing), clock(std::move(clock)), sink(std::move(sink)) {}
    const VideoFilePacing pacing;
    const std::shared_ptr<FrameClock> clock;  // paces instead of `pacing` when set
    const FrameSink sink;
    // Set by end(). play() and FrameClock::waitForFrame read it, so a stop interrupts pacing
    // within about 20 ms.
    std::atomic<bool> stopping{false};
};

// The playback thread's body. Touches nothing but the playback and the decoder, which it owns.
void play(Playback& playback, Decoder& decoder) {
    // Real-time pacing measures frame times from this moment. Because times keep growing across
    // loops, the schedule continues through each rewind.
    const auto started = std::chrono::steady_clock::now();
    while (!playback.stopping) {
        double seconds = 0;
        auto image = decoder.next(seconds);
        // A null image ends playback for good, and the sink is not told.
        if (!image) return;
        if (playback.clock) {
            if (!playback.clock->waitForFrame(seconds, playback.stopping)) return;
        } else if (playback.pacing == VideoFilePacing::realTime) {
            const auto due =
                started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
            // Sleeps in slices of at most 20 ms so a stop is noticed soon. A frame that is already
            // late goes out at once.
            while (!playback.stopping && std::chrono::steady_clock::now() < due) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    due - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
            }
        }
        // Checked again after pacing so that no frame reaches the sink once a stop has been asked.
        if (playback.stopping) return;
        Frame frame;
        frame.image = std::move(image);
        // Timescale 600: 1.5 s becomes the value 900, and the product is truncated toward zero.
        frame.presentationTime = {static_cast<int64_t>(seconds * 600), 600};
        playback.sink(std::move(frame));
    }
}

class VideoFileSource final : public FrameSource {
  public:
    VideoFileSource(std::string path, VideoFilePacing pacing, std::shared_ptr<FrameClock> clock)
        : path_(std::move(path)), pacing_(pacing), clock_(std::move(clock)) {}
    ~VideoFileSource() override { stop(); }

    // The decoder opens before any shared state changes, so a file that fails to open leaves the
    // source stopped and returns the open error.
    Status start(FrameSink sink) override {
        stop();
        auto decoder = std::make_unique<Decoder>();
        auto opened = decoder->open(path_);
        if (!opened) return opened;
        auto playback = std::make_shared<Playback>(pacing_, clock_, std::move(sink));
        std::shared_ptr<Playback> earlier;
        std::thread earlierThread;
        {
            std::lock_guard lock(mutex_);
            // A start on another thread may have come in since the stop above.
            earlier = std::exchange(playback_, playback);
            // The thread starts while the lock is held. The earlier thread is ended after the lock
            // is released, so joining it never blocks other calls to start or stop.
            earlierThread =
                std::exchange(thread_, std::thread([playback, decoder = std::move(decoder)] {
                                  play(*playback, *decoder);
                              }));
        }
        end(earlier, earlierThread);
        return {};
    }

    // Taking both out under the lock means only one of two concurrent stops joins the thread; the
    // other finds them empty and returns.
    void stop() override {
        std::shared_ptr<Playback> playback;
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            playback = std::move(playback_);
            thread = std::move(thread_);
        }
        end(playback, thread);
    }

  private:
    static void end(const std::shared_ptr<Playback>& playback, std::thread& thread) {
        if (!playback) return;
        playback->stopping = true;
        if (!thread.joinable()) return;
        // Joining its own thread would throw, so a stop from the sink detaches instead.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // stopped from the sink: the thread ends once the sink returns
            return;
        }
        thread.join();
    }

    const std::string path_;
    const VideoFilePacing pacing_;
    const std::shared_ptr<FrameClock> clock_;
    std::mutex mutex_;  // guards the fields below; never held while waiting for the thread
    std::shared_ptr<Playback> playback_;
    std::thread thread_;
};

}  // namespace

// The clock only moves forward. The notify comes after unlocking and wakes both waitForFrame and
// waitUntilPassed.
void FrameClock::advanceTo(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (seconds <= now_) return;
        now_ = seconds;
    }
    changed_.notify_all();
}

double FrameClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// Ends once the source waits for a frame later than `seconds`. That happens only after every
// earlier frame has gone to the sink and the sink has returned.
bool FrameClock::waitUntilPassed(double seconds, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waitingFor_ > seconds; });
}

// Publishes the awaited time first so waitUntilPassed sees progress. It then waits in 20 ms slices
// so `stopping` is checked even without a notify, and gives false when stopped, even if the clock
// has already reached the time.
bool FrameClock::waitForFrame(double seconds, const std::atomic<bool>& stopping) {
    std::unique_lock lock(mutex_);
    waitingFor_ = seconds;
    changed_.notify_all();
    while (now_ < seconds) {
        if (stopping) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return !stopping;
}

namespace {

// Opens the file once only to report open errors at creation. The probe is then dropped, and each
// start opens its own decoder.
Result<std::shared_ptr<FrameSource>> openVideoFileSource(const std::string& path,
                                                         VideoFilePacing pacing,
                                                         std::shared_ptr<FrameClock> clock) {
    Decoder probe;
    auto opened = probe.open(path);
    if (!opened) return fail(opened.error());
    return std::shared_ptr<FrameSource>(
        std::make_shared<VideoFileSource>(path, pacing, std::move(clock)));
}

}  // namespace

Result<std::shared_ptr<FrameSource>> makeVideoFileSource(const std::string& path,
                                                         VideoFilePacing pacing) {
    return openVideoFileSource(path, pacing, nullptr);
}

Result<std::shared_ptr<FrameSource>> makeVideoFileSource(const std::string& path,
                                                         std::shared_ptr<FrameClock> clock) {
    // A clock-paced source needs a clock. realTime is passed as the pacing, but play() gives the
    // clock precedence.
    if (!clock) return fail(Error("videoFile", 6, "no frame clock"));
    return openVideoFileSource(path, VideoFilePacing::realTime, std::move(clock));
}

}  // namespace platform::capture
