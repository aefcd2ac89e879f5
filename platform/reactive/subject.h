#pragma once
// Subjects: publishers that code pushes values into. A PassthroughSubject only forwards;
// a CurrentValueSubject keeps its latest value and gives it to each new subscriber first.
// Both are handles to shared state: copies send to the same subscribers.

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "platform/reactive/publisher.h"

namespace platform::reactive {

namespace detail {

template <class T>
struct SubjectCore {
    // A value or the completion on its way, with the subscribers there were when it was sent.
    struct Delivery {
        std::optional<T> value;
        std::optional<Completion> completion;
        std::vector<std::shared_ptr<Subscription<T>>> targets;
    };

    std::mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<Subscription<T>>>> subscriptions;
    int nextId = 0;
    std::optional<Completion> completion;
    std::optional<T> current;  // only CurrentValueSubject keeps one
    std::deque<Delivery> pending;
    bool delivering = false;  // a sender is delivering `pending`

    std::vector<std::shared_ptr<Subscription<T>>> snapshot() {
        std::vector<std::shared_ptr<Subscription<T>>> result;
        for (auto& entry : subscriptions) result.push_back(entry.second);
        return result;
    }

    static Cancellable subscribe(const std::shared_ptr<SubjectCore>& core,
                                 Subscriber<T> subscriber) {
        auto subscription = std::make_shared<Subscription<T>>(std::move(subscriber));
        // Hold the new subscriber's gate before letting senders reach it, so the current
        // value gets to it before any newer one. The gate is taken before the subject's lock,
        // the same order as a delivery whose subscriber sends again.
        std::unique_lock gateLock(subscription->mutex());
        std::unique_lock coreLock(core->mutex);
        if (core->completion) {
            auto completion = *core->completion;
            coreLock.unlock();
            gateLock.unlock();
            subscription->complete(completion);
            return Cancellable();
        }
        int id = core->nextId++;
        core->subscriptions.emplace_back(id, subscription);
        std::optional<T> initial = core->current;
        coreLock.unlock();
        if (initial) subscription->value(*initial);
        gateLock.unlock();
        std::weak_ptr<SubjectCore> weak = core;
        return Cancellable([weak, id, subscription] {
            subscription->cancel();
            if (auto core = weak.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase_if(core->subscriptions,
                              [id](const auto& entry) { return entry.first == id; });
            }
        });
    }

    // Values and the completion reach the subscribers in the order they were sent, from any
    // threads: a sender stores its value and queues the delivery under the lock; the one
    // sender that finds nobody delivering delivers the queue, its own and whatever others
    // (or its subscribers) send meanwhile, until it is empty. So the last value a subscriber
    // gets is the current one, and a subscriber that sends again is answered after the
    // delivery under way has reached everybody, never in the middle of it.
    void send(const T& value, bool keep) {
        std::unique_lock lock(mutex);
        if (completion) return;
        if (keep) current = value;
        pending.push_back(Delivery{value, std::nullopt, snapshot()});
        deliverPending(lock);
    }

    void finish(const Completion& done) {
        std::unique_lock lock(mutex);
        if (completion) return;
        completion = done;
        pending.push_back(Delivery{std::nullopt, done, snapshot()});
        subscriptions.clear();
        deliverPending(lock);
    }

    // Called and returns with the lock held; released while subscribers are called.
    void deliverPending(std::unique_lock<std::mutex>& lock) {
        if (delivering) return;  // the delivering sender takes this one too
        delivering = true;
        while (!pending.empty()) {
            Delivery next = std::move(pending.front());
            pending.pop_front();
            lock.unlock();
            for (auto& target : next.targets) {
                if (next.value) {
                    target->value(*next.value);
                } else {
                    target->complete(*next.completion);
                }
            }
            next = {};  // release the values outside the lock
            lock.lock();
        }
        delivering = false;
    }
};

// What both subjects share: the subscribers and how one subscribes.
template <class T>
class SubjectBase {
  public:
    void send(const Completion& completion) const { core_->finish(completion); }

    Publisher<T> publisher() const {
        auto core = core_;
        return Publisher<T>([core](Subscriber<T> subscriber) {
            return SubjectCore<T>::subscribe(core, std::move(subscriber));
        });
    }
    size_t subscriberCount() const {
        std::lock_guard lock(core_->mutex);
        return core_->subscriptions.size();
    }

  protected:
    std::shared_ptr<SubjectCore<T>> core_ = std::make_shared<SubjectCore<T>>();
};

}  // namespace detail

template <class T>
class PassthroughSubject : public detail::SubjectBase<T> {
  public:
    using detail::SubjectBase<T>::send;
    void send(const T& value) const { this->core_->send(value, false); }
};

template <class T>
class CurrentValueSubject : public detail::SubjectBase<T> {
  public:
    explicit CurrentValueSubject(T initial) { this->core_->current = std::move(initial); }

    using detail::SubjectBase<T>::send;
    void send(const T& value) const { this->core_->send(value, true); }
    T value() const {
        std::lock_guard lock(this->core_->mutex);
        return *this->core_->current;
    }
};

}  // namespace platform::reactive
