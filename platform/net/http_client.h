#pragma once
// HttpClient: sends requests over libcurl on worker threads of its own and delivers each
// result on the queue the caller names (the main loop when none). Addresses must be https;
// plain http reaches loopback hosts only when the address policy allows it. Redirects are
// not followed.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/net/cancellable_request.h"
#include "platform/net/http_error.h"
#include "platform/net/http_message.h"
#include "platform/net/url.h"

namespace platform::net {

using HttpResult = Result<Response, HttpError>;

class HttpClient {
  public:
    using Completion = std::function<void(HttpResult)>;

    struct Options {
        AddressPolicy addressPolicy;
        size_t maxConcurrentRequests = 6;
    };

    HttpClient();
    explicit HttpClient(Options options);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request; the completion runs once, on `callbackQueue` (main loop when null),
    // also after a cancel (with a cancelled failure).
    std::shared_ptr<CancellableRequest> send(Request request, Completion completion,
                                             dispatch::QueuePtr callbackQueue = nullptr) const;
    // Sends on the calling thread and waits; stops early once `cancelled` turns true.
    HttpResult perform(const Request& request, const std::atomic<bool>& cancelled) const;

    AddressPolicy addressPolicy() const;
    void setAddressPolicy(AddressPolicy policy);

    // The request as a cURL command line, with secrets redacted (for logs).
    static std::string curlCommand(const Request& request);

  private:
    static HttpResult performWith(const Request& request, const AddressPolicy& policy,
                                  const std::atomic<bool>& cancelled);

    mutable std::mutex mutex_;
    AddressPolicy addressPolicy_;
    dispatch::QueuePtr workers_;
};

}  // namespace platform::net
