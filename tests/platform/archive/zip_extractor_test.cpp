// ctest-label: catalogue
#include "platform/archive/zip_extractor.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/storage/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/zip_fixture.h"

namespace fs = std::filesystem;
using korvane::test::writeZipFixture;
using korvane::test::ZipEncryption;
using korvane::test::ZipFixtureEntry;
using platform::archive::extractZip;

namespace {

// Tests extracting a zip archive into a target folder. The cases cover plain and
// password-protected archives, wrong passwords, entry names or links that would leave the target,
// a link already in the target, overwriting, damaged files, and size caps against decompression
// bombs and entries that lie about their size. Each test builds its archive with a fixture writer
// in a temporary home, calls extractZip with ExtractOptions, and checks both the error text and
// what ended up on disk. The password constant only encrypts and decrypts these fixtures.
constexpr const char* kPassword = "a test password, not the shipped one";

class ZipExtractorTest : public ::testing::Test {
  protected:
    fs::path archive() const { return home.root() / "archive.zip"; }
    fs::path target() const { return home.root() / "out"; }

    korvane::test::TempHome home;
};

std::string contentOf(const fs::path& file) {
    // A missing or unreadable file reads as "<missing>", so an absent entry shows up as a mismatch
    // rather than an error.
    return platform::storage::readText(file).valueOr("<missing>");
}

}  // namespace

TEST_F(ZipExtractorTest, ExtractsNestedEntriesWithBothKindsOfPassword) {
    for (auto encryption :
         {ZipEncryption::none, ZipEncryption::traditional, ZipEncryption::aes256}) {
        SCOPED_TRACE(static_cast<int>(encryption));
        // The target is cleared each round so that files from a previous encryption mode cannot
        // satisfy this round's checks.
        fs::remove_all(target());
        ASSERT_TRUE(writeZipFixture(archive(), korvane::test::animationArchiveEntries(), encryption,
                                    kPassword));
        platform::archive::ExtractOptions options;
        // Unencrypted archives are extracted without a password; the other two modes need the
        // password they were written with.
        if (encryption != ZipEncryption::none) options.password = kPassword;
        auto extracted = extractZip(archive(), target(), options);
        ASSERT_TRUE(extracted) << extracted.error();
        EXPECT_EQ(contentOf(target() / "dance.fbx"), "FBX model bytes");
        EXPECT_EQ(contentOf(target() / "nested/deeper/dance.fbx"), "nested copy");
        EXPECT_EQ(contentOf(target() / "__MACOSX/._dance.fbx"), "resource fork");
        // The fixture's directory entries must become real directories even when no file lies
        // inside them.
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
        // The error must name the failing entry but must not echo the password that was supplied.
        EXPECT_NE(failed.error().message.find("dance.fbx"), std::string::npos) << failed.error();
        EXPECT_EQ(failed.error().message.find("not it"), std::string::npos);
        // Default options carry no password, so an encrypted archive fails with them as well.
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
        // The harmless entry comes first, so finding it absent afterwards shows that every entry
        // is checked before any is written.
        ASSERT_TRUE(writeZipFixture(archive(), {{"first.txt", "harmless"}, hostile}));
        auto refused = extractZip(archive(), target());
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("refused entry"), std::string::npos)
            << refused.error();
        EXPECT_FALSE(fs::exists(target() / "first.txt"));
        // An escaping name would land in the temporary home, one level above the target.
        EXPECT_FALSE(fs::exists(home.root() / "escaped.txt"));
    }
}

TEST_F(ZipExtractorTest, NeverWritesThroughALinkAlreadyInTheTarget) {
    fs::create_directories(target());
    fs::create_directories(home.root() / "elsewhere");
    // The target already holds a link named textures that points outside it, so an entry under
    // textures would write through that link.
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
    // With overwrite off, an existing file makes the extraction fail and "old" stays; the default
    // options, used next, overwrite it.
    EXPECT_FALSE(extractZip(archive(), target(), keep));
    EXPECT_EQ(contentOf(target() / "dance.fbx"), "old");
    ASSERT_TRUE(extractZip(archive(), target()));
    EXPECT_EQ(contentOf(target() / "dance.fbx"), "new");
}

TEST_F(ZipExtractorTest, DamagedOrMissingArchiveFails) {
    // No file exists at the archive path yet, so this first call fails on a missing archive.
    EXPECT_FALSE(extractZip(archive(), target()));
    ASSERT_TRUE(platform::storage::writeAtomically(archive(), std::string("PK not a zip at all")));
    auto damaged = extractZip(archive(), target());
    ASSERT_FALSE(damaged);
    // The error message includes the archive's file name.
    EXPECT_NE(damaged.error().message.find("archive.zip"), std::string::npos);
}

// Sets every "uncompressed size" field of a one-entry archive (local header and central
// directory) to `size`, as a hostile archive that lies about its entry would.
void declareUncompressedSize(const fs::path& file, uint32_t size) {
    auto bytes = platform::storage::readBytes(file);
    ASSERT_TRUE(bytes.ok());
    // Writes size in little-endian order, least significant byte first: 1000 becomes 0xE8, 0x03,
    // 0, 0.
    auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<unsigned char>(size >> (8 * i));
    };
    // Scans every offset for a record signature. PK followed by 3, 4 starts a local file header,
    // whose uncompressed size sits 22 bytes in; PK followed by 1, 2 starts a central-directory
    // record, where the size sits 24 bytes in.
    for (size_t i = 0; i + 4 <= bytes->size(); ++i) {
        if ((*bytes)[i] != 'P' || (*bytes)[i + 1] != 'K') continue;
        if ((*bytes)[i + 2] == 3 && (*bytes)[i + 3] == 4) put(i + 22);
        if ((*bytes)[i + 2] == 1 && (*bytes)[i + 3] == 2) put(i + 24);
    }
    ASSERT_TRUE(platform::storage::writeAtomically(file, *bytes));
}

uint64_t bytesBelow(const fs::path& folder) {
    uint64_t total = 0;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder end the walk and count as 0
    // bytes instead of throwing.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) total += it->file_size();
    return total;
}

TEST_F(ZipExtractorTest, ExtractionNeverWritesPastItsCap) {
    // 4 << 20 is 4,194,304 zero bytes.
    const std::string zeros(4 << 20, '\0');  // compresses about a thousandfold
    struct Case {
        const char* name;
        std::vector<ZipFixtureEntry> entries;
        platform::archive::ExtractOptions options;
        std::optional<uint32_t> declaredSize;  // a lie written into the archive
        const char* refusedEntry;
    };
    platform::archive::ExtractOptions tight;
    // tight allows 100,000 bytes in total. Two 60,000-byte entries exceed it at the second one,
    // 120,000 in all, so b.bin is refused while a.bin fits.
    tight.maxExpansion = 1000000;
    tight.maxTotalBytes = 100000;
    const std::vector<Case> cases = {
        // 64 times a few kilobytes is far below four megabytes: refused before writing.
        {"bomb", {{"big.bin", zeros}}, {}, std::nullopt, "big.bin"},
        {"fixed ceiling",
         {{"a.bin", std::string(60000, 'a')}, {"b.bin", std::string(60000, 'b')}},
         tight,
         std::nullopt,
         "b.bin"},
        {"lying entry", {{"big.bin", zeros}}, tight, 1000u, "big.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::storage::removeItem(target()));
        ASSERT_TRUE(writeZipFixture(archive(), c.entries, ZipEncryption::aes256, kPassword));
        // In the lying case, the archive claims 1000 bytes for an entry that inflates to about
        // four megabytes, so the cap must hold while the entry is being written.
        if (c.declaredSize) declareUncompressedSize(archive(), *c.declaredSize);
        auto options = c.options;
        options.password = kPassword;
        auto extracted = extractZip(archive(), target(), options);
        ASSERT_FALSE(extracted);
        // rfind from position 0 matches only at the start, so the message must begin with the
        // refused entry's name.
        EXPECT_EQ(extracted.error().message.rfind(c.refusedEntry, 0), 0u)
            << extracted.error().message;
        // The limit comes from the archive's size and the options, and nothing on disk may go over
        // it, even after a refusal.
        const auto limit = platform::archive::extractionLimit(fs::file_size(archive()), options);
        EXPECT_LE(bytesBelow(target()), limit);
        // A refused entry leaves no partial file behind.
        EXPECT_FALSE(fs::exists(target() / c.refusedEntry));
    }
    // What fits is written whole.
    ASSERT_TRUE(platform::storage::removeItem(target()));
    ASSERT_TRUE(writeZipFixture(archive(), {{"a.bin", std::string(60000, 'a')}}));
    // 60,000 bytes is under tight's 100,000-byte total, so the entry is written at full size.
    ASSERT_TRUE(extractZip(archive(), target(), tight));
    EXPECT_EQ(fs::file_size(target() / "a.bin"), 60000u);
}
