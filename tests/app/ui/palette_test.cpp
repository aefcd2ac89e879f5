// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/named_colors.h"
#include "app/core/palette.h"
#include "korvane_build_info.h"
#include "platform/ui/draw/gfx/color_catalog.h"

using namespace korvane;

// The palette's colours are the shipped resource file's, not a copy in the code.
TEST(PaletteTest, ColoursComeFromTheShippedResourceFile) {
    // The catalogue is read from the resources folder in the source tree. Each palette entry is
    // thus compared with the shipped file rather than with a constant in the test.
    auto shipped = platform::ui::ColorCatalog::load(std::filesystem::path(KORVANE_SOURCE_DIR) /
                                                    "resources/Colors.json");
    ASSERT_TRUE(shipped.ok());
    struct Case {
        const char* name;
        // Each case pairs a catalogue name with the Palette accessor that must return that name's
        // colour. Both the accessor and the namedColor lookup are checked against the file.
        const platform::Color& (*palette)();
    };
    const Case cases[] = {
        {"primary", &Palette::primary}, {"secondary", &Palette::secondary},
        {"black", &Palette::black},     {"green", &Palette::green},
        {"hole", &Palette::hole},       {"blue", &Palette::blue},
        {"yellow", &Palette::yellow},   {"gray", &Palette::gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(hasNamedColor(c.name));
        EXPECT_EQ(c.palette(), shipped->color(c.name));
        EXPECT_EQ(namedColor(c.name), shipped->color(c.name));
    }
    // opaqueBlack is checked against a literal, fully opaque black.
    EXPECT_EQ(Palette::opaqueBlack(), (platform::Color{0, 0, 0, 1}));
    EXPECT_FALSE(hasNamedColor("purple"));
}

TEST(PaletteDeathTest, AMissingColourStopsTheProcessNamingIt) {
    // EXPECT_DEATH runs the lookup in a child process and requires it to die with output matching
    // the message.
    EXPECT_DEATH(namedColor("purple"), "Missing named colour: purple");
}
