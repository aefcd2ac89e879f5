// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/palette.h"
#include "app/ui/circle_progress.h"
#include "platform/image/image.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/shape_view.h"

using namespace korvane;
using namespace platform::ui;
using platform::Color;

// percentText truncates rather than rounds, so 0.999 gives "99%". NaN and both infinities all give
// "0%".
TEST(CircleProgressTest, PercentText) {
    struct Case {
        double rate;
        const char* text;
    };
    const Case cases[] = {
        {0, "0%"},
        {0.5, "50%"},
        {0.999, "99%"},
        {1, "100%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {std::numeric_limits<double>::infinity(), "0%"},
        {-std::numeric_limits<double>::infinity(), "0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(CircleProgress::percentText(c.rate), c.text) << c.rate;
    // A new ring already shows "0%" before any rate is set.
    CircleProgress ring({0, 0, 48, 48});
    EXPECT_EQ(ring.label()->text(), std::optional<std::string>("0%"));
    // A NaN rate shows "0%" in the label and also leaves the stroke end at 0.
    ring.setProgressRate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(ring.label()->text(), std::optional<std::string>("0%"));
    EXPECT_EQ(ring.strokeLayer()->strokeEnd(), 0);
}

// A single setLineWidth call must reach both the progress stroke and the background track.
TEST(CircleProgressTest, LineWidthAppliesToBothRings) {
    CircleProgress ring({0, 0, 48, 48});
    ring.setLineWidth(6);
    EXPECT_EQ(ring.strokeLayer()->lineWidth(), 6);
    EXPECT_EQ(ring.backgroundStrokeLayer()->lineWidth(), 6);
}

// A ring at 50 % drawn headless: the right half (12 to 6 o'clock, clockwise) is "primary",
// the left half shows only the track.
TEST(CircleProgressTest, HalfRingPixelProbe) {
    HeadlessSurface surface;
    // With this frame, the centre is (195, 400) and the radius is 100. The probe points below
    // depend on these numbers.
    auto ring = std::make_shared<CircleProgress>(platform::Rect{95, 300, 200, 200});
    ring->setLineWidth(12);
    ring->setProgressRate(0.5);
    surface.window().addSubview(ring);
    // tick runs before render so that the rate and line width set above are applied to the layers.
    surface.tick();
    surface.render();
    // When this environment variable is set, the rendered picture is saved for inspection. The
    // write result is ignored, so a failed write does not fail the test.
    const char* out = std::getenv("KORVANE_UI_PNG_DIR");
    if (out) (void)surface.writePNG(std::filesystem::path(out) / "circle_progress_50.png");
    // Compares red, green and blue within 0.05 and ignores alpha.
    auto near = [](Color a, Color b) {
        return std::abs(a.red - b.red) < 0.05 && std::abs(a.green - b.green) < 0.05 &&
               std::abs(a.blue - b.blue) < 0.05;
    };
    Color primary = Palette::primary();
    Color track{0.32f, 0.32f, 0.32f, 1};  // white at 0.32 over the black window
    // Centre (195, 400), radius 100.
    EXPECT_TRUE(near(surface.pixelAt({295, 400}), primary));    // 3 o'clock
    // 300.5 is half a pixel inside the ring's top edge at 12 o'clock, where the drawn half begins.
    EXPECT_TRUE(near(surface.pixelAt({195, 300.5}), primary));  // 12 o'clock, past the cap
    EXPECT_TRUE(near(surface.pixelAt({95.5, 400}), track));     // 9 o'clock
    // Offset (−71, −71) from the centre is about 100.4 points away, on the ring in the upper-left
    // quadrant, which is not drawn at 50 %.
    EXPECT_TRUE(near(surface.pixelAt({124, 329}), track));      // half past 10
    // Offset (+71, +71) lies on the ring in the lower right, inside the drawn half.
    EXPECT_TRUE(near(surface.pixelAt({266, 471}), primary));    // half past 4
    // The centre may show the label's text or the background, so either result passes.
    EXPECT_TRUE(near(surface.pixelAt({195, 400}), Color::black()) ||
                surface.pixelAt({195, 400}).red > 0.5);  // the label's text or the background
    EXPECT_EQ(ring->label()->text(), std::optional<std::string>("50%"));
}
