#pragma once
// CustomPublisher: a publisher over one callback-style job. The job receives the
// subscriber, starts its work and returns a cancellable handle; each subscription starts
// the job once and keeps the handle (and so whatever owns the work) alive until the
// subscription ends. Cancelling the subscription cancels the handle, and nothing more is
// delivered. The job delivers one value then finished, or one failure.

#include <functional>
#include <memory>

#include "platform/net/cancellable_request.h"
#include "platform/reactive/publisher.h"

namespace korvane {

template <class Output>
class CustomPublisher {
  public:
    using Subscriber = platform::reactive::Subscriber<Output>;
    using Callback = std::function<std::shared_ptr<platform::net::CancellableRequest>(Subscriber)>;

    explicit CustomPublisher(Callback callback) : callback_(std::move(callback)) {}

    platform::reactive::Publisher<Output> publisher() const {
        auto callback = callback_;
        return platform::reactive::Publisher<Output>([callback](Subscriber subscriber) {
            auto gate = std::make_shared<platform::reactive::detail::Subscription<Output>>(
                std::move(subscriber));
            Subscriber wrapped{
                [gate](const Output& value) { gate->value(value); },
                [gate](const platform::reactive::Completion& done) { gate->complete(done); }};
            std::shared_ptr<platform::net::CancellableRequest> cancellable =
                callback(std::move(wrapped));
            return platform::reactive::Cancellable([gate, cancellable] {
                gate->cancel();
                if (cancellable) cancellable->cancel();
            });
        });
    }

  private:
    Callback callback_;
};

}  // namespace korvane
