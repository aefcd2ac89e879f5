/*
 * Makes and inspects small media files for tests. writeTestMovie encodes an H.264 MP4 of
 * solid-colour frames, with an optional 440 Hz tone, through the platform movie writer, and
 * forEachVideoFrame decodes one back as BGRA samples. colourOfFrame, colourAt and closeTo let a
 * test compare a decoded frame with the colour it was written with. The other helpers shell out to
 * ffmpeg and ffprobe, which must be on PATH: makeSoundFile makes reference files, cutShort and
 * damageSoundData break them in set ways, and the probe functions read back what ffprobe or the
 * stream headers report. Every path handed to the shell goes through quoted.
 */
#include "tests/support/media_fixtures.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media/movie_asset.h"
#include "platform/media/movie_reader.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_adaptor.h"

namespace korvane::test {

namespace image = platform::image;
namespace media = platform::media;
namespace fs = std::filesystem;

namespace {

// Single-quotes a path for the shell. An embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's.mp4 becomes 'it'\''s.mp4'.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            text += "'\\''";
        } else {
            text += c;
        }
    }
    return text + "'";
}

// Returns whatever the command wrote to stdout, or an empty string when the pipe cannot be opened.
// The exit status is not checked, so callers judge by parsing the output.
std::string runAndCapture(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
    ::pclose(pipe);
    return output;
}

platform::image::AudioSamples tone(double seconds, double startSecond) {
    platform::image::AudioSamples samples;
    samples.sampleRate = 44100;
    samples.channels = 2;
    // Truncates to whole frames: 0.5 s gives 22050 frames, or 44100 interleaved floats.
    auto frames = static_cast<size_t>(seconds * samples.sampleRate);
    samples.interleaved.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        double t = startSecond + double(i) / samples.sampleRate;
        float value = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
        samples.interleaved[2 * i] = value;
        samples.interleaved[2 * i + 1] = value;
    }
    return samples;
}

}  // namespace

Rgb colourOfFrame(int index) {
    static const Rgb palette[] = {
        {220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {230, 220, 40}, {200, 40, 200}};
    // Cycles through five colours; frame 7 takes entry 2, the blue one.
    return palette[index % 5];
}

// Fills every pixel of a fresh pool buffer with the colour at full alpha, stepping 4 bytes per
// pixel and ordering the channels as the format requires. Formats other than the three listed are
// left as the pool made them.
image::PixelBufferPtr solidPixelBuffer(media::PixelBufferAttributes attributes, Rgb colour) {
    auto pool = media::PixelBufferPool::make(attributes);
    auto buffer = (*pool)->makePixelBuffer();
    image::PixelBufferPtr pixels = *buffer;
    for (int y = 0; y < pixels->height(); ++y) {
        uint8_t* row = pixels->row(y);
        for (int x = 0; x < pixels->width(); ++x, row += 4) {
            switch (attributes.pixelFormat) {
                case image::PixelFormat::bgra32:
                    row[0] = colour[2], row[1] = colour[1], row[2] = colour[0], row[3] = 255;
                    break;
                case image::PixelFormat::argb32:
                    row[0] = 255, row[1] = colour[0], row[2] = colour[1], row[3] = colour[2];
                    break;
                case image::PixelFormat::rgba32:
                    row[0] = colour[0], row[1] = colour[1], row[2] = colour[2], row[3] = 255;
                    break;
                default:
                    break;
            }
        }
    }
    return pixels;
}

// Reads the pixel at (x, y) back in RGB order from a 4-byte format; other formats give a
// default-constructed Rgb.
Rgb colourAt(const image::PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.row(y) + size_t(x) * 4;
    switch (buffer.format()) {
        case image::PixelFormat::bgra32:
            return {p[2], p[1], p[0]};
        case image::PixelFormat::argb32:
            return {p[1], p[2], p[3]};
        case image::PixelFormat::rgba32:
            return {p[0], p[1], p[2]};
        default:
            break;
    }
    return {};
}

// Succeeds when every channel differs by at most tolerance; for example, (220,40,40) and
// (214,46,40) match at tolerance 6.
bool closeTo(Rgb a, Rgb b, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    }
    return true;
}

platform::Status writeTestMovie(const fs::path& file, const TestMovieSpec& spec) {
    auto made = media::MovieWriter::make(file, media::MovieFileType::mp4());
    if (!made) return platform::fail(made.error());
    auto writer = *made;
    media::VideoSettings video{media::VideoCodec::h264, spec.width, spec.height};
    video.expectedFrameRate = spec.framesPerSecond;
    auto videoInput = media::MovieWriterInput::makeVideo(video);
    writer->add(videoInput);
    // The adaptor takes BGRA buffers of the movie's size and feeds them to the video input.
    media::PixelBufferAdaptor adaptor(videoInput,
                                      {image::PixelFormat::bgra32, spec.width, spec.height});
    std::shared_ptr<media::MovieWriterInput> audioInput;
    if (spec.audioTrack) {
        audioInput = media::MovieWriterInput::makeAudio(media::AudioSettings{});
        writer->add(audioInput);
    }
    if (!writer->startWriting()) return platform::fail(*writer->error());
    // The session starts at zero, so frame i lands at i / framesPerSecond seconds.
    writer->startSession(platform::MediaTime::zero());
    // Polls every 200 µs until the input accepts more data, with no time limit.
    auto waitReady = [](const media::MovieWriterInputPtr& input) {
        while (!input->isReadyForMoreMediaData())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    for (int i = 0; i < spec.frames; ++i) {
        waitReady(videoInput);
        auto pixels = solidPixelBuffer({image::PixelFormat::bgra32, spec.width, spec.height},
                                       colourOfFrame(i));
        // The time is a frame count over frames per second: frame 3 at 30 fps lands at 0.1 s.
        if (!adaptor.append(pixels, {i, spec.framesPerSecond}))
            return platform::fail("frame refused");
    }
    if (audioInput && spec.toneSeconds > 0) {
        // Half-second pieces, as a capture would deliver them.
        for (double start = 0; start < spec.toneSeconds - 1e-9; start += 0.5) {
            waitReady(audioInput);
            auto piece = tone(std::min(0.5, spec.toneSeconds - start), start);
            if (!audioInput->append(platform::image::SampleBuffer::makeAudio(
                    std::move(piece), platform::MediaTime::fromSeconds(start, 44100)))) {
                return platform::fail("sound refused");
            }
        }
    }
    // Fails when the completion callback has not run within 30 seconds; a finish that did run is
    // still checked for completed status next.
    if (!finishAndWait(*writer)) return platform::fail("the writer did not finish");
    if (writer->status() != media::MovieWriter::Status::completed) {
        // Reports the writer's own error when it has one.
        return platform::fail(writer->error().value_or(platform::Error("writer did not complete")));
    }
    return {};
}

bool finishAndWait(media::MovieWriter& writer) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    writer.finishWriting([&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate is checked under the lock, so a callback that ran before the wait began is
    // still seen. The result is false when 30 seconds pass without it.
    return finished.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
}

// Decodes the first video track as BGRA, calling visit with each sample and its zero-based index.
// Returns the count, or -1 when the file has no video track, reading cannot start, or the reader
// ends in any state other than completed.
int forEachVideoFrame(const fs::path& file,
                      const std::function<void(const platform::image::SampleBuffer&, int)>& visit) {
    auto asset = media::MovieAsset::make(file);
    if (!asset->loadTracksNow() || asset->tracks(media::MediaType::video).empty()) return -1;
    auto reader = media::MovieReader::make(asset);
    if (!reader) return -1;
    auto output =
        media::MovieReaderTrackOutput::make(asset->tracks(media::MediaType::video).front(),
                                            media::VideoOutputSettings{image::PixelFormat::bgra32});
    (*reader)->add(output);
    if (!(*reader)->startReading()) return -1;
    int count = 0;
    while (auto sample = output->copyNextSampleBuffer()) visit(*sample, count++);
    return (*reader)->status() == media::MovieReader::Status::completed ? count : -1;
}

// Asks ffmpeg for a 440 Hz stereo AAC tone of the given length, optionally muxed with a 64×64
// black H.264 video at 5 fps. With -shortest the file ends with the shorter stream.
platform::Status makeSoundFile(const fs::path& file, double seconds, bool withVideo) {
    // std::to_string gives six decimals, so 2.5 becomes 2.500000.
    std::string length = std::to_string(seconds);
    std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "'sine=frequency=440:sample_rate=44100:duration=" +
        length + "'";
    if (withVideo)
        command += " -f lavfi -i 'color=c=black:s=64x64:r=5:d=" + length +
                   "' -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    command += " -ac 2 -c:a aac -b:a 128k -shortest " + quoted(file);
    // Success needs both a zero exit and the file existing afterwards.
    if (std::system(command.c_str()) != 0 || !fs::exists(file))
        return platform::fail("ffmpeg could not make " + file.string());
    return {};
}

// Remuxes with +faststart, which moves the moov index to the front, then truncates the file to
// keptFraction of its size. With the index first, the cut removes media data and leaves the index;
// 0.5 of a 1 MB file keeps 500 KB.
platform::Status cutShort(const fs::path& file, double keptFraction) {
    const fs::path remuxed = file.string() + ".faststart.mp4";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " +
                                quoted(file) + " -c copy -movflags +faststart " + quoted(remuxed);
    if (std::system(command.c_str()) != 0 || !fs::exists(remuxed))
        return platform::fail("ffmpeg could not remux " + file.string());
    std::error_code ec;
    // Replaces the original with the remuxed copy. The resize runs only if the rename worked, and
    // an error from either step is reported.
    fs::rename(remuxed, file, ec);
    if (!ec) fs::resize_file(file, static_cast<uintmax_t>(fs::file_size(file) * keptFraction), ec);
    if (ec) return platform::fail("cannot cut " + file.string() + " short: " + ec.message());
    return {};
}

// Zeroes, in place, the payloads of the middle third of the first audio stream's packets, at the
// byte positions and sizes ffprobe reports. Bytes outside those packets are left untouched.
platform::Status damageSoundData(const fs::path& file) {
    auto listed = nlohmann::json::parse(
        runAndCapture("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size "
                      "-of json " +
                      quoted(file) + " 2>/dev/null"),
        nullptr, false);
    // Requires at least three packets so the middle third is not empty; with 9 packets, indexes 3
    // to 5 are zeroed.
    if (listed.is_discarded() || !listed.contains("packets") || listed["packets"].size() < 3)
        return platform::fail("ffprobe finds no sound packets in " + file.string());
    const auto& packets = listed["packets"];
    std::FILE* out = std::fopen(file.c_str(), "r+b");
    if (!out) return platform::fail("cannot open " + file.string());
    bool written = true;
    for (size_t i = packets.size() / 3; i < 2 * packets.size() / 3; ++i) {
        // ffprobe's JSON gives pos and size as strings, so they are read with string defaults and
        // converted with stol and stoul.
        const long position = std::stol(packets[i].value("pos", "0"));
        const std::string zeros(std::stoul(packets[i].value("size", "0")), '\0');
        // Once a write fails, written stays false and the short-circuit skips the later packets.
        written = written && std::fseek(out, position, SEEK_SET) == 0 &&
                  std::fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
    }
    if (std::fclose(out) != 0 || !written) return platform::fail("cannot damage " + file.string());
    return {};
}

// Returns ffprobe's streams and format as JSON, or a null json when the output does not parse, for
// example for a missing file whose error text is discarded. -count_frames decodes the whole file
// to add frame counts.
nlohmann::json probeMovie(const fs::path& file, bool countFrames) {
    std::string command = "ffprobe -v error -print_format json -show_streams -show_format ";
    if (countFrames) command += "-count_frames ";
    auto output = runAndCapture(command + quoted(file) + " 2>/dev/null");
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// Reads the H.264 timing fields through the trace_headers bitstream filter, whose log goes to
// stderr and is redirected into the capture. The rate is time_scale / (2 × num_units_in_tick), so
// 60000 / (2 × 1001) ≈ 29.97; the result is 0 when no tick field is found.
double h264TimingFrameRate(const fs::path& file) {
    auto output = runAndCapture("ffmpeg -v info -i " + quoted(file) +
                                " -map 0:v:0 -c copy -bsf:v trace_headers -f null - 2>&1");
    auto field = [&](const std::string& name) -> double {
        // Matches the field name between spaces so that longer names containing it are not taken;
        // the value follows the next "= ".
        auto at = output.find(" " + name + " ");
        if (at == std::string::npos) return 0;
        auto equals = output.find("= ", at);
        return equals == std::string::npos ? 0 : std::atof(output.c_str() + equals + 2);
    };
    const double ticks = field("num_units_in_tick");
    return ticks > 0 ? field("time_scale") / (2 * ticks) : 0;
}

// Returns the first stream whose codec_type equals kind, or JSON null when there is none or the
// probe is empty.
nlohmann::json probeStream(const nlohmann::json& probe, const std::string& kind) {
    if (!probe.contains("streams")) return nullptr;
    for (const auto& stream : probe["streams"]) {
        if (stream.value("codec_type", "") == kind) return stream;
    }
    return nullptr;
}

// ffprobe writes many numbers as strings, such as "duration": "2.000000", so strings are parsed
// too. Missing keys and other types give NaN, which compares false with everything.
double probeNumber(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object() || !object.contains(key)) return NAN;
    const auto& value = object[key];
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return std::atof(value.get<std::string>().c_str());
    return NAN;
}

}  // namespace korvane::test
