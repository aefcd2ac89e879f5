// ctest-label: foundation
#include <gtest/gtest.h>

#include "app/core/config.h"
#include "app/core/settings.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/temp_home.h"

namespace korvane {
namespace {

using platform::storage::UserDefaults;
using test::TempHome;

// The cases run in order, and each write replaces the last one. Only the exact text "debug" turns
// the switch on; "Debug" does not. Each call reflects the current stored text.
TEST(Config, SwitchesFollowTheStoredTextOnEveryRead) {
    TempHome home;
    const auto& config = Config::shared();
    struct Case {
        std::optional<std::string> stored;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"debug", true},           {"prod", false},
        {"Debug", false},      {"notDeterminate", false},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            ASSERT_TRUE(UserDefaults::standard().set("quboApiBuildMode", *c.stored).ok());
        }
        EXPECT_EQ(config.quboDebugMode(), c.expected) << c.stored.value_or("(none)");
    }
    EXPECT_FALSE(config.firebaseDebugMode());
}

// A path is the root, the version "_v1_0_0", the type folder, and the name with the type's
// extension. After "firebaseBuildMode" is set to "debug", the root becomes "animations_debug" for
// storage and catalogue paths alike.
TEST(Config, RemotePathsFollowTheDebugSwitch) {
    TempHome home;
    EXPECT_EQ(storageFileReference(FileType::cover, "abc").fullPath(),
              "animations/_v1_0_0/cover/abc.png");
    EXPECT_EQ(storageFileReference(FileType::animation_password_zip, "abc").fullPath(),
              "animations/_v1_0_0/animation_password_zip/abc.zip");
    EXPECT_EQ(storageFileReference(FileType::sound, "abc").fullPath(),
              "animations/_v1_0_0/sound/abc.mp4");
    EXPECT_EQ(catalogueCollection("world").path(), "animations/versions/_v1_0_0/location/world");
    ASSERT_TRUE(UserDefaults::standard().set("firebaseBuildMode", "debug").ok());
    EXPECT_EQ(storageRootReference().fullPath(), "animations_debug/_v1_0_0");
    EXPECT_EQ(catalogueCollection("US").path(), "animations_debug/versions/_v1_0_0/location/US");
}

TEST(Config, ConstantsAndKeysFromSettings) {
    const auto& config = Config::shared();
    EXPECT_EQ(config.videoSize, (platform::Size{720, 1280}));
    EXPECT_EQ(config.askRateAfterNumberOfRecordedVideo, 4);
    EXPECT_EQ(config.firebaseBuildVersion, "_v1_0_0");
    // Only the lengths of the keys are checked, not their contents.
    EXPECT_EQ(config.keys.afDev.size(), 22u);
    EXPECT_EQ(config.keys.mixPanelDebug.size(), 32u);
    EXPECT_EQ(config.keys.mixPanelRelease.size(), 32u);
    EXPECT_EQ(config.ui.avatarScreenShootSize, (platform::Size{600, 1000}));
    EXPECT_EQ(config.ui.tagPaddingInsetS, (platform::EdgeInsets{3, 8, 3, 8}));
}

// Parsing is exact and case-sensitive, so "Cover" is rejected.
TEST(FileType, ParsesRawTextsExactly) {
    EXPECT_EQ(fileTypeFromString("animation_password_zip"), FileType::animation_password_zip);
    EXPECT_FALSE(fileTypeFromString("Cover").has_value());
    EXPECT_EQ(fileFormatOf(FileType::sound), FileFormat::mp4);
}

// The user file overrides appleId while the shipped developerKey remains. text() takes a JSON
// pointer, and an invalid pointer gives no value.
TEST(Settings, UserOverridesMergeOverTheShippedFile) {
    TempHome home;
    ASSERT_TRUE(platform::storage::createFolders(home.root() / "Config").ok());
    ASSERT_TRUE(
        platform::storage::writeAtomically(home.root() / "Config" / "settings.json",
                                           std::string(R"({"attribution": {"appleId": "42"}})"))
            .ok());
    // Reloaded after writing so shared() reflects the new file.
    Settings::reload();
    EXPECT_EQ(Settings::shared().text("/attribution/appleId"), "42");
    EXPECT_TRUE(Settings::shared().text("/attribution/developerKey").has_value());
    EXPECT_FALSE(Settings::shared().text("not a pointer").has_value());
    (void)platform::storage::removeItem(home.root() / "Config" / "settings.json");
    Settings::reload();
}

}  // namespace
}  // namespace korvane
