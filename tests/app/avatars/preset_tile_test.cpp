// ctest-label: avatars
// The preset avatar's tile looks like a user's: the shipped resources/thumbnail.png is what
// the avatar list's thumbnail renderer draws for the preset (same framing, same light in
// linear light), up to the rounding of another Mesa build. Remake it with
// tools/assets/avatar_screens/thumbnail.sh after a change to the renderer or the stage.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/dance/virtual_object.h"
#include "korvane_build_info.h"
#include "tests/support/preset_assets.h"
#include "tests/support/temp_home.h"

using namespace korvane;

TEST(PresetTile, TheShippedThumbnailIsWhatTheListDrawsForThePreset) {
    test::TempHome home;
    test::PresetAssets assets(home.root());
    auto renderer = AvatarThumbnailRenderer::make(assets.aPose());
    ASSERT_TRUE(renderer) << "no offscreen renderer on this machine";
    auto drawn = renderer->render(VirtualObject::make(assets.avatar()));
    ASSERT_TRUE(drawn) << drawn.error().message;
    const auto shipped = platform::image::Image::load(std::filesystem::path(KORVANE_SOURCE_DIR) /
                                                      "resources/thumbnail.png");
    ASSERT_TRUE(shipped);
    ASSERT_EQ(shipped->width(), drawn->width());
    ASSERT_EQ(shipped->height(), drawn->height());
    ASSERT_EQ(shipped->layout(), drawn->layout());
    const auto& a = drawn->pixels();
    const auto& b = shipped->pixels();
    double total = 0;
    size_t far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        total += difference;
        if (difference > 40) ++far;
    }
    EXPECT_LT(total / double(a.size()), 1.0) << "mean difference per channel";
    EXPECT_LT(far, a.size() / 500) << "channels far off";
}
