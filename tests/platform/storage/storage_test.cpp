// ctest-label: foundation
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include "file_size_limit.h"
#include "platform/base/user_home.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_home.h"

namespace storage = platform::storage;
using korvane::test::TempHome;

// Tests the storage layer: where the app's folders resolve, how path segments are vetted, how
// files are written and moved, and how UserDefaults keeps typed values in a file. Most tests
// create a TempHome and check paths and file contents against its root(). The folder tests also
// drive HOME, KORVANE_HOME and the XDG variables through ScopedEnvironment to see which home wins.
// The file tests check that a write either replaces a file whole or leaves it as it was, with no
// leftover temporaries. The UserDefaults tests reread the file through a new instance, so they
// prove what reached disk.
TEST(AppFolders, EverythingLivesUnderKorvaneHome) {
    TempHome home;
    const auto& folders = storage::AppFolders::current();
    for (const auto& folder :
         {folders.documents, folders.caches, folders.config, folders.data, folders.videos}) {
        // rfind with position 0 returns 0 only when the folder's path starts with the home root.
        EXPECT_EQ(folder.string().rfind(home.root().string(), 0), 0u) << folder;
    }
    // resources is left out of the loop above; here it only has to contain settings.json.
    EXPECT_TRUE(storage::fileExists(folders.resources / "settings.json"));
}

namespace {

// The home folder of this user's entry in the password database; none without one.
std::optional<std::filesystem::path> passwordDatabaseHome() {
    // getpwuid_r writes the entry's strings into this 64 KiB buffer; a failed call, no entry or a
    // null pw_dir gives no home.
    std::vector<char> buffer(1 << 16);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

// Without KORVANE_HOME the folders are the user's own: a HOME that is unset, empty or not an
// absolute path gives way to the user's entry in the password database, never to a folder
// that every user shares.
TEST(AppFolders, WithoutAUsableHomeVariableTheUsersEntryInThePasswordDatabaseGivesTheHome) {
    const auto entry = passwordDatabaseHome();
    // Without an absolute home in the password database the expected value is unknown, so the test
    // is skipped rather than failed.
    if (!entry || !entry->is_absolute()) GTEST_SKIP() << "this user has no password entry";
    // KORVANE_HOME and the XDG folders are unset so every folder derives from the home;
    // XDG_VIDEOS_DIR is set so videos does not depend on it.
    korvane::test::ScopedEnvironment root("KORVANE_HOME", std::nullopt);
    korvane::test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    korvane::test::ScopedEnvironment cache("XDG_CACHE_HOME", std::nullopt);
    korvane::test::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    korvane::test::ScopedEnvironment videos("XDG_VIDEOS_DIR", "/srv/videos");
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, *entry},
        {"empty", "", *entry},
        {"relative", "relative/home", *entry},
        {"absolute", "/home/someone", "/home/someone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in an optional so each case's HOME is set or unset inside the loop and put back
        // when the iteration ends.
        std::optional<korvane::test::ScopedEnvironment> home;
        if (c.home) {
            home.emplace("HOME", *c.home);
        } else {
            home.emplace("HOME", std::nullopt);
        }
        auto found = platform::userHome();
        ASSERT_TRUE(found.ok()) << found.error().message;
        EXPECT_EQ(*found, c.expected);
        auto folders = storage::AppFolders::resolve();
        ASSERT_TRUE(folders.ok()) << folders.error().message;
        EXPECT_EQ(folders->documents, c.expected / ".local/share/korvane/Documents");
        EXPECT_EQ(folders->data, c.expected / ".local/share/korvane");
        EXPECT_EQ(folders->caches, c.expected / ".cache/korvane");
        EXPECT_EQ(folders->config, c.expected / ".config/korvane");
        // Videos follows XDG_VIDEOS_DIR plus "Korvane" in every case, whatever HOME is.
        EXPECT_EQ(folders->videos, std::filesystem::path("/srv/videos/Korvane"));
    }
}

TEST(Files, SafePathSegments) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"abc", true},     {"abc_v3.mp4", true},
        {".hidden", true}, {"", false},
        {".", false},      {"..", false},
        {"a/b", false},    {"/etc", false},
        {"..\\x", false},  {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(storage::isSafePathSegment(c.name), c.safe) << c.name;
    auto refused = storage::checkSafePathSegment("../x", "document id");
    ASSERT_FALSE(refused.ok());
    // The refusal's message names the label the caller passed in.
    EXPECT_NE(refused.error().message.find("document id"), std::string::npos);
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
    TempHome home;
    auto file = home.root() / "note.txt";
    // The first version is longer, so a write that did not truncate would leave its tail after
    // "second".
    ASSERT_TRUE(storage::writeAtomically(file, std::string("first version, longer")).ok());
    ASSERT_TRUE(storage::writeAtomically(file, std::string("second")).ok());
    EXPECT_EQ(storage::readText(file).value(), "second");
    auto entries = storage::listFolder(home.root()).value();
    // One entry: the write left no temporary file behind.
    EXPECT_EQ(entries.size(), 1u);
}

TEST(Files, WriteThatFailsHalfWayKeepsTheOldContent) {
    TempHome home;
    auto file = home.root() / "data.json";
    ASSERT_TRUE(storage::writeAtomically(file, std::string("kept")).ok());
    // A file-size limit makes the next write stop part-way, as a full disk would.
    auto status = storage::test::underFileSizeLimit(
        8, [&] { return storage::writeAtomically(file, std::string(64, 'x')); });
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(storage::readText(file).value(), "kept");
    EXPECT_EQ(storage::listFolder(home.root()).value().size(), 1u)
        << "the partial temporary is removed";
}

TEST(Files, WriteIntoAMissingFolderFailsAsAValue) {
    TempHome home;
    auto status = storage::writeAtomically(home.root() / "missing" / "x.txt", std::string("x"));
    ASSERT_FALSE(status.ok());
    // A missing folder comes back as a failed status in the "file" domain rather than as a crash
    // or an exception.
    EXPECT_EQ(status.error().domain, "file");
}

TEST(Files, MoveReplacesFilesAndFolders) {
    TempHome home;
    auto source = home.root() / "source";
    auto target = home.root() / "target";
    ASSERT_TRUE(storage::createFolders(source / "inner").ok());
    ASSERT_TRUE(storage::writeAtomically(source / "inner" / "a.txt", std::string("new")).ok());
    ASSERT_TRUE(storage::createFolders(target).ok());
    ASSERT_TRUE(storage::writeAtomically(target / "old.txt", std::string("old")).ok());
    // The target folder is replaced, not merged: old.txt is gone and only the source's content
    // remains.
    ASSERT_TRUE(storage::moveReplacing(source, target).ok());
    EXPECT_FALSE(storage::folderExists(source));
    EXPECT_EQ(storage::readText(target / "inner" / "a.txt").value(), "new");
    EXPECT_FALSE(storage::fileExists(target / "old.txt"));
    // The source no longer exists after the first move, so a second move fails.
    EXPECT_FALSE(storage::moveReplacing(source, target).ok());
}

TEST(UserDefaults, TypedValuesSurviveARestartAndMissingStaysMissing) {
    TempHome home;
    {
        auto& defaults = storage::UserDefaults::standard();
        ASSERT_TRUE(defaults.set("flag", true).ok());
        ASSERT_TRUE(defaults.set("name", "Korvane").ok());
        ASSERT_TRUE(defaults.set("count", int64_t{42}).ok());
        ASSERT_TRUE(defaults.set("ratio", 3.0).ok());
        ASSERT_TRUE(defaults.set("blob", storage::UserDefaults::Data{0, 1, 255}).ok());
        ASSERT_TRUE(defaults.set("table", storage::UserDefaults::Table{{"test", "active"}}).ok());
    }
    storage::UserDefaults::resetStandard();  // a new process reads the file again
    auto& reread = storage::UserDefaults::standard();
    EXPECT_EQ(reread.boolean("flag"), true);
    EXPECT_EQ(reread.text("name"), "Korvane");
    EXPECT_EQ(reread.integer("count"), 42);
    EXPECT_EQ(reread.number("ratio"), 3.0);
    // 3.0 was stored as a double, so it does not read as an integer even though it is whole.
    EXPECT_FALSE(reread.integer("ratio").has_value()) << "a double stays a double";
    EXPECT_EQ(reread.data("blob"), (storage::UserDefaults::Data{0, 1, 255}));
    EXPECT_EQ(reread.table("table"), (storage::UserDefaults::Table{{"test", "active"}}));
    EXPECT_FALSE(reread.text("blob").has_value()) << "data never reads as text";
    EXPECT_FALSE(reread.boolean("missing").has_value());
    // boolValue gives false for a missing key where boolean gives no value.
    EXPECT_FALSE(reread.boolValue("missing"));
    EXPECT_FALSE(reread.text("flag").has_value()) << "a value of another type is missing";
    ASSERT_TRUE(reread.remove("flag").ok());
    EXPECT_FALSE(reread.contains("flag"));
}

TEST(UserDefaults, CorruptFileStartsEmptyAndIsKeptAside) {
    TempHome home;
    auto file = home.root() / "defaults.json";
    ASSERT_TRUE(storage::writeAtomically(file, std::string("{not json")).ok());
    // The file holds text that is not JSON, so the instance starts with no keys.
    storage::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.contains("anything"));
    auto aside = file;
    aside += ".corrupt";
    // The unreadable file is set aside under its own name with ".corrupt" added.
    EXPECT_TRUE(storage::fileExists(aside));
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TempHome home;
    storage::UserDefaults defaults(home.root() / "defaults.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Four threads each set 25 keys "k<t>_<i>" on one shared instance, 100 keys in all; a
        // failed ASSERT only leaves that thread's lambda.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                ASSERT_TRUE(
                    defaults.set("k" + std::to_string(t) + "_" + std::to_string(i), int64_t{i})
                        .ok());
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // A fresh instance reads the file, so every one of the 100 values must have reached disk and
    // none overwritten another.
    storage::UserDefaults reread(home.root() / "defaults.json");
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.integer("k" + std::to_string(t) + "_" + std::to_string(i)), i);
    }
}
