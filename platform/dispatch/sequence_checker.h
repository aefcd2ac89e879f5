#pragma once
// Thread ownership, asserted. An object that must only be used from one sequence keeps a
// SequenceChecker and asserts it at the top of each method; code that must only run on the
// main loop calls assertMainThread(). A failed check prints where it was called from, which
// sequence owns the object and which one called, and stops the process.
//
// A sequence is where the calling code runs: the serial queue whose task it is (one
// sequence, whichever pool thread the queue borrows for the task), or else the thread
// itself (the main loop's thread, a thread of a concurrent queue, a plain thread).
//
//   class DownloadState {
//     public:
//       void append(Bytes part) {
//           sequence_.assertCurrent();
//           ...
//       }
//     private:
//       platform::dispatch::SequenceChecker sequence_;   // bound to the making sequence
//   };
//
// An object that owns a serial queue for its state binds the checker to that queue when it
// makes it, before any task has run there:
//
//   EncoderState::EncoderState() : queue_(makeSerialQueue("encoder")), sequence_(*queue_) {}
//
// The checks stay on in the default build (Release keeps asserts); a build with NDEBUG
// defined compiles them out, and isCurrent() still answers.
//
// Thread safety: every member may be called from any thread.

#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>

namespace platform::dispatch {

class Queue;

// Which sequence the calling code runs on.
struct SequenceId {
    const Queue* serialQueue = nullptr;  // set while a serial queue's task runs
    std::thread::id thread;              // else the thread

    bool operator==(const SequenceId&) const = default;
    // "queue <label>" or "thread <id>", for failure messages.
    std::string describe() const;
};

SequenceId currentSequence();

class SequenceChecker {
  public:
    // Bound to the sequence that makes it.
    SequenceChecker();
    // Not bound yet: the first check binds it (an object made on one sequence for use on
    // another).
    struct Detached {};
    explicit SequenceChecker(Detached);
    // Bound to the tasks of `serialQueue` (a queue from makeSerialQueue), wherever they run;
    // the queue must outlive the checker.
    explicit SequenceChecker(const Queue& serialQueue);

    SequenceChecker(const SequenceChecker&) = delete;
    SequenceChecker& operator=(const SequenceChecker&) = delete;

    // True when called on the bound sequence; a detached checker binds to the caller and
    // answers true.
    bool isCurrent() const;
    // Stops the process unless isCurrent() (no check with NDEBUG).
    void assertCurrent(std::source_location where = std::source_location::current()) const;
    // Lets go of the bound sequence, for an object handed over once: the next check binds
    // to the new owner.
    void detach();

  private:
    mutable std::mutex mutex_;
    mutable std::optional<SequenceId> bound_;
};

// True on the main loop's thread.
bool isMainThread();
// Stops the process unless called on the main loop's thread (no check with NDEBUG).
void assertMainThread(std::source_location where = std::source_location::current());

namespace detail {
[[noreturn]] void sequenceCheckFailed(const char* expected, const SequenceId& caller,
                                      const std::source_location& where);
}

#ifdef NDEBUG
inline void SequenceChecker::assertCurrent(std::source_location) const {}
inline void assertMainThread(std::source_location) {}
#endif

}  // namespace platform::dispatch
