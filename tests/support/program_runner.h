#pragma once
// ProgramRun: the built korvane program as a child process, for faults that only whole
// processes show: several processes opening one home at once, two productions in one home,
// a signal in the middle of one. The child gets the test's environment (KORVANE_HOME and
// all) plus the given changes, and nothing on standard input; its standard output and
// standard error are collected as they come, so a test can wait for a line of progress
// before it acts. No test waits on a clock for a child, only on its messages and its end.
// A wait gives up only when the child stands still: it wrote nothing and neither it nor any
// process it started used the processor for a whole stall limit, so a loaded machine that
// slows the child down does not fail the test, and a child that hangs does.
//
//   korvane::test::ProgramRun run({"produce", "--output", out.string()});
//   ASSERT_TRUE(run.waitForMessages("10%"));
//   run.signal(SIGINT);
//   EXPECT_EQ(run.wait(), 130) << run.messages();

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

// The program the build made (its path comes from the generated tests/support/programs.h).
std::filesystem::path korvaneProgram();

// A resources folder for a child: links to every shipped resource but the catalogue and
// the blob storage, whose folders are `catalogue` and `storage` (as the test writes them).
// Also writes `<home>/Config/settings.json` with the retargeting pause off, as in-process
// tests have it.
void prepareChildResources(const std::filesystem::path& home,
                           const std::filesystem::path& resources,
                           const std::filesystem::path& catalogue,
                           const std::filesystem::path& storage);

class ProgramRun {
  public:
    // Starts `korvane <arguments>`; a variable set to nullopt is removed from the child's
    // environment.
    using Environment = std::map<std::string, std::optional<std::string>>;
    // Or `<launcher...> korvane <arguments>`: a program found on PATH that runs the rest.
    explicit ProgramRun(const std::vector<std::string>& arguments,
                        const Environment& environment = {},
                        const std::vector<std::string>& launcher = {});
    ~ProgramRun();  // kills a child not yet waited for
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until standard error holds `text` (or the child ended, or stood still for
    // `stall`); true when it does.
    bool waitForMessages(const std::string& text,
                         std::chrono::seconds stall = std::chrono::seconds(60));
    void signal(int number) const;
    // Waits for the end (killing a child that stood still for `stall`): the exit status,
    // 128 + the signal that ended it, or -1.
    int wait(std::chrono::seconds stall = std::chrono::seconds(60));

    std::string output() const;    // standard output so far
    std::string messages() const;  // standard error so far

  private:
    void collect(int fd, std::string& into);
    // Waits until `done` holds (under mutex_) or the child stood still for `stall`.
    template <class Done>
    bool waitWhileChildAdvances(std::unique_lock<std::mutex>& lock, Done done,
                                std::chrono::seconds stall);

    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::string messages_;
    int openStreams_ = 0;
    std::vector<std::thread> readers_;
};

}  // namespace korvane::test
