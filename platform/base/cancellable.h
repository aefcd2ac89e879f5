#pragma once
// Cancellable: a move-only handle that runs its cancel action once, on cancel() or when
// destroyed. Subscriptions, observations and pending work hand these out so that letting
// go of the handle stops the callbacks.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

class Cancellable {
  public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, {})) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, {});
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() {
        if (auto action = std::exchange(onCancel_, {})) action();
    }
    bool isActive() const { return static_cast<bool>(onCancel_); }

  private:
    std::function<void()> onCancel_;
};

// A bag of handles that cancels them all when cleared or destroyed. Safe from any thread.
class CancellableSet {
  public:
    CancellableSet() = default;
    CancellableSet(const CancellableSet&) = delete;
    CancellableSet& operator=(const CancellableSet&) = delete;
    ~CancellableSet() { clear(); }

    void insert(Cancellable cancellable) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(cancellable));
    }
    void clear() {
        std::vector<Cancellable> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(items_);
        }
        items.clear();  // cancels outside the lock, so a cancel action may touch this set
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Cancellable> items_;
};

}  // namespace platform
