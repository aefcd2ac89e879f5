#include "recorder/Core/teardowns.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <vector>

namespace qv7 {

namespace {

// The carries of the calling thread, newest first: which teardowns' held work it runs. A
// plain pointer, so the exit (which destroys the exiting thread's thread-local objects before
// it runs the exit handlers) leaves it as it is.
struct CarryNode {
    const Teardowns* teardowns;
    CarryNode* next;
};
thread_local CarryNode* tlsCarried = nullptr;

}  // namespace

Teardowns::Teardowns(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {}

Teardowns::Hold Teardowns::hold() {
    {
        std::lock_guard lock(mutex_);
        if (held_++ == 0 && watches_.empty() && !ending_ && onFirst_) onFirst_();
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

Teardowns::Watch Teardowns::watch(std::function<void()> atExit) {
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (held_ == 0 && watches_.empty() && !ending_ && onFirst_) onFirst_();
        id = nextWatch_++;
        watches_.emplace(id, std::move(atExit));
    }
    struct Registration {
        Teardowns* teardowns;
        uint64_t id;
        ~Registration() { teardowns->unwatch(id); }
    };
    return Watch(new Registration{this, id});
}

void Teardowns::unwatch(uint64_t id) {
    std::function<void()> gone;
    {
        std::lock_guard lock(mutex_);
        auto found = watches_.find(id);
        if (found == watches_.end()) return;
        gone = std::move(found->second);
        watches_.erase(found);
    }
    // What the function holds goes outside the lock.
}

Teardowns::Carry Teardowns::carry() {
    auto* node = new CarryNode{this, tlsCarried};
    tlsCarried = node;
    return Carry(static_cast<void*>(node), [](void* made) {
        // Carries go on the thread that made them, most often newest first.
        for (CarryNode** link = &tlsCarried; *link; link = &(*link)->next) {
            if (*link == made) {
                *link = (*link)->next;
                break;
            }
        }
        delete static_cast<CarryNode*>(made);
    });
}

int Teardowns::carriedHere() const {
    int carried = 0;
    for (const CarryNode* node = tlsCarried; node; node = node->next) {
        if (node->teardowns == this) ++carried;
    }
    return carried;
}

void Teardowns::end() {
    std::vector<std::function<void()>> atExit;
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        ending_ = true;
        for (const auto& [id, function] : watches_) atExit.push_back(function);
    }
    for (const auto& function : atExit) function();
    atExit.clear();
    waitUntilDone();
}

void Teardowns::waitUntilDone() {
    const int carried = carriedHere();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_ <= carried; });
}

bool Teardowns::ending() const {
    std::lock_guard lock(mutex_);
    return ending_;
}

int Teardowns::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

namespace {

void endTeardownsAtExit() {
    processTeardowns().end();
}

}  // namespace

Teardowns& processTeardowns() {
    // Never destroyed: endings release their holds while the process exits.
    static Teardowns* const teardowns = new Teardowns([] {
        // The log's registry is made now, if it was not yet, so that its destructor runs
        // after the handler registered next (see the header).
        spdlog::default_logger_raw();
        std::atexit(endTeardownsAtExit);
    });
    return *teardowns;
}

}  // namespace qv7
