// ctest-label: video
// The avatar as the app draws it against an independent picture of it: the shipped preview
// clip of korvane_bounce was rendered by a physically based path tracer (Cycles, see
// tools/assets/render_avatar.py) from the same avatar and dance. A frame of our render at
// the same time, from the same camera, on the stage with its default lights (ambient 150,
// a light of 1000), must show the shirt, the trousers and the skin in the clip's colours.
//
// The clip's light rig (three area lights and a grey sky, with bounced light) gives about
// 1.7 times the light of the stage's two lights, the same over the whole body; so the
// comparison takes one exposure factor, the median of the regions' linear-light ratios,
// checks that it is that rig difference, and then wants every region's mean colour within
// 10 % of the clip's. Colours lit in gamma space (navy shirt, black trousers, a dark face)
// miss by far more than that.
//
// The expected colours were sampled once from the clip (frame 30 at 15 frames a second,
// t = 2 s, 360 x 640, each region's mean after decoding with ffmpeg) and are kept here, so
// the test needs no video decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/dance/default_scene_view.h"
#include "korvane_build_info.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/preset_assets.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using korvane::DefaultSceneView;
using korvane::VirtualObject;
using korvane::test::pixelAt;
using korvane::test::PresetAssets;
using korvane::test::TempHome;

namespace {

constexpr int kClipWidth = 360;
constexpr int kClipHeight = 640;
constexpr double kClipTime = 2.0;

struct ClipRegion {
    const char* name;
    int left, top, right, bottom;  // pixels of the 360 x 640 frame, right and bottom excluded
    float red, green, blue;        // the clip's mean colour there, 0...255
};

const ClipRegion kClipRegions[] = {
    {"shirt (chest)", 160, 215, 200, 265, 82.0f, 175.8f, 240.0f},
    {"trousers (left thigh)", 145, 330, 170, 390, 95.0f, 94.0f, 113.2f},
    {"skin (face)", 172, 150, 192, 178, 237.7f, 207.6f, 184.5f},
};

double linearFromSrgb8(double value) {
    value /= 255;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}
double srgb8FromLinear(double value) {
    value = std::clamp(value, 0.0, 1.0);
    return 255 * (value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055);
}

}  // namespace

TEST(CatalogueLook, OurFrameShowsTheAvatarInTheColoursOfThePreviewClip) {
    TempHome home;
    PresetAssets assets(home.root());
    auto avatar = VirtualObject::make(assets.avatar());
    avatar->load();
    ASSERT_EQ(avatar->info().loadingStatus, VirtualObject::LoadingType::loaded);
    const auto cover = platform::image::Image::load(
        std::filesystem::path(KORVANE_SOURCE_DIR) /
        "resources/storage/animations/_v1_0_0/cover/korvane_bounce.png");
    ASSERT_TRUE(cover);

    DefaultSceneView stage;
    stage.setEnableFloor(true);
    stage.updateFloor();
    ASSERT_TRUE(stage.setObject(avatar, std::nullopt, *cover).ok());
    // The clip's camera: 3.8 m in front of the avatar at 0.95 m, looking level, a 50 mm
    // lens on a 36 mm sensor across the frame's height.
    stage.cameraNode()->setPosition({0, 0.95f, 3.8f});
    stage.cameraNode()->setEulerAngles({0, 0, 0});
    stage.cameraNode()->camera()->fieldOfView = float(2 * std::atan(18.0 / 50.0) * 180 / M_PI);
    stage.cameraNode()->camera()->projectionDirection =
        scene::Camera::ProjectionDirection::vertical;

    auto model = scene::ImportedModel::import(assets.dance("korvane_bounce"),
                                              {.joinIdenticalVertices = true});
    ASSERT_TRUE(model.ok()) << model.error().message;
    auto settings = scene::AnimationSettings::defaults();
    settings.usesSceneTimeBase = true;
    const auto applied =
        VirtualObject::applySkeletalAnimation(*model->animationScene("korvane_bounce-1"),
                                              "animation", settings, stage.scene()->rootNode());
    ASSERT_GT(applied.keyFrameCount, 0);

    auto renderer = scene::OffscreenRenderer::create({kClipWidth, kClipHeight});
    ASSERT_TRUE(renderer.ok()) << renderer.error().message;
    auto frame = (*renderer)->render(*stage.scene(), stage.pointOfView(), kClipTime,
                                     platform::Color::white());
    ASSERT_TRUE(frame.ok()) << frame.error().message;

    // Each region's mean colour in our frame (sRGB, 0...255).
    std::vector<std::array<double, 3>> means;
    for (const ClipRegion& region : kClipRegions) {
        std::array<double, 3> sum{0, 0, 0};
        int count = 0;
        for (int y = region.top; y < region.bottom; ++y) {
            for (int x = region.left; x < region.right; ++x) {
                const platform::Color c = pixelAt(*frame, x, y);
                sum[0] += c.red * 255;
                sum[1] += c.green * 255;
                sum[2] += c.blue * 255;
                ++count;
            }
        }
        for (double& channel : sum) channel /= count;
        means.push_back(sum);
    }
    std::vector<double> ratios;
    for (size_t r = 0; r < means.size(); ++r) {
        const float expected[3] = {kClipRegions[r].red, kClipRegions[r].green,
                                   kClipRegions[r].blue};
        for (int channel = 0; channel < 3; ++channel)
            ratios.push_back(linearFromSrgb8(expected[channel]) /
                             linearFromSrgb8(means[r][size_t(channel)]));
    }
    std::sort(ratios.begin(), ratios.end());
    const double exposure = ratios[ratios.size() / 2];
    EXPECT_GT(exposure, 1.4) << "the clip's rig gives about 1.7 times the stage's light";
    EXPECT_LT(exposure, 2.1) << "the clip's rig gives about 1.7 times the stage's light";

    for (size_t r = 0; r < means.size(); ++r) {
        const ClipRegion& region = kClipRegions[r];
        SCOPED_TRACE(region.name);
        const float expected[3] = {region.red, region.green, region.blue};
        for (int channel = 0; channel < 3; ++channel) {
            const double ours =
                srgb8FromLinear(linearFromSrgb8(means[r][size_t(channel)]) * exposure);
            EXPECT_NEAR(ours, expected[channel], 0.1 * expected[channel])
                << "channel " << channel << " (ours before the exposure factor "
                << means[r][size_t(channel)] << ", exposure " << exposure << ")";
        }
    }
}
