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
// Work that computes for long stretches without a visible step (an encoder opening or
// flushing a large movie writes nothing for half a minute on a loaded machine) is measured by
// the processor time it uses: processWork() for the process's own threads, processTreeWork()
// for a child process and everything it started. A count of frames or bytes and the processor
// time go together in a tuple:
//
//   korvane::test::waitWhileAdvancing([&] { return stopped(); }, [&] {
//       return std::tuple(view.drawnFrames(), korvane::test::processWork());
//   });
//
// Work that is a single short step has nothing to count: give no progress, and the stall
// limit is the time that step may take.
//
// Threads: waits on the calling thread, polling `done` and `progress` there (every few
// milliseconds); they must be safe to call from it while the work runs elsewhere.
//
// The standard library only (and the C library's processor clocks and /proc): the recorder's host
// programs, which link nothing but the recorder's library, use it too.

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
#include <utility>
#include <vector>

namespace korvane::test {

// How long the watched work may stand still before a wait gives up. A loaded machine can hold
// a step of the work (a frame, a file's bytes) longer than this, above all on threads of
// lowered priority, which may get next to no processor beside busy ones: such work is
// watched by its processor time (processWork below), which moves whenever it runs at all.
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

    }
    return total;
}

// How much processor time makes a step of the work for processWork() and processTreeWork():
// more than the wake-ups of threads that only wait add up to in a stall limit, a small part
// of what the slowest working thread gets in one on a loaded machine.
inline constexpr std::chrono::milliseconds kWorkGrain{50};

namespace detail {

inline std::chrono::nanoseconds clockTime(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The fields of /proc/<pid>/stat after the command's name: the state first (field 3).
inline std::vector<std::string> statFields(const std::filesystem::path& stat) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream words(line.substr(close + 1));
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

}  // namespace detail

// The processor time this process has used on its threads other than the calling one (the
// wait's own polling is not the work it waits for).
inline std::chrono::nanoseconds othersProcessorTime() {
    return detail::clockTime(CLOCK_PROCESS_CPUTIME_ID) - detail::clockTime(CLOCK_THREAD_CPUTIME_ID);
}

// The processor time process `pid` and every process below it have used, the children they
// have waited for included; zero once it is gone. Read from /proc.
inline std::chrono::nanoseconds treeProcessorTime(int pid) {
    // Every process's parent and processor time (utime, stime, cutime, cstime: fields 14-17,
    // in clock ticks).
    std::map<int, std::pair<int, long long>> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = detail::statFields(entry->path() / "stat");
        if (fields.size() < 15) continue;  // gone meanwhile
        long long ticks = 0;
        for (size_t field = 14; field <= 17; ++field) ticks += std::stoll(fields[field - 3]);
        processes[std::stoi(name)] = {std::stoi(fields[1]), ticks};
    }
    long long ticks = 0;
    for (const auto& [process, parentAndTicks] : processes) {
        for (int up = process; up > 1;) {
            if (up == pid) {
                ticks += parentAndTicks.second;
                break;
            }
            const auto parent = processes.find(up);
            up = parent == processes.end() ? 0 : parent->second.first;
        }
    }
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return std::chrono::nanoseconds(ticks * 1'000'000'000LL / (perSecond > 0 ? perSecond : 100));
}

// Progress for waitWhileAdvancing: the work of this process's other threads, in steps of
// kWorkGrain of processor time. It moves while they compute, however slowly a loaded machine
// lets them, and stands still while they only wait.
inline std::int64_t processWork() {
    return othersProcessorTime() / kWorkGrain;
}

// The same for process `pid` and everything it started.
inline std::int64_t processTreeWork(int pid) {
    return treeProcessorTime(pid) / kWorkGrain;
}

// Waits for `done` while this process computes (processWork): for work that writes nothing
// on the way and has no count of its own.
template <class Done>
bool waitWhileWorking(Done&& done, std::chrono::milliseconds stall = kStallLimit) {
    return waitWhileAdvancing(
        std::forward<Done>(done), [] { return processWork(); }, stall);
}

}  // namespace korvane::test
