// Makes resources/scanDefault.zip, the scan the developer switch "debugEnableDefaultScan"
// uploads in place of a user's photos: five photos of the preset avatar in its A-pose,
// rendered offscreen at 720 x 1280 (the whole body from the front and from the back, the
// head from the front and from either side), with the calibration of the render camera,
// packed by the app's own scan archive code, so the file is exactly what a capture makes.
//
// Usage: make-default-scan [file]   (default: resources/scanDefault.zip of the source tree)
//
// The archive is committed; run this again only to remake it, and look at its photos
// before committing (resources/LICENSES.md says where the avatar comes from).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/capture/camera_parameters.h"
#include "app/qubo/user_scan.h"
#include "korvane_build_info.h"
#include "platform/archive/zip_writer.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/a_pose_photos.h"
#include "tests/support/preset_assets.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
using namespace korvane;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
// The renderer's vertical field of view.
constexpr double kFieldOfViewDegrees = 60.0;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "make-default-scan: %s\n", message.c_str());
    std::exit(1);
}

// A pinhole camera of the renderer's field of view: square pixels, centred.
CameraParameters renderCamera(CameraParameters::CameraType type) {
    const float focal =
        static_cast<float>((kHeight / 2.0) / std::tan(kFieldOfViewDegrees / 2.0 * M_PI / 180.0));
    CameraParameters parameters;
    parameters.rgbIntrinsicMatrix =
        matrix3x3Text({FloatColumn{focal, 0, 0}, FloatColumn{0, focal, 0},
                       FloatColumn{kWidth / 2.0f, kHeight / 2.0f, 1}});
    parameters.intrinsicMatrixReferenceDimensions = pixelSizeText(kWidth, kHeight);
    parameters.cameraType = type;
    return parameters;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path file =
        argc > 1 ? fs::path(argv[1]) : fs::path(KORVANE_SOURCE_DIR) / "resources/scanDefault.zip";
    scene::prepareProcessForRendering();
    test::TempHome home;
    test::PresetAssets assets(home.root());

    // The whole body from the front and from the back, then the head from the front and
    // from either side.
    const CoordinatePosition body{0, 0.95f, 2.25f};
    const CoordinatePosition head{0, 1.62f, 1.15f};
    auto photos = test::photographAPose(
        assets, kWidth, kHeight, {{0, body}, {180, body}, {0, head}, {90, head}, {-90, head}});
    if (!photos) stop(photos.error().describe());

    UserScan scan{(*photos)[0],
                  (*photos)[1],
                  renderCamera(CameraParameters::CameraType::rgbBack),
                  (*photos)[2],
                  (*photos)[3],
                  (*photos)[4],
                  renderCamera(CameraParameters::CameraType::rgbFront),
                  "00001.jpg",
                  "00002.jpg",
                  "00001.jpg",
                  "00002.jpg",
                  "00003.jpg",
                  "camera_parameters.json"};
    auto entries = scan.archiveFiles();
    if (!entries) stop("a photo has no JPEG form");
    if (auto written = platform::archive::writeZip(file, *entries); !written)
        stop(written.error().describe());
    std::printf("wrote %s\n", file.c_str());
    return 0;
}
