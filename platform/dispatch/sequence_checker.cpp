/*
 * Tells apart the sequences that code runs on and binds checkers to one of them. A sequence is
 * identified by the serial queue whose task is running, or else by the thread. A checker may be
 * bound when it is made, bound to a given serial queue, or left unbound until its first check.
 * Failed assertions report both sides through sequenceCheckFailed(), which aborts.
 */
#include "platform/dispatch/sequence_checker.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"

namespace platform::dispatch {

std::string SequenceId::describe() const {
    // A serial queue is named by its label, since the thread it runs on changes from task to task.
    if (serialQueue) return "queue \"" + serialQueue->label() + "\"";
    std::ostringstream text;
    text << "thread " << thread;
    return text.str();
}

SequenceId currentSequence() {
    return SequenceId{currentSerialQueue(), std::this_thread::get_id()};
}

SequenceChecker::SequenceChecker() : bound_(currentSequence()) {}

SequenceChecker::SequenceChecker(Detached) {}

// The thread id is left empty, so only a matching serial queue can satisfy this checker.
SequenceChecker::SequenceChecker(const Queue& serialQueue)
    : bound_(SequenceId{&serialQueue, std::thread::id()}) {}

bool SequenceChecker::isCurrent() const {
    auto caller = currentSequence();
    std::lock_guard lock(mutex_);
    // An unbound checker takes the first caller as its sequence, and that call answers true.
    if (!bound_) bound_ = caller;
    // A serial queue is one sequence whatever thread it borrows; elsewhere the thread counts.
    if (bound_->serialQueue || caller.serialQueue) return bound_->serialQueue == caller.serialQueue;
    return bound_->thread == caller.thread;
}

void SequenceChecker::detach() {
    std::lock_guard lock(mutex_);
    bound_.reset();
}

bool isMainThread() {
    return main().isCurrent();
}

#ifndef NDEBUG
void SequenceChecker::assertCurrent(std::source_location where) const {
    if (isCurrent()) return;
    std::string expected;
    {
        std::lock_guard lock(mutex_);
        // The bound sequence is read again under the lock, so the message shows the binding as it
        // stands now.
        expected = bound_ ? bound_->describe() : std::string("none");
    }
    detail::sequenceCheckFailed(expected.c_str(), currentSequence(), where);
}

void assertMainThread(std::source_location where) {
    if (isMainThread()) return;
    detail::sequenceCheckFailed("the main loop's thread", currentSequence(), where);
}
#endif

namespace detail {

void sequenceCheckFailed(const char* expected, const SequenceId& caller,
                         const std::source_location& where) {
    // The message has the form "file:line: function: called on <caller>, but it belongs to
    // <expected>", written to stderr and flushed before abort() ends the process.
    std::fprintf(stderr, "%s:%u: %s: called on %s, but it belongs to %s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(),
                 caller.describe().c_str(), expected);
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

}  // namespace platform::dispatch
