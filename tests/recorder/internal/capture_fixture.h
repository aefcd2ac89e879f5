/*
 * Renders a synthetic capture to completion, then writes what the collector received as a replay
 * folder. The source runs start, wait and stop in that order, and only then are the collected
 * frames read. The description takes the kind, side and times from the options and the intrinsic
 * from the first delivered frame. Each frame's files share a six-digit zero-padded index, so frame
 * 12 becomes 000012.png and 000012.f32. The return value counts delivered frames, not files
 * written.
 */
#pragma once
// Writes replay capture folders for the tests: the synthetic source renders the frames, and
// they are stored the way ReplayCapture reads them (capture.json, calibration.json, colour
// PNGs, float32 depth maps). Nothing here comes from anywhere else.

#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_collector.h"
#include "platform/image/codecs.h"
#include "recorder/Capture/synthetic_capture.h"

namespace qv7::test {

// Renders `options.frameLimit` frames and writes them under `folder`; frame times are
// `times` when given, else 1/fps apart. Answers the number of frames written.
inline int writeCaptureFixture(const std::filesystem::path& folder,
                               SyntheticCapture::Options options, std::vector<double> times = {}) {
    // Turned off on this copy of the options only, so the caller's options are unchanged; the
    // fixture wants the frames, not a paced stream.
    options.pacing.realTime = false;
    auto collector = std::make_shared<FrameCollector>();
    SyntheticCapture source(options);
    source.setDelegate(collector);
    source.startCapture();
    // Deliveries come on the source's thread, so the collector's frames are read only after the
    // source reports it is done.
    source.waitUntilDone();
    source.stopCapture();

    std::filesystem::create_directories(folder / "colour");
    std::filesystem::create_directories(folder / "depth");
    // Indexed by the enum's integer value, so this list must stay in the same order as
    // SyntheticCapture::Kind.
    const char* kinds[] = {"colourOnly", "cameraDepth", "sceneDepth"};
    nlohmann::json description{{"kind", kinds[static_cast<int>(options.kind)]},
                               {"side", options.side == CameraSide::front ? "front" : "back"}};
    nlohmann::json timeList = nlohmann::json::array();
    for (size_t i = 0; i < collector->frames.size(); ++i)
        timeList.push_back(i < times.size() ? times[i] : 5.0 + i / options.fps);
    description["times"] = timeList;
    nlohmann::json intrinsic = nlohmann::json::array();
    // at(0) throws if the source delivered no frames. Only the first frame's intrinsic is written,
    // even if later frames differ.
    const Matrix3x3 k = collector->frames.at(0).intrinsic;
    // Flattened outer index first: i = 4 reads k[1][1] and i = 7 reads k[2][1].
    for (int i = 0; i < 9; ++i) intrinsic.push_back(k[i / 3][i % 3]);
    description["intrinsic"] = intrinsic;
    if (options.kind != SyntheticCapture::Kind::colourOnly)
        description["depth"] = {{"width", options.depthModel.width},
                                {"height", options.depthModel.height}};
    // Indented with two spaces, unlike the compact camera parameters text.
    std::ofstream(folder / "capture.json") << description.dump(2);
    // The source's parameters text is written unchanged; it is dereferenced without a check, so
    // the source must have produced it.
    std::ofstream(folder / "calibration.json") << *source.cameraParameters();

    for (size_t i = 0; i < collector->frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06zu", i);
        const auto& frame = collector->frames[i];
        cv::Mat bgr;
        // Two-plane colour is rebuilt as the single NV12 block OpenCV expects: h luma rows
        // followed by h/2 rows of interleaved chroma, w bytes each. A 1920x1440 frame gives a
        // 2160x1920 Mat. Copying row by row drops any padding beyond w in bytesPerRow.
        if (frame.rgb.format() == PixelFormat::yCbCr420BiPlanar) {
            const int w = frame.rgb.width(), h = frame.rgb.height();
            cv::Mat nv12(h * 3 / 2, w, CV_8UC1);
            for (int y = 0; y < h; ++y)
                std::memcpy(nv12.ptr(y), frame.rgb.baseAddress(0) + frame.rgb.bytesPerRow(0) * y,
                            w);
            for (int y = 0; y < h / 2; ++y)
                std::memcpy(nv12.ptr(h + y),
                            frame.rgb.baseAddress(1) + frame.rgb.bytesPerRow(1) * y, w);
            cv::cvtColor(nv12, bgr, cv::COLOR_YUV2BGR_NV12);
        } else {
            // Wraps the buffer in place using its row stride, so no copy is made. Any format other
            // than the two-plane one is taken as four bytes per pixel in BGRA order.
            cv::Mat bgra(frame.rgb.height(), frame.rgb.width(), CV_8UC4, frame.rgb.baseAddress(),
                         frame.rgb.bytesPerRow());
            cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        }
        cv::Mat rgba;
        // encodePNG is given four channels, so the frame is converted to RGBA order first.
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        const auto png = platform::image::encodePNG(rgba.cols, rgba.rows, 4, rgba.data);
        // If encoding fails, the PNG is simply not written; the frame still counts in the return
        // value.
        if (png) {
            std::ofstream(folder / "colour" / (std::string(name) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()),
                       static_cast<std::streamsize>(png->size()));
        }
        // Depth is written as tightly packed native-order float32 with no header or row padding. A
        // 256x192 map gives 196608 bytes. Half-precision values are widened first.
        if (frame.depth) {
            std::ofstream out(folder / "depth" / (std::string(name) + ".f32"), std::ios::binary);
            for (int y = 0; y < frame.depth.height(); ++y) {
                const uint8_t* row = frame.depth.baseAddress() + frame.depth.bytesPerRow() * y;
                for (int x = 0; x < frame.depth.width(); ++x) {
                    float value;
                    if (frame.depth.format() == PixelFormat::depthFloat16) {
                        uint16_t half;
                        std::memcpy(&half, row + 2 * x, 2);
                        value = halfToFloat(half);
                    } else {
                        std::memcpy(&value, row + 4 * x, 4);
                    }
                    out.write(reinterpret_cast<const char*>(&value), 4);
                }
            }
        }
    }
    // Counts delivered frames, including any whose PNG failed to encode.
    return static_cast<int>(collector->frames.size());
}

}  // namespace qv7::test
