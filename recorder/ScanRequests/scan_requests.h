#pragma once
// QV7ScanRequests: the request layer for the partner scan service. It builds and sends the
// four exchanges of an upload — upload start, the archive upload, upload done and run — and
// turns each answer into a result or an error value:
//
//   upload start  POST <base>/v2/scans/upload_start/<scan id>           → {"url", "params"}
//   archive       POST <url of upload start>, multipart form             → "Etag" header
//   upload done   POST <base>/v2/scans/upload_done/<scan id>?etag=<etag> → any body
//   run           POST <base>/v2/scans/run/<scan id>                     → a Scan record
//
// The scan id is sent as one escaped path segment. The three partner requests carry the body
// "{}" and no header of their own; each is its own task with its own completion, so two
// requests for the same address at once each get their own answer. Whole answer bodies are
// read before they are judged.
//
// Answers in order: no answer at all (a transport failure after the retries) → the step's
// failure (uploadStartFailed, runFailed, uploadDoneFailed); 401, 402, 404, 500…505 →
// serverError(status, "upload_start" / "upload_done" / "run"); for upload start and run an
// empty body → CommonError.empty, another status outside 200…399 → the step's failure, a
// body that does not decode → couldntDecode("PredesignedPostData" / "Scan") (upload start: a
// body that is not JSON at all → the reader's own error text).
//
// Addresses must be https; plain http reaches a loopback host only when the settings allow
// it. Threads: every operation on any thread; completions and progress run on the delivery
// queue given at construction.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"
#include "qv7/errors.h"
#include "qv7/scan.h"
#include "qv7/setup.h"
#include "recorder/ScanRequests/Tasks/data_task.h"
#include "recorder/ScanRequests/Tasks/upload_task.h"

namespace qv7 {

// What upload start answers: where to post the archive and the form fields to send with it,
// in the order the answer gave them (values that are not text in their JSON form).
struct PredesignedPostData {
    std::string url;
    FormFields fields;
};

class QV7ScanRequests {
  public:
    template <class T>
    using Completion = std::function<void(platform::Result<T, ServiceError>)>;
    using DoneCompletion = std::function<void(std::optional<ServiceError>)>;

    QV7ScanRequests(const ScanServiceSettings& settings, platform::dispatch::QueuePtr deliveryQueue,
                    std::filesystem::path bodyFolder);

    std::string serverURL() const;
    // Takes a new base address; refuses (and keeps the old one) an address that is not
    // absolute or that the address rule forbids.
    platform::Status setServerURL(const std::string& url);

    void uploadStart(const std::string& scanID, Completion<PredesignedPostData> completion);
    void upload(std::shared_ptr<ScanRecording> recording, const PredesignedPostData& postData,
                UploadTask::Progress progress, Completion<std::string> completion);
    void uploadDone(const std::string& scanID, const std::string& etag, DoneCompletion completion);
    void run(const std::string& scanID, Completion<Scan> completion);

    const platform::dispatch::QueuePtr& deliveryQueue() const { return queue_; }

    // How upload start and run read an answer; public for the tests of the status table.
    static platform::Result<PredesignedPostData, ServiceError> readUploadStart(
        const platform::net::HttpResult& answer);
    static platform::Result<Scan, ServiceError> readRun(const platform::net::HttpResult& answer);
    static std::optional<ServiceError> readUploadDone(const platform::net::HttpResult& answer);

  private:
    // The partner address of an exchange, or none when the scan id cannot be one segment.
    std::optional<std::string> address(const std::string& path, const std::string& scanID) const;
    void send(std::string url, std::function<void(platform::net::HttpResult)> handler);

    const std::chrono::milliseconds idleTimeout_;
    const platform::dispatch::QueuePtr queue_;
    const std::filesystem::path bodyFolder_;
    const std::shared_ptr<platform::net::HttpClient> client_;
    mutable std::mutex mutex_;
    std::string serverURL_;
};

}  // namespace qv7
