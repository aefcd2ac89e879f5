#pragma once
// Chaining single-value publishers: flatMap subscribes the next publisher to the value the
// one before emits (only the first value counts). A failure anywhere ends the chain with it; a
// publisher that finishes without a value ends the chain finished, with no value. Cancelling
// the chain cancels the publisher that is running. Any thread: a stage may emit on the thread
// it likes; deliveries to the chain's subscriber never overlap.

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/reactive/publisher.h"

namespace platform::reactive {

// The carried value of a stage that hands nothing on.
struct Empty {
    bool operator==(const Empty&) const = default;
};

template <class T, class F>
auto flatMap(Publisher<T> upstream, F transform) {
    using Next = std::invoke_result_t<F, const T&>;
    using U = typename Next::Output;
    return Publisher<U>([upstream, transform](Subscriber<U> subscriber) {
        struct State {
            std::mutex mutex;
            bool gotValue = false;
            std::optional<Cancellable> inner;
        };
        auto gate = std::make_shared<detail::Subscription<U>>(std::move(subscriber));
        auto state = std::make_shared<State>();
        auto outer = std::make_shared<Cancellable>(upstream.subscribe(Subscriber<T>{
            [gate, state, transform](const T& value) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->gotValue) return;  // single-value stages: only the first counts
                    state->gotValue = true;
                }
                if (!gate->isActive()) return;
                auto inner = transform(value).subscribe(
                    Subscriber<U>{[gate](const U& next) { gate->value(next); },
                                  [gate](const Completion& done) { gate->complete(done); }});
                if (!gate->isActive()) {
                    inner.cancel();  // cancelled while the next stage was being started
                    return;
                }
                std::lock_guard lock(state->mutex);
                state->inner.emplace(std::move(inner));
            },
            [gate, state](const Completion& done) {
                bool gotValue;
                {
                    std::lock_guard lock(state->mutex);
                    gotValue = state->gotValue;
                }
                // After a value the next publisher decides how the chain ends.
                if (!done.isFinished() || !gotValue) gate->complete(done);
            }}));
        return Cancellable([gate, state, outer] {
            gate->cancel();
            outer->cancel();
            std::optional<Cancellable> inner;
            {
                std::lock_guard lock(state->mutex);
                inner.swap(state->inner);
            }
            if (inner) inner->cancel();
        });
    });
}

}  // namespace platform::reactive
