// ctest-label: video
// The avatar's soft floor shadow keeps its look: frames of the preset avatar dancing on the
// stage, compared with reference frames drawn by the renderer's earlier shadow (16 turned
// taps a pixel into a 1024 x 1024 depth map, in linear light), kept in
// tests/app/dance/references/shadow_*.png. Over the floor pixels that either frame shadows
// the two must agree to a PSNR of 40 dB or more.
//
// The references are this program's output on Mesa's llvmpipe. They are not rewritten by
// KORVANE_UPDATE_REFERENCES unless KORVANE_UPDATE_SHADOW_REFERENCES is set as well: they
// stand for the earlier shadow, not for whatever the renderer draws now.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "app/dance/default_scene_view.h"
#include "korvane_build_info.h"
#include "platform/scene/model_import.h"
#include "platform/scene/offscreen_renderer.h"
#include "tests/support/preset_assets.h"
#include "tests/support/scene_fixtures.h"
#include "tests/support/temp_home.h"

namespace scene = platform::scene;
using korvane::DefaultSceneView;
using korvane::SceneParameters;
using korvane::VirtualObject;
using korvane::test::PresetAssets;
using korvane::test::TempHome;

namespace {

constexpr int kShadowWidth = 360;
constexpr int kShadowHeight = 640;

const std::filesystem::path kShadowReferences =
    std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/app/dance/references";

struct ShadowFrame {
    const char* name;
    const char* dance;
    bool catalogueStaging;  // korvane_bounce's scene parameters, else the stage's defaults
    double time;
};

const ShadowFrame kShadowFrames[] = {
    {"bounce_1s", "korvane_bounce", true, 1.0},   {"bounce_6s", "korvane_bounce", true, 6.0},
    {"bounce_11s", "korvane_bounce", true, 11.0}, {"groove_3s", "korvane_groove", false, 3.0},
    {"groove_9s", "korvane_groove", false, 9.0},
};

SceneParameters bounceStaging() {
    SceneParameters p;
    p.avatarScale = 1;
    p.ambientLightIntensity = 400;
    p.cameraPosition = {0, 0.45f, 3.08f};
    p.cameraEulerAnglesDegrees = {14.25f, 0, 0};
    p.lightPosition = {-0.6f, 4.5f, 2.5f};
    p.lightShadowRadius = 16;
    p.lightIntensity = 900;
    p.lightShadowAlpha = 0.5;
    return p;
}

class ShadowLookTest : public ::testing::Test {
  protected:
    // The frame, drawn with or without the floor.
    platform::image::Image render(const ShadowFrame& frame, bool withFloor) {
        auto avatar = VirtualObject::make(assets_.avatar());
        avatar->load();
        DefaultSceneView stage;
        stage.setEnableFloor(withFloor);
        stage.updateFloor();
        const auto staging = frame.catalogueStaging ? std::optional(bounceStaging()) : std::nullopt;
        EXPECT_TRUE(stage.setObject(avatar, staging, {}).ok());
        auto model = scene::ImportedModel::import(assets_.dance(frame.dance),
                                                  {.joinIdenticalVertices = true});
        EXPECT_TRUE(model.ok());
        auto settings = scene::AnimationSettings::defaults();
        settings.usesSceneTimeBase = true;
        VirtualObject::applySkeletalAnimation(
            *model->animationScene(std::string(frame.dance) + "-1"), "animation", settings,
            stage.scene()->rootNode());
        if (!renderer_) {
            auto made = scene::OffscreenRenderer::create({kShadowWidth, kShadowHeight});
            EXPECT_TRUE(made.ok());
            renderer_ = std::move(made).value();
        }
        auto image = renderer_->render(*stage.scene(), stage.pointOfView(), frame.time,
                                       platform::Color::white());
        EXPECT_TRUE(image.ok());
        return image.ok() ? *std::move(image) : platform::image::Image{};
    }

    TempHome home_;
    PresetAssets assets_{home_.root()};
    std::unique_ptr<scene::OffscreenRenderer> renderer_;
};

}  // namespace

TEST_F(ShadowLookTest, TheFloorShadowLooksAsTheManyTapShadowDrewIt) {
    for (const ShadowFrame& frame : kShadowFrames) {
        SCOPED_TRACE(frame.name);
        const auto drawn = render(frame, true);
        const auto path = kShadowReferences / (std::string("shadow_") + frame.name + ".png");
        if (std::getenv("KORVANE_UPDATE_SHADOW_REFERENCES")) {
            const auto png = drawn.encodePNG();
            ASSERT_TRUE(png);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
            continue;
        }
        const auto reference = platform::image::Image::load(path);
        ASSERT_TRUE(reference) << "no reference picture at " << path;
        ASSERT_EQ(reference->width(), kShadowWidth);
        ASSERT_EQ(reference->height(), kShadowHeight);
        // The avatar's own pixels are what the frame without a floor draws; the shadow
        // region is every other pixel that either frame darkens.
        const auto avatarOnly = render(frame, false);
        const auto& a = drawn.pixels();
        const auto& b = reference->pixels();
        const auto& body = avatarOnly.pixels();
        double squares = 0;
        size_t channels = 0, shadowPixels = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4) {
            const bool avatar = body[i] != 255 || body[i + 1] != 255 || body[i + 2] != 255;
            const bool shadowed = a[i] != 255 || b[i] != 255 || a[i + 2] != 255 || b[i + 2] != 255;
            if (avatar || !shadowed) continue;
            ++shadowPixels;
            for (size_t c = 0; c < 3; ++c) {
                const double d = double(a[i + c]) - double(b[i + c]);
                squares += d * d;
                ++channels;
            }
        }
        ASSERT_GT(shadowPixels, 2000u) << "the frame shows a shadow";
        const double mse = squares / double(channels);
        const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
        RecordProperty(std::string("psnr_") + frame.name, std::to_string(psnr));
        EXPECT_GE(psnr, 40.0) << shadowPixels << " shadow pixels";
    }
    if (std::getenv("KORVANE_UPDATE_SHADOW_REFERENCES")) GTEST_SKIP() << "references written";
}
