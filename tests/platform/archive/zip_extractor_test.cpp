// ctest-label: catalogue
#include "platform/archive/zip_extractor.h"

#include <gtest/gtest.h>

#include "platform/storage/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using korvane::test::writeZipFixture;
using korvane::test::ZipEncryption;
using korvane::test::ZipFixtureEntry;
using platform::archive::extractZip;

namespace {

constexpr const char* kPassword = "a test password, not the shipped one";

class ZipExtractorTest : public ::testing::Test {
  protected:
    fs::path archive() const { return home.root() / "archive.zip"; }
    fs::path target() const { return home.root() / "out"; }

    korvane::test::TempHome home;
};

std::string contentOf(const fs::path& file) {
    return platform::storage::readText(file).valueOr("<missing>");
}

}  // namespace

TEST_F(ZipExtractorTest, ExtractsNestedEntriesWithBothKindsOfPassword) {
    for (auto encryption :
         {ZipEncryption::none, ZipEncryption::traditional, ZipEncryption::aes256}) {
        SCOPED_TRACE(static_cast<int>(encryption));
        fs::remove_all(target());
        ASSERT_TRUE(writeZipFixture(archive(), korvane::test::animationArchiveEntries(), encryption,
                                    kPassword));
        platform::archive::ExtractOptions options;
        if (encryption != ZipEncryption::none) options.password = kPassword;
        auto extracted = extractZip(archive(), target(), options);
        ASSERT_TRUE(extracted) << extracted.error();
        EXPECT_EQ(contentOf(target() / "dance.fbx"), "FBX model bytes");
        EXPECT_EQ(contentOf(target() / "nested/deeper/dance.fbx"), "nested copy");
        EXPECT_EQ(contentOf(target() / "__MACOSX/._dance.fbx"), "resource fork");
        EXPECT_TRUE(fs::is_directory(target() / "textures"));
    }
}

TEST_F(ZipExtractorTest, WrongOrMissingPasswordFailsWithoutLeakingIt) {
    for (auto encryption : {ZipEncryption::traditional, ZipEncryption::aes256}) {
        SCOPED_TRACE(static_cast<int>(encryption));
        ASSERT_TRUE(writeZipFixture(archive(), {{"dance.fbx", "model"}}, encryption, kPassword));
        platform::archive::ExtractOptions wrong;
        wrong.password = "not it";
        auto failed = extractZip(archive(), target(), wrong);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().message.find("dance.fbx"), std::string::npos) << failed.error();
        EXPECT_EQ(failed.error().message.find("not it"), std::string::npos);
        EXPECT_FALSE(extractZip(archive(), target()));
    }
}

TEST_F(ZipExtractorTest, RefusesHostileArchivesBeforeWritingAnything) {
    using Kind = ZipFixtureEntry::Kind;
    const std::vector<std::pair<const char*, ZipFixtureEntry>> cases{
        {"climbs out", {"../escaped.txt", "x"}},
        {"climbs out later", {"inner/../../escaped.txt", "x"}},
        {"absolute", {"/tmp/escaped.txt", "x"}},
        {"backslash", {"..\\escaped.txt", "x"}},
        {"link", {"link.fbx", "/etc/passwd", Kind::link}},
    };
    for (const auto& [what, hostile] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(target());
        ASSERT_TRUE(writeZipFixture(archive(), {{"first.txt", "harmless"}, hostile}));
        auto refused = extractZip(archive(), target());
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("refused entry"), std::string::npos)
            << refused.error();
        EXPECT_FALSE(fs::exists(target() / "first.txt"));
        EXPECT_FALSE(fs::exists(home.root() / "escaped.txt"));
    }
}

TEST_F(ZipExtractorTest, NeverWritesThroughALinkAlreadyInTheTarget) {
    fs::create_directories(target());
    fs::create_directories(home.root() / "elsewhere");
    fs::create_symlink(home.root() / "elsewhere", target() / "textures");
    ASSERT_TRUE(writeZipFixture(archive(), {{"textures/skin.png", "x"}}));
    EXPECT_FALSE(extractZip(archive(), target()));
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere/skin.png"));
}

TEST_F(ZipExtractorTest, OverwriteReplacesAndItsAbsenceRefuses) {
    fs::create_directories(target());
    ASSERT_TRUE(platform::storage::writeAtomically(target() / "dance.fbx", std::string("old")));
    ASSERT_TRUE(writeZipFixture(archive(), {{"dance.fbx", "new"}}));
    platform::archive::ExtractOptions keep;
    keep.overwrite = false;
    EXPECT_FALSE(extractZip(archive(), target(), keep));
    EXPECT_EQ(contentOf(target() / "dance.fbx"), "old");
    ASSERT_TRUE(extractZip(archive(), target()));
    EXPECT_EQ(contentOf(target() / "dance.fbx"), "new");
}

TEST_F(ZipExtractorTest, DamagedOrMissingArchiveFails) {
    EXPECT_FALSE(extractZip(archive(), target()));
    ASSERT_TRUE(platform::storage::writeAtomically(archive(), std::string("PK not a zip at all")));
    auto damaged = extractZip(archive(), target());
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().message.find("archive.zip"), std::string::npos);
}
