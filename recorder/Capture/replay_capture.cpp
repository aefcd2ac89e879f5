/*
 * Plays a recorded capture folder through PacedCapturer. open checks capture.json and
 * calibration.json and fills every field before the source is returned; afterwards frameOffset
 * reads the recorded times, and makeFrame reads, by frame index, the colour PNG and, for the depth
 * kinds, the raw float depth file. Each is converted to the pixel formats the live kinds deliver.
 * Any frame that cannot be read or made ends the delivery there.
 */
#include "recorder/Capture/replay_capture.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/capture/depth_conversion.h"
#include "platform/image/codecs.h"
#include "platform/storage/files.h"
#include "recorder/Capture/camera_parameters.h"

namespace qv7 {

namespace fs = std::filesystem;
using platform::fail;

namespace {

// Six zero-padded digits: index 42 with "png" gives "000042.png".
std::string frameName(int index, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d.%s", index, extension);
    return name;
}

}  // namespace

platform::Result<std::shared_ptr<ReplayCapture>> ReplayCapture::open(const fs::path& folder,
                                                                     Pacing pacing) {
    auto text = platform::storage::readText(folder / "capture.json");
    if (!text) return fail("no capture.json in " + folder.string());
    // With exceptions off, malformed text gives a discarded value, which fails the is_object check
    // below.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("kind") || !json.contains("times") ||
        !json["times"].is_array() || !json.contains("intrinsic") || !json["intrinsic"].is_array() ||
        json["intrinsic"].size() != 9)
        return fail("capture.json is not a capture description");
    // The constructor is private, hence new instead of make_shared.
    std::shared_ptr<ReplayCapture> capture(new ReplayCapture(std::move(pacing)));
    capture->folder_ = folder;
    const std::string kind = json.value("kind", "");
    if (kind == "colourOnly") {
        capture->kind_ = Kind::colourOnly;
    } else if (kind == "cameraDepth") {
        capture->kind_ = Kind::cameraDepth;
    } else if (kind == "sceneDepth") {
        capture->kind_ = Kind::sceneDepth;
    } else {
        return fail("unknown capture kind: " + kind);
    }
    // Any side but "front", including none, is the back camera.
    capture->side_ = json.value("side", "back") == "front" ? CameraSide::front : CameraSide::back;
    for (const auto& time : json["times"]) {
        // One non-number refuses the whole folder; the order of the times is not checked.
        if (!time.is_number()) return fail("capture.json: a time is not a number");
        capture->times_.push_back(time.get<double>());
    }
    for (int i = 0; i < 9; ++i) {
        if (!json["intrinsic"][i].is_number()) return fail("capture.json: bad intrinsic matrix");
        // Column by column: element i goes to intrinsic_[i/3][i%3], so the seventh (i = 6) lands
        // in [2][0], where PinholeModel::matrix puts cx.
        capture->intrinsic_[i / 3][i % 3] = json["intrinsic"][i].get<float>();
    }
    if (capture->kind_ != Kind::colourOnly) {
        // A missing "depth" becomes an empty object, whose sizes read as 0 and refuse the folder.
        const auto& depth = json.value("depth", nlohmann::json::object());
        capture->depthWidth_ = depth.value("width", 0);
        capture->depthHeight_ = depth.value("height", 0);
        if (capture->depthWidth_ <= 0 || capture->depthHeight_ <= 0)
            return fail("capture.json: no depth size");
    }
    auto calibration = platform::storage::readText(folder / "calibration.json");
    // The calibration must decode, but its raw text is kept and reported unchanged.
    if (!calibration || !CameraParameters::decode(*calibration).ok())
        return fail("no readable calibration.json in " + folder.string());
    capture->calibration_ = *calibration;
    return capture;
}

ReplayCapture::~ReplayCapture() {
    stopDelivery();
}

std::optional<double> ReplayCapture::frameOffset(int index) const {
    // Offsets are relative to the first time: times [10.0, 10.5, 11.0] give 0, 0.5 and 1.0. An
    // empty list gives none at index 0, so nothing is delivered.
    if (index < 0 || static_cast<size_t>(index) >= times_.size()) return std::nullopt;
    return times_[index] - times_.front();
}

std::optional<CapturedFrame> ReplayCapture::makeFrame(int index) {
    CapturedFrame frame;
    frame.intrinsic = intrinsic_;
    namespace image = platform::image;
    // Scene frames are converted from RGB below; the others are BGRA as decoded.
    const auto wanted =
        kind_ == Kind::sceneDepth ? image::PictureChannels::rgb : image::PictureChannels::bgra;
    std::optional<image::Picture> decoded;
    // A missing file and an undecodable one both leave decoded empty.
    if (auto bytes = platform::storage::readBytes(folder_ / "colour" / frameName(index, "png")))
        decoded = image::decodePicture(bytes->data(), bytes->size(), wanted);
    if (!decoded) {
        spdlog::warn("recorder: replay frame {} has no colour picture; the replay ends", index);
        return std::nullopt;
    }
    if (kind_ == Kind::sceneDepth) {
        // Wraps the decoded pixels without copying them, taking rows as packed at three bytes a
        // pixel.
        const cv::Mat picture(decoded->height, decoded->width, CV_8UC3, decoded->pixels.data());
        // I420 needs even sides; an odd width or height ends the replay without a warning.
        if (picture.cols % 2 || picture.rows % 2) return std::nullopt;
        cv::Mat planar;  // I420: Y, then U, then V
        // The result is one plane of w × 3h/2 bytes: for 640×480, Y takes 307200 bytes, U starts
        // at 307200 and V at 384000.
        cv::cvtColor(picture, planar, cv::COLOR_RGB2YUV_I420);
        frame.rgb = PixelBuffer::create(picture.cols, picture.rows, PixelFormat::yCbCr420BiPlanar);
        if (!frame.rgb) return std::nullopt;
        const int w = picture.cols, h = picture.rows;
        // Copied row by row, since the buffer's bytesPerRow may exceed the width.
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.rgb.baseAddress(0) + frame.rgb.bytesPerRow(0) * y,
                        planar.ptr<uint8_t>(0) + static_cast<size_t>(w) * y, w);
        const uint8_t* u = planar.ptr<uint8_t>(0) + static_cast<size_t>(w) * h;
        const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
        // Plane 1 holds interleaved pairs: byte 2x is U (Cb), byte 2x+1 is V (Cr), one pair for
        // each 2×2 block.
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* row = frame.rgb.baseAddress(1) + frame.rgb.bytesPerRow(1) * y;
            for (int x = 0; x < w / 2; ++x) {
                row[2 * x] = u[y * (w / 2) + x];
                row[2 * x + 1] = v[y * (w / 2) + x];
            }
        }
    } else {
        const int w = decoded->width;
        frame.rgb = PixelBuffer::create(w, decoded->height, PixelFormat::bgra32);
        if (!frame.rgb) return std::nullopt;
        // The decoder's rows are packed at 4·w bytes; the buffer's rows may be wider.
        for (int y = 0; y < decoded->height; ++y)
            std::memcpy(frame.rgb.baseAddress() + frame.rgb.bytesPerRow() * y,
                        decoded->pixels.data() + static_cast<size_t>(w) * 4 * y,
                        static_cast<size_t>(w) * 4);
    }
    if (kind_ != Kind::colourOnly) {
        std::ifstream in(folder_ / "depth" / frameName(index, "f32"), std::ios::binary);
        // Exactly width × height floats are read, so a short file fails the read below, and bytes
        // past them are ignored.
        std::vector<float> values(static_cast<size_t>(depthWidth_) * depthHeight_);
        in.read(reinterpret_cast<char*>(values.data()),
                static_cast<std::streamsize>(values.size() * sizeof(float)));
        if (!in) {
            spdlog::warn("recorder: replay frame {} has no depth map; the replay ends", index);
            return std::nullopt;
        }
        // Camera depth is narrowed to 16-bit floats; scene depth keeps the file's 32-bit values.
        const bool half = kind_ == Kind::cameraDepth;
        frame.depth =
            PixelBuffer::create(depthWidth_, depthHeight_,
                                half ? PixelFormat::depthFloat16 : PixelFormat::depthFloat32);
        if (!frame.depth) return std::nullopt;
        for (int y = 0; y < depthHeight_; ++y) {
            uint8_t* row = frame.depth.baseAddress() + frame.depth.bytesPerRow() * y;
            const float* depths = values.data() + static_cast<size_t>(y) * depthWidth_;
            if (half) {
                platform::capture::halfFloatsFromFloats(depths, reinterpret_cast<uint16_t*>(row),
                                                        static_cast<size_t>(depthWidth_));
            } else {
                std::memcpy(row, depths, static_cast<size_t>(depthWidth_) * sizeof(float));
            }
        }
    }
    return frame;
}

// Every start reports the same text read by open.
std::optional<std::string> ReplayCapture::makeCameraParameters(const CapturedFrame&) {
    return calibration_;
}

}  // namespace qv7
