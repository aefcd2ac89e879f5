// ctest-label: video
#include "platform/storage/stale_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/storage/files.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
namespace storage = platform::storage;

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcessId() {
    // Tests how names of staged files map back to the process that made them, and the clean-up
    // built on that. stagingOwner reads a process id out of a staged name. removeStaleStagedFiles
    // deletes the staged entries whose owner has ended, and removeOwnStagedFiles deletes the ones
    // carrying this process's id. endedProcessId gives an id for a process that is surely gone: it
    // forks a child that leaves at once with _exit, which skips the parent's exit handlers and
    // stdio flushing, and then reaps it with waitpid.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty list here.
    for (const auto& entry : storage::listFolder(folder).valueOr({}))
        names.push_back(entry.filename().string());
    return names;
}

}  // namespace

TEST(StaleFiles, TellsTheOwnerOfEveryKindOfStagedName) {
    struct Case {
        const char* name;
        std::optional<pid_t> owner;
    };
    // Each staged suffix (partial, staged, saving, tmp) and the extract- prefix yield the id in
    // the name; a plain name, a name with no numeric id, a name that is not hidden, or an id of 0
    // yields no owner.
    for (const auto& c : std::vector<Case>{
             {".scene.mp4.partial-4242-998877", 4242},
             {".video.mp4.staged-17-5", 17},
             {".dance.mp4.saving-99", 99},
             {".saving-321-Groove 2.mp4", 321},
             {".settings.json.tmp-8-77", 8},
             {"extract-555-a1B2c3", 555},
             {"scene.mp4", std::nullopt},
             {"extract-a1B2c3", std::nullopt},     // no process id to go by: kept
             {".saving-notes.txt", std::nullopt},  // not a process id
             {".saving-12x", std::nullopt},
             {"x.partial-12-3", std::nullopt},  // not hidden
             {".partial-0-1", std::nullopt},
         }) {
        EXPECT_EQ(storage::stagingOwner(c.name), c.owner) << c.name;
    }
}

TEST(StaleFiles, RemovesWhatEndedProcessesStagedAndKeepsTheRest) {
    korvane::test::TempHome home;
    const fs::path folder = home.root() / "records";
    // A folder named for an ended process, with a nested folder inside, counts as one stale entry
    // and goes away whole.
    ASSERT_TRUE(storage::createFolders(
        folder / ("extract-" + std::to_string(endedProcessId()) + "-Ab12Cd") / "nested"));
    const std::string ended = std::to_string(endedProcessId());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    // Three of these files name the ended process; the ones naming this process and its parent
    // stay because both are alive, and "scene.mp4" and ".lock" are not staged names.
    for (const std::string& name :
         {".scene.mp4.partial-" + ended + "-1", ".video.mp4.partial-" + self + "-2",
          ".out.mp4.saving-" + ended, ".saving-" + ended + "-Groove.mp4",
          ".out.mp4.staged-" + parent + "-3", std::string("scene.mp4"), std::string(".lock")}) {
        ASSERT_TRUE(storage::writeAtomically(folder / name, std::string_view("x")));
    }

    auto removed = storage::removeStaleStagedFiles(folder);
    ASSERT_TRUE(removed.ok());
    // 4 is the three files of the ended process plus the extract folder.
    EXPECT_EQ(*removed, 4u);
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{".lock", ".out.mp4.staged-" + parent + "-3",
                                        ".video.mp4.partial-" + self + "-2", "scene.mp4"}));

    // After a cancelled job the process clears its own.
    ASSERT_EQ(storage::removeOwnStagedFiles(folder).valueOr(0), 1u);
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{".lock", ".out.mp4.staged-" + parent + "-3", "scene.mp4"}));
    // A missing folder counts as nothing removed rather than an error; an error would show as 99.
    EXPECT_EQ(storage::removeStaleStagedFiles(home.root() / "missing").valueOr(99), 0u);
}
