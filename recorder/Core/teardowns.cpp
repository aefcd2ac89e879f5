#include "recorder/Core/teardowns.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace qv7 {

Teardowns::Teardowns(std::function<void()> onFirstHold) : onFirstHold_(std::move(onFirstHold)) {}

Teardowns::Hold Teardowns::hold() {
    {
        std::lock_guard lock(mutex_);
        if (held_++ == 0 && onFirstHold_) onFirstHold_();
    }
    // The deleter alone matters: the hold carries no object.
    return Hold(static_cast<void*>(this),
                [](void* teardowns) { static_cast<Teardowns*>(teardowns)->release(); });
}

void Teardowns::release() {
    {
        std::lock_guard lock(mutex_);
        --held_;
    }
    released_.notify_all();
}

void Teardowns::waitUntilDone() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_ == 0; });
}

int Teardowns::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

namespace {

void waitForTeardownsAtExit() {
    processTeardowns().waitUntilDone();
}

}  // namespace

Teardowns& processTeardowns() {
    // Never destroyed: endings release their holds while the process exits.
    static Teardowns* const teardowns = new Teardowns([] {
        // The log's registry is made now, if it was not yet, so that its destructor runs
        // after the handler registered next (see the header).
        spdlog::default_logger_raw();
        std::atexit(waitForTeardownsAtExit);
    });
    return *teardowns;
}

}  // namespace qv7
