// Renders the preset avatar as the avatar capture sees it, with our own offscreen renderer:
//
//   render-avatar-views clip <folder>       the frames of the capture road's camera clip
//                                           (tests/support/avatar_camera_clip.h) as
//                                           frame_0000.png ...; prints what the detectors find
//                                           on the middle frame of each held pose
//   render-avatar-views examples <folder>   the capture steps' example pictures
//                                           picBodyFront.png, picBodyBack.png,
//                                           picFaceFront.png, picFaceProfile.png (264 x 264)
//   render-avatar-views thumbnail <folder>  the preset avatar's thumbnail.png as the avatar
//                                           list renders a user's avatar (600 x 1000, A pose,
//                                           transparent), so that the tiles look alike
//
// tools/assets/avatar_screens/camera_clip.sh and example_pictures.sh run it; look at what it
// makes before committing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/dance/default_scene_view.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/vision/detectors.h"
#include "tests/support/avatar_camera_clip.h"
#include "tests/support/preset_assets.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace scene = platform::scene;
namespace vision = platform::vision;
namespace clip = korvane::test::avatar_clip;
using namespace korvane;

namespace {

// The light warm grey wall of the vision tests' renders.
constexpr platform::Color kWall{0.82f, 0.80f, 0.76f, 1.0f};

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "render-avatar-views: %s\n", message.c_str());
    std::exit(1);
}

void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) stop("cannot write " + file.string());
}

// One posed avatar on a stage with a floor; only its turn and the camera change between
// pictures.
class Studio {
  public:
    explicit Studio(const fs::path& work) : assets_(work) {
        auto pose = scene::ImportedModel::import(assets_.aPose(),
                                                 {.joinIdenticalVertices = true, .flipUVs = false});
        if (!pose) stop("the A-pose cannot be imported: " + pose.error().message);
        const auto aPose = pose->animationScene("mirtan_A_pose_fixed-1");
        if (!aPose) stop("the A-pose has no animation");
        avatar_ = VirtualObject::make(assets_.avatar());
        avatar_->load();
        if (avatar_->info().loadingStatus != VirtualObject::LoadingType::loaded)
            stop("the preset avatar cannot be loaded");
        stage_.setEnableFloor(true);
        stage_.updateFloor();
        place(0, clip::Framing::body, 1);
        VirtualObject::applyPoseFrame(aPose->rootNode(), "photo", 1, stage_.scene()->rootNode());
        const auto head = avatar_->childNode("mixamorig:Head");
        const auto top = avatar_->childNode("mixamorig:HeadTop_End");
        if (!head || !top) stop("the avatar has no head bones");
        faceHeight_ = 0.45f * head->worldPosition().y + 0.55f * top->worldPosition().y;
    }

    // The whole body fills about four fifths of a portrait frame's height, the camera level
    // with the hips; a face fills about half of it. `aspect` is the picture's width / height:
    // a square picture moves the camera back so the body still fits.
    void place(float turnDegrees, clip::Framing framing, float aspect) {
        SceneParameters p;
        p.avatarEulerAnglesDegrees = {0, turnDegrees, 0};
        p.avatarScale = 1;
        p.ambientLightIntensity = 350;
        p.lightShadowRadius = 12;
        p.lightIntensity = 900;
        p.lightShadowAlpha = 0.35;
        // A face is filmed from further away through a narrow lens: the camera's near plane is
        // a metre out.
        float fieldOfView = 60;
        if (framing == clip::Framing::body) {
            p.cameraPosition = {0, 0.92f, aspect < 1 ? 2.25f : 2.0f};
            p.lightPosition = {0.6f, 2.6f, 2.2f};
        } else {
            p.cameraPosition = {0, faceHeight_, 1.5f};
            p.lightPosition = {0.5f, faceHeight_ + 1.2f, 2.2f};
            fieldOfView = aspect < 1 ? 24 : 17;
        }
        if (auto placed = stage_.setObject(avatar_, p, {}); !placed)
            stop(placed.error().describe());
        stage_.pointOfView()->camera()->fieldOfView = fieldOfView;
    }

    platform::image::Image render(scene::OffscreenRenderer& renderer) {
        auto frame = renderer.render(*stage_.scene(), stage_.pointOfView(), 0, kWall);
        if (!frame) stop(frame.error().describe());
        return std::move(*frame);
    }

  private:
    test::PresetAssets assets_;
    std::shared_ptr<VirtualObject> avatar_;
    DefaultSceneView stage_;
    float faceHeight_ = 1.6f;
};

std::unique_ptr<scene::OffscreenRenderer> makeRenderer(int width, int height) {
    auto renderer = scene::OffscreenRenderer::create({.width = width, .height = height});
    if (!renderer) stop(renderer.error().describe());
    return std::move(*renderer);
}

void report(const std::string& name, const platform::image::Image& photo) {
    auto faces = vision::detectFaceRectangles(photo);
    std::printf("%s: ", name.c_str());
    if (!faces) {
        std::printf("faces: detection failed (%s); ", faces.error().message.c_str());
    } else {
        std::printf("faces %zu", faces->size());
        for (const auto& face : *faces) std::printf(" (score %.2f)", face.confidence);
        std::printf("; ");
    }
    auto bodies = vision::detectHumanBodyPose(photo);
    if (!bodies || bodies->empty()) {
        std::printf("no body\n");
        return;
    }
    std::printf("body joints over %.2f:", vision::kJointConfidenceThreshold);
    if (auto points = bodies->front().recognizedPoints()) {
        for (const auto& [joint, point] : *points) {
            if (point.confidence > 0) std::printf(" %s", vision::jointNameText(joint));
        }
    }
    std::printf("\n");
}

// Eases in and out of a turn.
float turnAt(const clip::Segment& segment, int frame) {
    const float t = float(frame) / float(segment.frames);
    const float eased = t * t * (3 - 2 * t);
    return segment.turnFrom + (segment.turnTo - segment.turnFrom) * eased;
}

void renderClip(Studio& studio, const fs::path& folder) {
    auto renderer = makeRenderer(clip::kWidth, clip::kHeight);
    int index = 0;
    for (const auto& segment : clip::segments()) {
        for (int frame = 0; frame < segment.frames; ++frame, ++index) {
            studio.place(turnAt(segment, frame), segment.framing, 0.5625f);
            auto picture = studio.render(*renderer);
            char name[32];
            std::snprintf(name, sizeof name, "frame_%04d.png", index);
            auto png = picture.encodePNG();
            if (!png) stop(std::string("cannot encode ") + name);
            write(folder / name, *png);
            if (segment.turnFrom == segment.turnTo && frame == segment.frames / 2)
                report(name, picture);
        }
    }
    std::printf("wrote %d frames to %s\n", index, folder.c_str());
}

void renderThumbnail(const fs::path& workFolder, const fs::path& folder) {
    test::PresetAssets assets(workFolder);
    auto renderer = AvatarThumbnailRenderer::make(assets.aPose());
    if (!renderer) stop("no offscreen renderer");
    auto picture = renderer->render(VirtualObject::make(assets.avatar()));
    if (!picture) stop(picture.error().describe());
    auto png = picture->encodePNG();
    if (!png) stop("cannot encode the thumbnail");
    write(folder / "thumbnail.png", *png);
    std::printf("wrote %s (%zu bytes)\n", (folder / "thumbnail.png").c_str(), png->size());
}

void renderExamples(Studio& studio, const fs::path& folder) {
    auto renderer = makeRenderer(264, 264);
    const struct {
        const char* name;
        float turn;
        clip::Framing framing;
    } examples[] = {
        {"picBodyFront.png", 0, clip::Framing::body},
        {"picBodyBack.png", 180, clip::Framing::body},
        {"picFaceFront.png", 0, clip::Framing::face},
        {"picFaceProfile.png", clip::kProfileTurn, clip::Framing::face},
    };
    for (const auto& example : examples) {
        studio.place(example.turn, example.framing, 1);
        auto png = studio.render(*renderer).encodePNG();
        if (!png) stop(std::string("cannot encode ") + example.name);
        write(folder / example.name, *png);
        std::printf("wrote %s (%zu bytes)\n", (folder / example.name).c_str(), png->size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "clip" && mode != "examples" && mode != "thumbnail")
        stop("usage: render-avatar-views clip|examples|thumbnail <folder>");
    const fs::path folder = argv[2];
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) stop("cannot make " + folder.string());
    scene::prepareProcessForRendering();
    test::TempHome home;
    if (mode == "thumbnail") {
        renderThumbnail(home.root() / "thumbnail", folder);
        return 0;
    }
    Studio studio(home.root());
    if (mode == "clip") {
        renderClip(studio, folder);
    } else {
        renderExamples(studio, folder);
    }
    return 0;
}
