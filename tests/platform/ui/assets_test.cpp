// ctest-label: ui
#include <gtest/gtest.h>

#include "korvane_build_info.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "korvane_build_info.h"
#include "platform/image/image.h"
#include "platform/storage/app_folders.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/gfx/color_catalog.h"
#include "platform/ui/draw/gfx/image_catalog.h"
#include "platform/ui/draw/text/text_case.h"
#include "tests/support/scoped_environment.h"

using namespace platform;
using namespace platform::ui;

namespace {

// The shipped resources in the source tree, read directly by these tests whatever
// KORVANE_RESOURCES says.
const std::filesystem::path resources = std::filesystem::path(KORVANE_SOURCE_DIR) / "resources";

}  // namespace

// parseHex takes '#' plus six hex digits (alpha 1) or eight (last pair is alpha), in either case.
// Five digits, a missing '#', non-hex digits and empty text all give nullopt.
TEST(ColorCatalog, ReadsHexColoursAndStopsOnAMissingName) {
    struct Case {
        const char* text;
        std::optional<Color> expected;
    };
    const std::vector<Case> cases = {
        {"#FF0000", Color{1, 0, 0, 1}}, {"#00ff0080", Color::fromRGBA8(0, 255, 0, 128)},
        {"#12345", std::nullopt},       {"123456", std::nullopt},
        {"#GG0000", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorCatalog::parseHex(c.text), c.expected) << c.text;

    auto shipped = ColorCatalog::load(resources / "Colors.json");
    ASSERT_TRUE(shipped.ok()) << shipped.error().message;
    for (const char* name :
         {"primary", "secondary", "black", "green", "hole", "blue", "yellow", "gray"})
        EXPECT_TRUE(shipped->find(name)) << name;
    EXPECT_FALSE(shipped->find("purple"));
    // find reports a missing name as absent, whereas color() ends the process with a message that
    // names the colour.
    EXPECT_DEATH(shipped->color("purple"), "Missing named colour: purple");

    auto folder = std::filesystem::temp_directory_path() / "korvane-ui-colors";
    std::filesystem::create_directories(folder);
    // A number instead of a hex string should make the whole file fail, and so should a missing
    // file.
    std::ofstream(folder / "bad.json") << R"({"primary": 12})";
    EXPECT_FALSE(ColorCatalog::load(folder / "bad.json").ok());
    EXPECT_FALSE(ColorCatalog::load(folder / "missing.json").ok());
    std::filesystem::remove_all(folder);
}

// Every .svg in the images folder must be found by its file stem, be 24×24 and draw as a template.
TEST(ImageCatalog, EveryShippedIconDrawsAndLookupsFailAsAsked) {
    ImageCatalog catalog(resources / "images");
    size_t icons = 0;
    for (const auto& entry : std::filesystem::directory_iterator(resources / "images")) {
        if (entry.path().extension() != ".svg") continue;
        ++icons;
        std::string name = entry.path().stem().string();
        auto icon = catalog.find(name);
        ASSERT_TRUE(icon) << name;
        EXPECT_EQ(icon->size(), (Size{24, 24})) << name;
        EXPECT_TRUE(icon->drawsAsTemplate()) << name;
        // Something opaque is drawn at 2×.
        auto bitmap = icon->rasterize(2);
        int opaque = 0;
        // Every fourth byte from index 3 is the alpha byte of a four-byte pixel. More than 40
        // pixels above 128 counts as something drawn.
        for (size_t i = 3; i < bitmap.pixels().size(); i += 4) opaque += bitmap.pixels()[i] > 128;
        EXPECT_GT(opaque, 40) << name;
    }
    // The kit's 24-point icons; the capture steps' example pictures are renders (PNG).
    EXPECT_GE(icons, 31u);
    for (const char* name : {"picBodyFront", "picBodyBack", "picFaceFront", "picFaceProfile"})
        EXPECT_TRUE(catalog.find(name)) << name;
    for (const char* name :
         {"picClear", "picShot", "picFlip", "picTimerOff", "picTimer5s", "picTimer10s",
          "picFlashOn", "picFlashOff", "picFlashAuto", "picTrash", "picAddAvatar",
          "picTabCatalogNormal", "picTabCatalogActive", "picTabAvatarsNormal",
          "picTabAvatarsActive", "picTabSettingsNormal", "picTabSettingsActive"})
        EXPECT_TRUE(catalog.find(name)) << name;

    // Names are one path segment.
    for (const char* name : {"", "..", "../settings", "images/picClear", "nothing"})
        EXPECT_FALSE(catalog.find(name)) << name;
    // Unlike find, image() ends the process on an unknown name.
    EXPECT_DEATH(catalog.image("nothing"), "Missing named image: nothing");
}

TEST(Texts, UnicodeCase) {
    struct Case {
        const char* text;
        const char* upper;
    };
    // "ß" grows into "SS". The curly apostrophe, the no-break space and the emoji pass through
    // unchanged; bytes that are not UTF-8 come back as given.
    for (Case c : {Case{"straße", "STRASSE"}, Case{"café’s", "CAFÉ’S"},
                   Case{"a\u00a0b", "A\u00a0B"}, Case{"👋 hi", "👋 HI"}})
        EXPECT_EQ(uppercased(c.text), c.upper);
    EXPECT_EQ(lowercased("ÉCOLE"), "école");
    EXPECT_EQ(uppercased("\xff\xfe"), "\xff\xfe");  // not UTF-8: left alone
}

// The catalogues a process loads on first use follow the resources folder: a test that points
// KORVANE_RESOURCES at a folder of its own (and removes it afterwards) leaves no stale
// catalogue behind for the next test of the same process. An installed catalogue stays.
TEST(Catalogues, AreLoadedAgainWhenTheResourcesFolderMoves) {
    const auto own = std::filesystem::temp_directory_path() /
                     ("korvane-ui-resources-" + std::to_string(::getpid()));
    std::filesystem::create_directories(own / "images");
    std::filesystem::copy_file(resources / "images/picClear.svg", own / "images/picOnlyHere.svg");
    // own holds one image under a name found only here and a Colors.json that defines only
    // "primary".
    std::ofstream(own / "Colors.json") << R"({"primary": "#123456"})";
    // The shipped primary is read before the folder moves, so the check after moving back needs no
    // hard-coded colour.
    const Color shippedPrimary = ColorCatalog::load(resources / "Colors.json")->color("primary");
    {
        korvane::test::ScopedEnvironment moved{"KORVANE_RESOURCES", own.string()};
        storage::AppFolders::reset();
        // While the folder is moved, lookups see only own's files: picOnlyHere is found, the
        // shipped picInstagram is not, and primary comes from own.
        EXPECT_TRUE(findNamedImage("picOnlyHere"));
        EXPECT_FALSE(findNamedImage("picInstagram"));
        EXPECT_EQ(namedColor("primary"), Color::fromRGBA8(0x12, 0x34, 0x56));
    }
    std::filesystem::remove_all(own);
    storage::AppFolders::reset();
    EXPECT_TRUE(findNamedImage("picInstagram"));
    EXPECT_FALSE(findNamedImage("picOnlyHere"));
    EXPECT_EQ(namedColor("primary"), shippedPrimary);

    // One installed by the program stays wherever the folder goes, until another replaces it.
    installImageCatalog(std::make_shared<ImageCatalog>(resources / "images"));
    {
        korvane::test::ScopedEnvironment moved{"KORVANE_RESOURCES", (own / "gone").string()};
        storage::AppFolders::reset();
        EXPECT_TRUE(findNamedImage("picInstagram"));
        // Clearing the installed catalogue falls back to the folder, which is own/gone and does
        // not exist, so the shipped icon is no longer found.
        installImageCatalog(nullptr);  // back to loading from the folder in use: none here
        EXPECT_FALSE(findNamedImage("picInstagram"));
    }
    // Once the variable is restored and AppFolders is reset, the shipped images are found again.
    storage::AppFolders::reset();
    EXPECT_TRUE(findNamedImage("picInstagram"));
}
