/*
 * Turns a request target into a request, lets each plug-in rewrite and observe it, then sends it
 * through the shared client; on the answer each plug-in observes and may replace the result before
 * the completion runs. Plug-ins run in list order at every stage, each seeing the previous one's
 * output. requestPublisher wraps the same path so each subscription sends once.
 */
#include "platform/net/provider.h"

#include "platform/dispatch/main_loop.h"

namespace platform::net {

namespace {

// Stands for a request that was never sent.
class Unsent final : public CancellableRequest {
  public:
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace

Provider::Provider(std::shared_ptr<HttpClient> client, std::vector<std::shared_ptr<Plugin>> plugins)
    : client_(std::move(client)), plugins_(std::move(plugins)) {}

std::shared_ptr<CancellableRequest> Provider::request(TargetPtr target, Completion completion,
                                                      dispatch::QueuePtr callbackQueue) const {
    if (!callbackQueue) callbackQueue = dispatch::mainQueue();
    auto made = makeRequest(*target);
    if (!made) {
        // The failure is posted, not called, so the completion always runs later on the callback
        // queue; the error is copied into the job.
        callbackQueue->async([completion = std::move(completion), error = made.error()] {
            if (completion) completion(fail(error));
        });
        return std::make_shared<Unsent>();
    }
    Request request = std::move(made).value();
    for (const auto& plugin : plugins_) request = plugin->prepare(std::move(request), *target);
    for (const auto& plugin : plugins_) plugin->willSend(request, *target);
    // The list is copied into the callback, so the plug-ins stay alive until the answer arrives.
    auto plugins = plugins_;
    return client_->send(
        std::move(request),
        [plugins, target, completion = std::move(completion)](HttpResult result) mutable {
            for (const auto& plugin : plugins) plugin->didReceive(result, *target);
            for (const auto& plugin : plugins) result = plugin->process(std::move(result), *target);
            if (completion) completion(std::move(result));
        },
        callbackQueue);
}

reactive::Publisher<Response> Provider::requestPublisher(TargetPtr target,
                                                         dispatch::QueuePtr callbackQueue) const {
    // The publisher may outlive this call; it keeps a copy of the provider's parts.
    auto self = std::make_shared<Provider>(client_, plugins_);
    return reactive::Publisher<Response>(
        [self, target, callbackQueue](reactive::Subscriber<Response> subscriber) {
            // The gate wraps the subscriber; the result callback and the returned cancellable both
            // act through this one shared object.
            auto gate =
                std::make_shared<reactive::detail::Subscription<Response>>(std::move(subscriber));
            auto handle = self->request(
                target,
                [gate](HttpResult result) {
                    if (result) {
                        gate->value(result.value());
                        gate->complete(reactive::Completion::finished());
                    } else {
                        gate->complete(reactive::Completion::failed(result.error().toError()));
                    }
                },
                callbackQueue);
            // Cancelling closes the gate first, then cancels the transfer.
            return reactive::Cancellable([gate, handle] {
                gate->cancel();
                handle->cancel();
            });
        });
}

}  // namespace platform::net
