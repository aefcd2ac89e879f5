// ctest-label: foundation
#include "platform/storage/json_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "tests/support/temp_home.h"

namespace storage = platform::storage;
namespace fs = std::filesystem;
using korvane::test::TempHome;

namespace {

std::string nestedArrays(int depth) {
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(size_t(depth), '}');
}

// What may stand under a config file's name, made at `file`.
struct Standing {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* cause;  // part of the error's message
};

std::vector<Standing> hostileFiles() {
    return {
        {"objects nested 60,000 deep",
         [](const fs::path& file) {
             ASSERT_TRUE(storage::writeAtomically(file, R"({"x":)" + nestedObjects(60000) + "}"));
         },
         "nested deeper than 256 levels"},
        {"arrays nested 60,000 deep",
         [](const fs::path& file) {
             ASSERT_TRUE(storage::writeAtomically(file, R"({"x":)" + nestedArrays(60000) + "}"));
         },
         "nested deeper than 256 levels"},
        {"a pipe nobody writes to",
         [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "it is not a regular file"},
        {"a file of 17 MB",
         [](const fs::path& file) {
             ASSERT_TRUE(storage::writeAtomically(file, std::string("{}")));
             fs::resize_file(file, 17u * 1024 * 1024);  // sparse: no disk taken
         },
         "it is larger than 16 MB"},
        {"a list",
         [](const fs::path& file) {
             ASSERT_TRUE(storage::writeAtomically(file, std::string("[1, 2]")));
         },
         "it holds no JSON object"},
    };
}

}  // namespace

// Whatever stands under a config file's name, reading it ends at once with an error that says
// what is wrong, never a hang (a pipe, an endless device) nor a crash (a parser recursing).
TEST(JsonObjectFile, AnythingButASaneObjectIsAnErrorSayingWhy) {
    TempHome home;
    for (const auto& standing : hostileFiles()) {
        SCOPED_TRACE(standing.what);
        const auto file = home.root() / "settings.json";
        std::error_code ignored;
        fs::remove(file, ignored);
        standing.make(file);
        auto read = storage::readJsonObjectFile(file);
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.error().message.find(standing.cause), std::string::npos)
            << read.error().message;
        EXPECT_NE(read.error().code, ENOENT);
    }
}

TEST(JsonObjectFile, ReadsAnObjectFollowingALinkAndTellsAMissingFileApart) {
    TempHome home;
    const auto target = home.root() / "real.json";
    // Deep enough for any settings, with brackets in texts that do not count.
    const std::string text = R"({"a": "[[[[{{{{", "b": )" + nestedArrays(200) + "}";
    ASSERT_TRUE(storage::writeAtomically(target, text));
    const auto link = home.root() / "settings.json";
    fs::create_symlink(target, link);
    auto read = storage::readJsonObjectFile(link);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ((*read)["a"], "[[[[{{{{");

    auto missing = storage::readJsonObjectFile(home.root() / "none.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(storage::jsonNestingDepth(R"([{"]]]": [1]}])", 10), 3);
}

// The user defaults read through the same door: such a file starts them empty and is kept
// aside, and what is set afterwards is kept in a fresh file.
TEST(UserDefaults, AHostileFileStartsEmptyIsKeptAsideAndReplaced) {
    TempHome home;
    for (const auto& standing : hostileFiles()) {
        SCOPED_TRACE(standing.what);
        const auto file = home.root() / "defaults.json";
        auto aside = file;
        aside += ".corrupt";
        std::error_code ignored;
        fs::remove(file, ignored);
        fs::remove(aside, ignored);
        standing.make(file);
        storage::UserDefaults defaults(file);
        EXPECT_FALSE(defaults.contains("x"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        ASSERT_TRUE(defaults.set("kept", true).ok());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(storage::UserDefaults(file).boolean("kept"), true);
    }
}
