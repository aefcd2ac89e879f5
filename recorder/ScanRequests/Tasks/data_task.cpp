#include "recorder/ScanRequests/Tasks/data_task.h"

#include <unistd.h>
#include <atomic>
#include <string>

#include "platform/storage/files.h"

namespace qv7 {

namespace storage = platform::storage;

namespace {

// A name no other task of this or another process uses at the same time.
std::string uniqueBodyName() {
    static std::atomic<unsigned long> counter{0};
    return "request-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".txt";
}

}  // namespace

DataTask::DataTask(platform::net::Request request,
                   std::shared_ptr<const platform::net::HttpClient> client,
                   platform::dispatch::QueuePtr queue, std::filesystem::path bodyFolder)
    : request_(std::move(request)),
      client_(std::move(client)),
      queue_(std::move(queue)),
      bodyFolder_(std::move(bodyFolder)) {}

void DataTask::start(Completion completion) {
    completion_ = std::move(completion);
    // Partner requests without a body of their own send "{}".
    const platform::net::Bytes body =
        request_.body.empty() ? platform::net::Bytes{'{', '}'} : request_.body;
    tempURL_ = bodyFolder_ / uniqueBodyName();
    (void)storage::createFolders(bodyFolder_);
    if (storage::writeAtomically(*tempURL_, body)) {
        request_.bodyFile = tempURL_;
    } else {
        // The folder cannot take the file: send the same bytes from memory.
        tempURL_.reset();
        request_.body = body;
    }
    send();
}

void DataTask::send() {
    client_->send(
        request_,
        [self = shared_from_this()](Answer answer) { self->didComplete(std::move(answer)); },
        queue_);
}

void DataTask::didComplete(Answer answer) {
    if (!answer.ok() && answer.error().timedOut && retryCount_ < kMaxRetries) {
        ++retryCount_;
        send();
        return;
    }
    if (tempURL_) (void)storage::removeItem(*tempURL_);
    if (auto completion = std::move(completion_)) completion(std::move(answer));
}

}  // namespace qv7
