#pragma once
// Teardowns: what of the recorder's work the process's exit waits for, and what it ends.
//
// Holds: work that goes on after the host's call that began it has returned, and that the
// exit waits for: the ending of a recorder the host let go of (its capture and sensors stop, a
// take it was not told to stop is thrown away, its encoders close), and a stop in progress
// (its movie is finished and its completion called). A host may return from main while that
// still runs; the exit must then wait for it, because the work uses what the exit destroys
// (the log's sinks, the encoder library's state, the library's own statics). Each such work
// takes a Hold before the host's call returns and keeps it (or copies of it) until the last of
// it is done.
//
// Watches: live work the exit ends rather than waits for. Each recorder the host holds
// registers a watch; when the exit begins, every watch's function runs (the recorder stops its
// capture and throws an unstopped take away), then the exit waits for the holds.
//
//   Teardowns& teardowns = processTeardowns();
//   Teardowns::Hold hold = teardowns.hold();         // on the host's thread, in its call
//   queue->async([store, hold] { store.reset(); });  // the hold goes with the last copy
//   Teardowns::Watch watch = teardowns.watch([weak] { if (auto r = weak.lock()) r->endAtExit(); });
//
// Carrying: a thread that runs held work which calls the host (a stop telling `finished`, or
// calling its completion) marks it with a Carry while it does. A host may end the process from
// inside that call; the exit then runs on that very thread and cannot wait for the work it
// interrupted, so its wait leaves out the holds the exiting thread carries.
//
// Exit: processTeardowns() registers an exit handler (end: the watches, then the wait). Exit
// handlers and the destructors of statics run in the reverse order of their registration, so
// the handler must be registered after every static the work touches was made. It is
// registered afresh each time holds or watches begin (none before), after the log's registry
// is made: it then runs before those statics go. Statics made later (a host's own among them)
// are destroyed before it runs. The exit runs every registration, newest first: the newest
// ends; the older ones, which run once statics made since are gone, find the end begun and
// return. The shared libraries' own teardown (libnuma's, which the
// encoders use) comes after every exit handler. Once the exit has begun nothing registers
// again: work that begins later (a recorder a host's static lets go of as it is destroyed)
// must be done before the call that began it returns.
//
// A process that ends from inside one of the recorder's calls to the host, on a thread whose
// stack holds a recorder the host let go of in that call, waits for an ending that cannot come:
// hosts return from those calls first.
//
// Threads: any. A Teardowns object must outlive its holds and watches; the process's one
// never goes. A Carry is made and goes on one thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qv7 {

class Teardowns {
  public:
    // Keeps the exit waiting while it (or a copy) exists.
    using Hold = std::shared_ptr<void>;
    // Keeps a function registered for the exit while it exists.
    using Watch = std::shared_ptr<void>;
    // Marks, while it exists, that the thread that made it runs held work (see above).
    using Carry = std::shared_ptr<void>;

    // `onFirst` runs each time a hold or a watch is taken while none is held or watched,
    // before it is returned; not once end has begun.
    explicit Teardowns(std::function<void()> onFirst = nullptr);
    Teardowns(const Teardowns&) = delete;
    Teardowns& operator=(const Teardowns&) = delete;

    Hold hold();
    // `atExit` runs on the exiting thread when end is called, unless the watch went first.
    Watch watch(std::function<void()> atExit);
    // Only while the calling thread holds a hold whose work it runs.
    Carry carry();

    // The exit: marks it begun, runs every watch's function, then waits for the holds. Once
    // only: a later call returns at once.
    void end();
    // Returns once no hold is left but those the calling thread carries.
    void waitUntilDone();
    // Whether end has begun.
    bool ending() const;
    // How many holds exist now.
    int held() const;

  private:
    void release();
    void unwatch(uint64_t id);
    int carriedHere() const;

    const std::function<void()> onFirst_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
    bool ending_ = false;
    uint64_t nextWatch_ = 0;
    std::map<uint64_t, std::function<void()>> watches_;
};

// The process's teardowns, whose holds the process's exit waits for and whose watches it runs.
Teardowns& processTeardowns();

}  // namespace qv7
