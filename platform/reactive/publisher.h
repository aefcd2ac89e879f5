#pragma once
// Publishers: streams of values that end with a completion (finished, or failed with an
// error). Subscribing returns a Cancellable; destroying it stops the stream. Deliveries to
// one subscriber never overlap, and none starts after its cancel has returned on the same
// thread. The operators are the few the app uses: map, filter, removeDuplicates, debounce,
// receiveOn. An object follows a publisher through observe() (at the end).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/base/bind_weak.h"
#include "platform/base/cancellable.h"
#include "platform/base/error.h"
#include "platform/dispatch/queue.h"

namespace platform::reactive {

using platform::Cancellable;
using platform::CancellableSet;

struct Completion {
    std::optional<Error> failure;  // none: finished normally

    static Completion finished() { return {}; }
    static Completion failed(Error error) { return {std::move(error)}; }
    bool isFinished() const { return !failure; }
};

template <class T>
struct Subscriber {
    std::function<void(const T&)> receiveValue;
    std::function<void(const Completion&)> receiveCompletion;
};

namespace detail {

// One subscriber's delivery gate: serialises calls and stops them once cancelled.
template <class T>
class Subscription {
  public:
    explicit Subscription(Subscriber<T> subscriber) : subscriber_(std::move(subscriber)) {}

    void value(const T& value) {
        std::lock_guard lock(mutex_);
        if (active_ && subscriber_.receiveValue) subscriber_.receiveValue(value);
    }
    void complete(const Completion& completion) {
        std::lock_guard lock(mutex_);
        if (!active_) return;
        active_ = false;
        if (subscriber_.receiveCompletion) subscriber_.receiveCompletion(completion);
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    bool isActive() {
        std::lock_guard lock(mutex_);
        return active_;
    }
    std::recursive_mutex& mutex() { return mutex_; }

  private:
    std::recursive_mutex mutex_;
    bool active_ = true;
    Subscriber<T> subscriber_;
};

}  // namespace detail

template <class T>
class Publisher {
  public:
    using Output = T;
    using SubscribeFunction = std::function<Cancellable(Subscriber<T>)>;

    // A publisher that never emits.
    Publisher() : subscribe_([](Subscriber<T>) { return Cancellable(); }) {}
    explicit Publisher(SubscribeFunction subscribe) : subscribe_(std::move(subscribe)) {}

    // A publisher that emits one value and finishes, on the subscribing thread.
    static Publisher just(T value) {
        return Publisher([value](Subscriber<T> subscriber) {
            if (subscriber.receiveValue) subscriber.receiveValue(value);
            if (subscriber.receiveCompletion) subscriber.receiveCompletion(Completion::finished());
            return Cancellable();
        });
    }
    // A publisher that fails at once.
    static Publisher failure(Error error) {
        return Publisher([error](Subscriber<T> subscriber) {
            if (subscriber.receiveCompletion)
                subscriber.receiveCompletion(Completion::failed(error));
            return Cancellable();
        });
    }

    [[nodiscard]] Cancellable subscribe(Subscriber<T> subscriber) const {
        return subscribe_(std::move(subscriber));
    }
    [[nodiscard]] Cancellable sink(std::function<void(const T&)> receiveValue) const {
        return subscribe(Subscriber<T>{std::move(receiveValue), nullptr});
    }
    [[nodiscard]] Cancellable sink(std::function<void(const Completion&)> receiveCompletion,
                                   std::function<void(const T&)> receiveValue) const {
        return subscribe(Subscriber<T>{std::move(receiveValue), std::move(receiveCompletion)});
    }

    template <class F, class U = std::decay_t<std::invoke_result_t<F, const T&>>>
    Publisher<U> map(F transform) const {
        auto upstream = *this;
        return Publisher<U>([upstream, transform](Subscriber<U> down) {
            return upstream.subscribe(
                Subscriber<T>{[transform, value = down.receiveValue](const T& input) {
                                  if (value) value(transform(input));
                              },
                              down.receiveCompletion});
        });
    }

    Publisher filter(std::function<bool(const T&)> isIncluded) const {
        auto upstream = *this;
        return Publisher([upstream, isIncluded](Subscriber<T> down) {
            return upstream.subscribe(
                Subscriber<T>{[isIncluded, value = down.receiveValue](const T& input) {
                                  if (value && isIncluded(input)) value(input);
                              },
                              down.receiveCompletion});
        });
    }

    // Drops a value equal to the one delivered just before it.
    Publisher removeDuplicates(std::function<bool(const T&, const T&)> equal) const {
        auto upstream = *this;
        return Publisher([upstream, equal](Subscriber<T> down) {
            auto last = std::make_shared<std::optional<T>>();
            return upstream.subscribe(
                Subscriber<T>{[equal, last, value = down.receiveValue](const T& input) {
                                  if (*last && equal(**last, input)) return;
                                  *last = input;
                                  if (value) value(input);
                              },
                              down.receiveCompletion});
        });
    }
    Publisher removeDuplicates() const {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }

    // Re-delivers every value and the completion on `queue`.
    Publisher receiveOn(dispatch::QueuePtr queue) const {
        auto upstream = *this;
        return Publisher([upstream, queue](Subscriber<T> down) {
            auto gate = std::make_shared<detail::Subscription<T>>(down);
            Cancellable inner = upstream.subscribe(
                Subscriber<T>{[gate, queue](const T& input) {
                                  queue->async([gate, input] { gate->value(input); });
                              },
                              [gate, queue](const Completion& done) {
                                  queue->async([gate, done] { gate->complete(done); });
                              }});
            auto innerHolder = std::make_shared<Cancellable>(std::move(inner));
            return Cancellable([gate, innerHolder] {
                gate->cancel();
                innerHolder->cancel();
            });
        });
    }

    // Delivers a value on `queue` only once `interval` has passed without a newer one.
    Publisher debounce(dispatch::Duration interval, dispatch::QueuePtr queue) const {
        auto upstream = *this;
        return Publisher([upstream, interval, queue](Subscriber<T> down) {
            auto gate = std::make_shared<detail::Subscription<T>>(down);
            auto generation = std::make_shared<std::atomic<uint64_t>>(0);
            Cancellable inner = upstream.subscribe(
                Subscriber<T>{[gate, queue, interval, generation](const T& input) {
                                  uint64_t mine = ++*generation;
                                  queue->asyncAfter(interval, [gate, generation, mine, input] {
                                      if (generation->load() == mine) gate->value(input);
                                  });
                              },
                              [gate, queue](const Completion& done) {
                                  queue->async([gate, done] { gate->complete(done); });
                              }});
            auto innerHolder = std::make_shared<Cancellable>(std::move(inner));
            return Cancellable([gate, innerHolder] {
                gate->cancel();
                innerHolder->cancel();
            });
        });
    }

  private:
    SubscribeFunction subscribe_;
};

// observe: the way an object follows a publisher. Each value is delivered on `queue` to
// `method` of `owner` while the owner lives (bindWeak rules: `owner` is `this` or a
// shared_ptr, values bound after the method come first, a method taking no value is called
// without it). Keep the returned handle in the owner's cancellables so that the
// subscription ends with the owner.
//
//   cancellables_.insert(observe(model_->items.publisher(), main, this, &List::itemsChanged));
//   cancellables_.insert(observe(model_->done.publisher().filter(isTrue), main, this,
//                                &List::close));
//
// Operators that must run before the hop (filter, removeDuplicates, debounce) go on the
// publisher passed in; the hop to `queue` comes last.
template <class T, class Owner, class Method, class... Bound>
[[nodiscard]] Cancellable observe(const Publisher<T>& publisher, dispatch::QueuePtr queue,
                                  Owner&& owner, Method method, Bound... bound) {
    return publisher.receiveOn(std::move(queue))
        .sink(platform::bindWeak(std::forward<Owner>(owner), method, std::move(bound)...));
}

}  // namespace platform::reactive
