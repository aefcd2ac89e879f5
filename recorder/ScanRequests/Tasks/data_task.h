#pragma once
// DataTask: one small partner request (upload start, upload done, run). Its body goes to a
// body file of its own under "<Documents>/temp" and is sent from there; the file is removed
// once the exchange has ended. A request that fails because the idle time-out ran out is sent
// again with the same body, up to three more times (four sends at most); any other ending —
// an answer of any status, or a transport failure — is handed to the completion once.
//
// Threads: start() on any thread; the completion and the retries run on the queue given at
// construction. The task keeps itself alive until it has completed.
//
//   auto task = std::make_shared<DataTask>(request, client, queue, documents / "temp");
//   task->start([](DataTask::Answer answer) { ... });

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"

namespace qv7 {

class DataTask : public std::enable_shared_from_this<DataTask> {
  public:
    // The HTTP answer when one came (any status), else the transport failure.
    using Answer = platform::net::HttpResult;
    using Completion = std::function<void(Answer)>;
    static constexpr int kMaxRetries = 3;

    DataTask(platform::net::Request request,
             std::shared_ptr<const platform::net::HttpClient> client,
             platform::dispatch::QueuePtr queue, std::filesystem::path bodyFolder);

    void start(Completion completion);
    // How many times the request has been sent so far.
    int sends() const { return retryCount_ + 1; }

  private:
    void send();
    void didComplete(Answer answer);

    platform::net::Request request_;
    const std::shared_ptr<const platform::net::HttpClient> client_;
    const platform::dispatch::QueuePtr queue_;
    const std::filesystem::path bodyFolder_;
    std::optional<std::filesystem::path> tempURL_;
    Completion completion_;
    int retryCount_ = 0;  // written on the queue only
};

}  // namespace qv7
