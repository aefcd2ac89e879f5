#pragma once
// Teardowns: the recorder's work that goes on after the host has let a recorder go. A
// recorder ends on the library's threads (a capture thread, a storage queue): its capture and
// sensors stop, a take it was not told to stop is thrown away, its encoders close. A host
// may return from main while that still runs; the process's exit must then wait for it,
// because the ending uses what the exit destroys (the log's sinks, the encoder library's
// state, the library's own statics).
//
// Each ending takes a Hold before the host's call that let the recorder go returns, and
// keeps it (or copies of it) until the last of its work is done; waitUntilDone returns once
// no hold is left.
//
//   Teardowns& teardowns = processTeardowns();
//   Teardowns::Hold hold = teardowns.hold();         // on the host's thread, in its call
//   queue->async([store, hold] { store.reset(); });  // the hold goes with the last copy
//
// Exit: processTeardowns() registers an exit handler that waits for the holds. Exit
// handlers and the destructors of statics run in the reverse order of their registration, so
// the handler must be registered after every static an ending touches was made. It is
// registered afresh each time holds begin (none held before), after the log's registry is
// made: it then runs before those statics go. The shared libraries' own teardown (libnuma's,
// which the encoders use) comes after every exit handler.
//
// A process that ends from inside one of the recorder's calls to the host, on a thread whose
// stack holds a recorder the host let go of, waits for an ending that cannot come: hosts
// return from those calls first.
//
// Threads: any. A Teardowns object must outlive its holds; the process's one never goes.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qv7 {

class Teardowns {
  public:
    // Keeps the exit waiting while it (or a copy) exists.
    using Hold = std::shared_ptr<void>;

    // `onFirstHold` runs each time a hold is taken while none is held, before hold returns.
    explicit Teardowns(std::function<void()> onFirstHold = nullptr);
    Teardowns(const Teardowns&) = delete;
    Teardowns& operator=(const Teardowns&) = delete;

    Hold hold();
    // Returns once no hold is left.
    void waitUntilDone();
    // How many holds exist now.
    int held() const;

  private:
    void release();

    const std::function<void()> onFirstHold_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
};

// The process's teardowns, whose holds the process's exit waits for.
Teardowns& processTeardowns();

}  // namespace qv7
