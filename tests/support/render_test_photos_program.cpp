// Renders the full-body test photos of the vision tests: the preset avatar in its A-pose
// (arms away from the body, so the wrists show), standing on a floor before a plain wall,
// seen from the front and turned 180° (from the back), at 720 x 1280. Writes
// body_front.png and body_back.png into the given folder and prints what the body-pose and
// face detectors find on each, with their thresholds applied.
//
// Usage: render-test-photos [folder]   (default: tests/data/vision of the source tree)
//
// The photos are committed; run this again only to remake them, and look at them and at
// the detector output before committing (tests/data/vision/LICENSES.md says where the
// avatar comes from).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvane_build_info.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/vision/detectors.h"
#include "tests/support/a_pose_photos.h"
#include "tests/support/preset_assets.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
namespace vision = platform::vision;
using namespace korvane;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "render-test-photos: %s\n", message.c_str());
    std::exit(1);
}

void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) stop("cannot write " + file.string());
}

void report(const std::string& name, const platform::image::Image& photo) {
    std::printf("%s (joint threshold %.2f, face threshold %.2f)\n", name.c_str(),
                vision::kJointConfidenceThreshold, vision::kFaceScoreThreshold);
    auto faces = vision::detectFaceRectangles(photo);
    if (!faces) {
        std::printf("  faces: detection failed: %s\n", faces.error().message.c_str());
    } else {
        std::printf("  faces (%s): %zu\n", vision::faceDetectorKind().c_str(), faces->size());
        for (const auto& face : *faces) {
            std::printf("    box x %.3f-%.3f y %.3f-%.3f score %.3f\n", face.boundingBox.minX(),
                        face.boundingBox.maxX(), face.boundingBox.minY(), face.boundingBox.maxY(),
                        face.confidence);
        }
    }
    auto bodies = vision::detectHumanBodyPose(photo);
    if (!bodies) {
        std::printf("  bodies: detection failed: %s\n", bodies.error().message.c_str());
        return;
    }
    std::printf("  bodies: %zu\n", bodies->size());
    for (const auto& body : *bodies) {
        auto points = body.recognizedPoints();
        if (!points) continue;
        for (const auto& [joint, point] : *points) {
            std::printf("    %-15s x %.3f y %.3f confidence %.3f\n", vision::jointNameText(joint),
                        point.location.x, point.location.y, point.confidence);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::path(KORVANE_SOURCE_DIR) / "tests/data/vision";
    scene::prepareProcessForRendering();
    test::TempHome home;
    test::PresetAssets assets(home.root());

    // The whole body fills about four fifths of the frame's height, the camera level with the
    // hips.
    const CoordinatePosition camera{0, 0.95f, 2.25f};
    const std::vector<std::string> names{"body_front.png", "body_back.png"};
    auto photos = test::photographAPose(assets, kWidth, kHeight, {{0, camera}, {180, camera}});
    if (!photos) stop(photos.error().describe());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const platform::image::Image& photo = (*photos)[i];
        auto png = photo.encodePNG();
        if (!png) stop("cannot encode " + name);
        write(folder / name, *png);
        std::printf("wrote %s (%zu bytes)\n", (folder / name).c_str(), png->size());
        report(name, photo);
    }
    return 0;
}
