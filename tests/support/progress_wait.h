#pragma once
// waitWhileAdvancing: a wait that guards against a hang without a deadline a busy machine can
// reach. It waits for `done` for as long as the work behind it moves, and gives up only once
// the work has stood still for a whole stall limit: `progress` (a count of frames, the bytes
// written, anything that changes while the work goes on) returned the same value all that
// time. A loaded machine slows every step down but does not stop them, so the wait holds
// however long the work takes; a hang ends it one stall limit after the last step.
//
//   const bool stopped = korvane::test::waitWhileAdvancing(
//       [&] { return done.load(); }, [&] { return storage.encoded(); });
//   EXPECT_TRUE(stopped) << "the encoder stopped";
//
// Work that is a single short step has nothing to count: give no progress, and the stall
// limit is the time that step may take.
//
// Threads: waits on the calling thread, polling `done` and `progress` there (every few
// milliseconds); they must be safe to call from it while the work runs elsewhere.
//
// The standard library and the POSIX clocks only: the recorder's host programs, which link
// nothing but the recorder's library, use it too.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace korvane::test {

// How long the watched work may stand still before a wait gives up. A loaded machine can hold
// a step of the work (a frame, a file's bytes) longer than this, above all on threads of
// lowered priority, which may get next to no processor beside busy ones: such work is
// watched by its processor time (otherThreadsWork below), which moves whenever it runs at all.
inline constexpr std::chrono::milliseconds kStallLimit{std::chrono::seconds(30)};

// True once `done()` holds; false when it does not and `progress()` stayed the same for
// `stall`. `progress` returns any value that can be compared with ==.
template <class Done, class Progress>
bool waitWhileAdvancing(Done&& done, Progress&& progress,
                        std::chrono::milliseconds stall = kStallLimit) {
    using Clock = std::chrono::steady_clock;
    auto seen = progress();
    auto lastStep = Clock::now();
    auto poll = std::chrono::milliseconds(1);
    while (!done()) {
        std::this_thread::sleep_for(poll);
        poll = std::min(poll * 2, std::chrono::milliseconds(16));
        auto now = progress();
        if (!(now == seen)) {
            seen = std::move(now);
            lastStep = Clock::now();
        } else if (Clock::now() - lastStep > stall) {
            return done();
        }
    }
    return true;
}

// A single short step: true once `done()` holds, false when it still does not after `stall`.
template <class Done>
bool waitWhileAdvancing(Done&& done, std::chrono::milliseconds stall = kStallLimit) {
    return waitWhileAdvancing(
        std::forward<Done>(done), [] { return 0; }, stall);
}

// The processor time the other threads of this process have used so far, in whole
// hundredths of a second: the progress of work that runs on threads of its own (a renderer,
// an encoder, a production's steps), however slowly load or a lowered priority lets it run.
// The calling thread's own time is left out, so a wait that polls it does not count itself.
// (Linux; POSIX clocks.)
inline std::int64_t otherThreadsWork() {
    auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    const std::int64_t own = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    return (nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - own) / 10'000'000;
}

// The bytes of the files below `folder`, hidden ones included (0 when there is no folder): the
// progress of work that writes files.
inline std::uintmax_t bytesBelow(const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code sizeError;
        if (entry->is_regular_file(sizeError)) {
            const auto size = entry->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

// Work that computes for long stretches without a visible step (an encoder opening or
// flushing a large movie writes nothing for half a minute on a loaded machine) is waited for
// by the processor time it uses: otherThreadsWork() for this process, processTreeWork() for a
// child process and everything it started. A count of frames goes with it in a tuple:
//
//   korvane::test::waitWhileAdvancing([&] { return view.drawnFrames() >= until; }, [&] {
//       return std::tuple(view.drawnFrames(), korvane::test::otherThreadsWork());
//   });

// Waits for `done` while this process's other threads use the processor: for work that
// writes nothing on the way and has no count of its own.
template <class Done>
bool waitWhileWorking(Done&& done, std::chrono::milliseconds stall = kStallLimit) {
    return waitWhileAdvancing(
        std::forward<Done>(done), [] { return otherThreadsWork(); }, stall);
}

// The processor time process `pid` and every process below it have used so far, the children
// they have waited for included, in the kernel's clock ticks (hundredths of a second); it
// drops once `pid` is gone. Read from /proc.
inline std::int64_t processTreeWork(int pid) {
    // Every process's parent and its utime, stime, cutime and cstime (the fields 4 and 14-17
    // of its stat, counted after the command's name, which ends with the last ')').
    std::map<int, std::pair<int, std::int64_t>> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry->path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;  // gone meanwhile
        std::istringstream words(line.substr(close + 1));
        std::vector<std::string> fields;  // from field 3 on
        for (std::string word; fields.size() < 15 && words >> word;) fields.push_back(word);
        if (fields.size() < 15) continue;
        std::int64_t ticks = 0;
        for (size_t field = 14; field <= 17; ++field) ticks += std::stoll(fields[field - 3]);
        processes[std::stoi(name)] = {std::stoi(fields[4 - 3]), ticks};
    }
    std::int64_t ticks = 0;
    for (const auto& [process, parentAndTicks] : processes) {
        for (int up = process; up > 0;) {
            if (up == pid) {
                ticks += parentAndTicks.second;
                break;
            }
            const auto parent = processes.find(up);
            up = parent == processes.end() ? 0 : parent->second.first;
        }
    }
    return ticks;
}

// A child process tree that may run very slowly is watched over this window: a program of
// lowered priority (nice 10) beside busy neighbours may get one percent of a core and less,
// so its work shows only over minutes.
inline constexpr std::chrono::seconds kSlowProcessWindow{120};

// The share of one core that a program which only waits still uses for its timers and pollers
// (a window app that has ended and waits on a thread for ever: about 0.4 %). A tree that uses
// more than this over kSlowProcessWindow is working, however slowly.
inline constexpr double kWaitingShare = 0.006;

// The steps of a child process tree that may run very slowly, told from one that only waits:
// its processor time (processTreeWork) rises while it waits too, so not every tick is a step,
// and whole seconds of it may stand still for minutes while it works. A step counts each time
// the tree's processor time has grown by more than a waiting program uses over the window
// (kWaitingShare of it) since the last step. With the window as the stall limit, the wait goes
// on while the tree works at more than that share, and gives up once it has used no more for
// the whole window. The tree is read at most four times a second (a read walks /proc).
//
//   korvane::test::ProcessTreeSteps steps(pid);
//   const bool ended = korvane::test::waitWhileAdvancing(
//       [&] { return exited(pid); }, steps, korvane::test::kSlowProcessWindow);
class ProcessTreeSteps {
  public:
    explicit ProcessTreeSteps(int pid, std::chrono::milliseconds window = kSlowProcessWindow)
        : pid_(pid),
          waitingTicks_(std::int64_t(kWaitingShare * double(std::max(1L, ::sysconf(_SC_CLK_TCK))) *
                                     std::chrono::duration<double>(window).count())),
          counted_(processTreeWork(pid)),
          readAt_(std::chrono::steady_clock::now()) {}

    // The steps so far.
    std::int64_t operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now - readAt_ < std::chrono::milliseconds(250)) return steps_;
        readAt_ = now;
        const std::int64_t ticks = processTreeWork(pid_);
        if (ticks < counted_) {
            counted_ = ticks;  // the process has gone
        } else if (ticks - counted_ > waitingTicks_) {
            counted_ = ticks;
            ++steps_;
        }
        return steps_;
    }

  private:
    int pid_;
    std::int64_t waitingTicks_;
    std::int64_t counted_;
    std::chrono::steady_clock::time_point readAt_;
    std::int64_t steps_ = 0;
};

}  // namespace korvane::test
