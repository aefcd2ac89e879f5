#pragma once
// Chaining single-value publishers: flatMap subscribes the next publisher to the value the
// one before emits. A failure anywhere ends the chain with it; a publisher that finishes
// without a value ends the chain finished, with no value. Cancelling the chain cancels the
// publisher that is running.

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/reactive/publisher.h"

namespace korvane {

// The carried value of a stage that hands nothing on.
struct Empty {
    bool operator==(const Empty&) const = default;
};

template <class T, class F>
auto flatMap(platform::reactive::Publisher<T> upstream, F transform) {
    using Next = std::invoke_result_t<F, const T&>;
    using U = typename Next::Output;
    namespace reactive = platform::reactive;
    return reactive::Publisher<U>([upstream, transform](reactive::Subscriber<U> subscriber) {
        struct State {
            std::mutex mutex;
            bool gotValue = false;
            std::optional<reactive::Cancellable> inner;
        };
        auto gate = std::make_shared<reactive::detail::Subscription<U>>(std::move(subscriber));
        auto state = std::make_shared<State>();
        auto outer =
            std::make_shared<reactive::Cancellable>(upstream.subscribe(reactive::Subscriber<T>{
                [gate, state, transform](const T& value) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->gotValue) return;  // single-value stages: only the first counts
                        state->gotValue = true;
                    }
                    if (!gate->isActive()) return;
                    auto inner = transform(value).subscribe(reactive::Subscriber<U>{
                        [gate](const U& next) { gate->value(next); },
                        [gate](const reactive::Completion& done) { gate->complete(done); }});
                    if (!gate->isActive()) {
                        inner.cancel();  // cancelled while the next stage was being started
                        return;
                    }
                    std::lock_guard lock(state->mutex);
                    state->inner.emplace(std::move(inner));
                },
                [gate, state](const reactive::Completion& done) {
                    bool gotValue;
                    {
                        std::lock_guard lock(state->mutex);
                        gotValue = state->gotValue;
                    }
                    // After a value the next publisher decides how the chain ends.
                    if (!done.isFinished() || !gotValue) gate->complete(done);
                }}));
        return reactive::Cancellable([gate, state, outer] {
            gate->cancel();
            outer->cancel();
            std::optional<reactive::Cancellable> inner;
            {
                std::lock_guard lock(state->mutex);
                inner.swap(state->inner);
            }
            if (inner) inner->cancel();
        });
    });
}

}  // namespace korvane
