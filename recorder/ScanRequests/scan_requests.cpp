/*
 * Builds and reads the three partner calls (upload start, upload done and run) and starts archive
 * uploads, all sharing one HttpClient, idle time-out, body folder and delivery queue. Each call
 * turns the scan id into an address under the current server URL, posts to it through its own
 * DataTask, and hands the answer to a static reader that maps it to a value or a ServiceError; a
 * call with no usable address reports its failure on the queue without sending. The server URL may
 * change at any time; it is guarded by mutex_ and read once per request. readUploadStart and
 * readRun judge an answer in a fixed order: no answer, a named refusal status, an empty body, any
 * other non-success status, and only then the body.
 */
#include "recorder/ScanRequests/scan_requests.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "platform/net/url.h"

namespace qv7 {

namespace net = platform::net;
using platform::fail;

namespace {

constexpr const char* kUploadStartPath = "/v2/scans/upload_start/";
constexpr const char* kUploadDonePath = "/v2/scans/upload_done/";
constexpr const char* kRunPath = "/v2/scans/run/";

// The statuses the partner service uses for refusals it names.
bool isClassifiedError(int status) {
    // A 403 or a 400 is not among these, so it falls through to the generic failure of its call.
    return status == 401 || status == 402 || status == 404 || (status >= 500 && status <= 505);
}

bool isSuccess(int status) {
    // Redirect statuses count as success here as well.
    return status >= 200 && status <= 399;
}

std::string fieldText(const nlohmann::ordered_json& value) {
    // A parameter that is not text is sent in its JSON form, so 5 becomes "5" and true becomes
    // "true".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

QV7ScanRequests::QV7ScanRequests(const ScanServiceSettings& settings,
                                 platform::dispatch::QueuePtr deliveryQueue,
                                 std::filesystem::path bodyFolder)
    : idleTimeout_(settings.idleTimeout),
      queue_(std::move(deliveryQueue)),
      bodyFolder_(std::move(bodyFolder)),
      client_(std::make_shared<net::HttpClient>(
          net::HttpClient::Options{net::AddressPolicy{settings.allowInsecureLoopback}, 6})),
      serverURL_(settings.serverURL) {}

std::string QV7ScanRequests::serverURL() const {
    std::lock_guard lock(mutex_);
    return serverURL_;
}

platform::Status QV7ScanRequests::setServerURL(const std::string& url) {
    // The address policy judges the URL before the lock is taken; a refused URL leaves the old one
    // in place, and the refusal is returned.
    if (auto allowed = client_->addressPolicy().check(url); !allowed) return allowed;
    std::lock_guard lock(mutex_);
    serverURL_ = url;
    return {};
}

std::optional<std::string> QV7ScanRequests::address(const std::string& path,
                                                    const std::string& scanID) const {
    // These three ids give no address; any other id is percent-encoded and placed right after the
    // path, so "abc" with the run path gives "<server URL>/v2/scans/run/abc".
    if (scanID.empty() || scanID == "." || scanID == "..") return std::nullopt;
    return serverURL() + path + net::percentEncoded(scanID);
}

void QV7ScanRequests::send(std::string url, std::function<void(net::HttpResult)> handler) {
    net::Request request;
    request.url = std::move(url);
    request.method = net::Method::post;
    request.timeout = idleTimeout_;
    request.acceptedStatuses = {100, 599};  // every answer is judged by its handler
    // Each request gets its own DataTask, which keeps itself alive until it is done and resends
    // after idle time-outs.
    auto task = std::make_shared<DataTask>(std::move(request), client_, queue_, bodyFolder_);
    task->start(std::move(handler));
}

void QV7ScanRequests::uploadStart(const std::string& scanID,
                                  Completion<PredesignedPostData> completion) {
    auto url = address(kUploadStartPath, scanID);
    if (!url) {
        // The failure is delivered through the queue like a real answer, rather than from inside
        // this call.
        queue_->async(
            [completion] { completion(fail(ServiceError(ScanError::Kind::uploadStartFailed))); });
        return;
    }
    send(*url, [completion](net::HttpResult answer) { completion(readUploadStart(answer)); });
}

void QV7ScanRequests::upload(std::shared_ptr<ScanRecording> recording,
                             const PredesignedPostData& postData, UploadTask::Progress progress,
                             Completion<std::string> completion) {
    auto task = std::make_shared<UploadTask>(std::move(recording), postData.url, postData.fields,
                                             client_, queue_, bodyFolder_, idleTimeout_,
                                             std::move(progress), std::move(completion));
    // start() is posted to the queue because the task expects to start there; packing the archive
    // and writing the body happen on that queue.
    queue_->async([task] { task->start(); });
}

void QV7ScanRequests::uploadDone(const std::string& scanID, const std::string& etag,
                                 DoneCompletion completion) {
    auto url = address(kUploadDonePath, scanID);
    // The query goes onto the whole address, so the port and any base path stay.
    auto withQuery = url ? net::appendingQuery(*url, {{"etag", etag}})
                         : platform::Result<std::string>(fail("no scan id"));
    // A missing address and a failed query append both end as uploadDoneFailed.
    if (!withQuery) {
        queue_->async(
            [completion] { completion(ServiceError(ScanError::Kind::uploadDoneFailed)); });
        return;
    }
    send(*withQuery, [completion](net::HttpResult answer) { completion(readUploadDone(answer)); });
}

void QV7ScanRequests::run(const std::string& scanID, Completion<Scan> completion) {
    auto url = address(kRunPath, scanID);
    if (!url) {
        queue_->async([completion] { completion(fail(ServiceError(ScanError::Kind::runFailed))); });
        return;
    }
    send(*url, [completion](net::HttpResult answer) { completion(readRun(answer)); });
}

platform::Result<PredesignedPostData, ServiceError> QV7ScanRequests::readUploadStart(
    const net::HttpResult& answer) {
    if (!answer.ok()) {
        spdlog::warn("recorder: upload start got no answer: {}", answer.error().describe());
        return fail(ServiceError(ScanError::Kind::uploadStartFailed));
    }
    const int status = answer->statusCode;
    // Named refusals are checked before the body: a 404 with an empty body gives serverError(404),
    // a 200 with an empty body gives empty, and so does a 403 with an empty body.
    if (isClassifiedError(status))
        return fail(ServiceError(ScanError::serverError(status, "upload_start")));
    if (answer->body.empty()) return fail(ServiceError(CommonError::empty));
    if (!isSuccess(status)) return fail(ServiceError(ScanError::Kind::uploadStartFailed));
    // The body is parsed as ordered_json so the params keep the server's order, which becomes the
    // order of the form fields in the upload body.
    auto body = nlohmann::ordered_json::parse(answer->body.begin(), answer->body.end(), nullptr,
                                              /*allow_exceptions=*/false);
    if (body.is_discarded())
        return fail(
            ServiceError::other("The data couldn't be read because it isn't in the "
                                "correct format."));
    const auto decodeError = ServiceError(ScanError::couldntDecode("PredesignedPostData"));
    if (!body.is_object()) return fail(decodeError);
    auto url = body.find("url");
    auto params = body.find("params");
    if (url == body.end() || !url->is_string() || params == body.end() || !params->is_object())
        return fail(decodeError);
    PredesignedPostData data;
    data.url = url->get<std::string>();
    for (const auto& [name, value] : params->items())
        data.fields.emplace_back(name, fieldText(value));
    return data;
}

platform::Result<Scan, ServiceError> QV7ScanRequests::readRun(const net::HttpResult& answer) {
    if (!answer.ok()) {
        spdlog::warn("recorder: run got no answer: {}", answer.error().describe());
        return fail(ServiceError(ScanError::Kind::runFailed));
    }
    const int status = answer->statusCode;
    if (isClassifiedError(status)) return fail(ServiceError(ScanError::serverError(status, "run")));
    if (answer->body.empty()) return fail(ServiceError(CommonError::empty));
    if (!isSuccess(status)) return fail(ServiceError(ScanError::Kind::runFailed));
    // Scan::decode's own reason is not kept; any decode failure becomes couldntDecode("Scan").
    auto scan = Scan::decode(answer->bodyText());
    if (!scan) return fail(ServiceError(ScanError::couldntDecode("Scan")));
    return std::move(*scan);
}

// Gives nothing on success; the body is never read, so an empty body is accepted here.
std::optional<ServiceError> QV7ScanRequests::readUploadDone(const net::HttpResult& answer) {
    if (!answer.ok()) {
        spdlog::warn("recorder: upload done got no answer: {}", answer.error().describe());
        return ServiceError(ScanError::Kind::uploadDoneFailed);
    }
    const int status = answer->statusCode;
    if (isClassifiedError(status))
        return ServiceError(ScanError::serverError(status, "upload_done"));
    if (isSuccess(status)) return std::nullopt;
    return ServiceError(ScanError::Kind::uploadDoneFailed);
}

}  // namespace qv7
