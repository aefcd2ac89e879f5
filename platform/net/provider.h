#pragma once
// Provider: sends typed request targets through an HttpClient and a chain of plug-ins.
// For one request the plug-ins see, in their order: prepare (may change the request) and
// will-send on the thread that starts it; did-receive and process (may replace the result)
// on the callback queue, just before the completion.

#include <memory>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"
#include "platform/net/request_target.h"
#include "platform/reactive/publisher.h"

namespace platform::net {

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual Request prepare(Request request, const RequestTarget&) { return request; }
    virtual void willSend(const Request&, const RequestTarget&) {}
    virtual void didReceive(const HttpResult&, const RequestTarget&) {}
    virtual HttpResult process(HttpResult result, const RequestTarget&) { return result; }
};

using TargetPtr = std::shared_ptr<const RequestTarget>;

class Provider {
  public:
    using Completion = HttpClient::Completion;

    Provider(std::shared_ptr<HttpClient> client, std::vector<std::shared_ptr<Plugin>> plugins);

    // Sends the target; the completion runs once on `callbackQueue` (main loop when null).
    // A target that cannot become a request fails there too, without reaching the plug-ins.
    std::shared_ptr<CancellableRequest> request(TargetPtr target, Completion completion,
                                                dispatch::QueuePtr callbackQueue = nullptr) const;
    // The same request as a publisher: each subscription sends it once and emits the
    // response then finishes, or fails with HttpError::toError(). Cancelling the
    // subscription cancels the request and nothing more is delivered.
    reactive::Publisher<Response> requestPublisher(
        TargetPtr target, dispatch::QueuePtr callbackQueue = nullptr) const;

    const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
    HttpClient& client() const { return *client_; }

  private:
    std::shared_ptr<HttpClient> client_;
    std::vector<std::shared_ptr<Plugin>> plugins_;
};

}  // namespace platform::net
