/*
 * Runs HTTP transfers through libcurl's easy interface, one easy handle per request. send queues
 * the work on the client's concurrent worker queue and posts the result to the callback queue,
 * while perform runs the work on the calling thread. Both end in performWith, which checks the
 * address and header fields, prepares an optional download file and body file, and configures curl
 * with the callbacks below, all sharing one Transfer record. It then runs the transfer and maps
 * the outcome to a Response or an HttpError. A download goes to a temporary file beside its
 * destination, which it replaces only after an accepted status; each failure after that file is
 * opened removes it.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/dispatch/main_loop.h"
#include "platform/net/redaction.h"
#include "platform/storage/files.h"

namespace platform::net {

namespace fs = std::filesystem;

namespace {

// call_once makes curl_global_init run only for the first client constructed, whichever thread
// that is on; later constructors skip it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The cancel handle that send returns. The worker reads its atomic flag through flag(), so a
// cancel() from any thread is seen by the next progress callback.
class Handle final : public CancellableRequest {
  public:
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }
    const std::atomic<bool>& flag() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

// What one transfer collects while it runs.
struct Transfer {
    // Points at the caller's flag or at a Handle's flag; the transfer only reads it.
    const std::atomic<bool>* cancelled = nullptr;
    // The idle limit: the transfer ends once no byte has moved either way for this long.
    std::chrono::milliseconds idleLimit{0};
    // The idle clock starts when the Transfer is made, so the limit also covers the wait before
    // the first byte moves.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    bool idleExpired = false;
    Response response;
    std::ofstream file;  // downloads write here instead of the body
    bool fileFailed = false;
    std::ifstream bodyFile;  // bodies sent from a file are read from here
    bool bodyFileFailed = false;
    // Points into the Request. The request and this Transfer both last only for one performWith
    // call.
    const std::function<void(int64_t, int64_t)>* uploadProgress = nullptr;
    curl_off_t bodySize = 0;
};

// curl's read callback for bodies streamed from a file. It fills up to size*count bytes and
// returns how many it read, which is 0 at end of file and ends the body. Only bad() aborts,
// because the eof and fail bits set by the final short read are expected.
size_t readBody(char* buffer, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->bodyFile.read(buffer, static_cast<std::streamsize>(size * count));
    if (transfer->bodyFile.bad()) {
        transfer->bodyFileFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(transfer->bodyFile.gcount());
}

// curl's write callback. Body bytes go to the download file when one is open and are otherwise
// appended to the in-memory body. Returning any count other than length makes curl stop with a
// write error.
size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t length = size * count;
    if (transfer->file.is_open()) {
        transfer->file.write(data, static_cast<std::streamsize>(length));
        if (!transfer->file) {
            transfer->fileFailed = true;
            return 0;  // stops the transfer with a write error
        }
    } else {
        transfer->response.body.insert(transfer->response.body.end(), data, data + length);
    }
    return length;
}

// curl calls this for each header line, including the status line and the blank line that ends the
// block.
size_t writeHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A status line starts a new header block, so the headers of an interim answer are dropped and
    // only the final answer's headers remain.
    if (line.rfind("HTTP/", 0) == 0) {
        transfer->response.headers = HeaderMap();  // a new response (after 100 Continue)
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        // Spaces and tabs after the colon are trimmed, and the line's CR/LF was already stripped,
        // so 'X-A:  b' stores 'b'. The blank line and any line without a colon add nothing.
        std::string value = line.substr(colon + 1);
        size_t first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? "" : value.substr(first);
        transfer->response.headers.add(line.substr(0, colon), value);
    }
    // Always reports the whole line as consumed, because a smaller count would abort the transfer.
    return size * count;
}

// curl's progress callback; a non-zero return aborts with CURLE_ABORTED_BY_CALLBACK. Cancellation
// is checked first on every call. A change in either byte count resets the idle clock. The
// transfer is stopped only when neither count moved and a positive limit has passed since the last
// change. Upload progress is reported only when the sent count grew.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->cancelled->load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
        const bool sentMore = uploaded != transfer->uploaded;
        transfer->downloaded = downloaded;
        transfer->uploaded = uploaded;
        transfer->lastActivity = now;
        if (sentMore && transfer->uploadProgress && *transfer->uploadProgress) {
            (*transfer->uploadProgress)(static_cast<int64_t>(uploaded),
                                        static_cast<int64_t>(transfer->bodySize));
        }
    } else if (transfer->idleLimit.count() > 0 &&
               now - transfer->lastActivity >= transfer->idleLimit) {
        // Marked so performWith can tell an idle stop from a cancel, since both abort the same
        // way.
        transfer->idleExpired = true;
        return 1;
    }
    return 0;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Example: destination 'm.bin' in process 4242 gives 'm.bin.download-4242-' followed by a random
// 64-bit number, in the destination's own folder. The generator is per thread, so concurrent
// workers share no generator state.
fs::path temporaryDownloadPath(const fs::path& destination) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    fs::path temporary = destination;
    // The process id lets a later start tell the leftover of a killed run (stale_files.h).
    temporary += ".download-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    return temporary;
}

// These deleters let unique_ptr release the easy handle and the header list on every return path.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

// The worker queue caps how many requests run at once (6 by default). curl is initialised before
// any request can be sent.
HttpClient::HttpClient(Options options)
    : addressPolicy_(options.addressPolicy),
      workers_(dispatch::makeConcurrentQueue("net.http", options.maxConcurrentRequests)) {
    initialiseCurlOnce();
}

AddressPolicy HttpClient::addressPolicy() const {
    std::lock_guard lock(mutex_);
    return addressPolicy_;
}

void HttpClient::setAddressPolicy(AddressPolicy policy) {
    std::lock_guard lock(mutex_);
    addressPolicy_ = policy;
}

std::shared_ptr<CancellableRequest> HttpClient::send(Request request, Completion completion,
                                                     dispatch::QueuePtr callbackQueue) const {
    // The handle is made before queueing, so the caller can cancel even before the worker starts;
    // performWith checks the flag first. The lambda also captures the handle, which keeps the flag
    // alive for the worker if the caller drops the returned pointer.
    auto handle = std::make_shared<Handle>();
    if (!callbackQueue) callbackQueue = dispatch::mainQueue();
    // The worker holds the policy of this moment by value, never the client itself.
    workers_->async([policy = addressPolicy(), request = std::move(request),
                     completion = std::move(completion), callbackQueue, handle]() mutable {
        auto result = performWith(request, policy, handle->flag());
        // The result is posted rather than handed over on the worker, so the completion runs on
        // the chosen queue. A null completion is skipped.
        callbackQueue->async(
            [completion = std::move(completion), result = std::move(result)]() mutable {
                if (completion) completion(std::move(result));
            });
    });
    return handle;
}

HttpResult HttpClient::perform(const Request& request, const std::atomic<bool>& cancelled) const {
    return performWith(request, addressPolicy(), cancelled);
}

HttpResult HttpClient::performWith(const Request& request, const AddressPolicy& policy,
                                   const std::atomic<bool>& cancelled) {
    // Refusals come before any network work: a set cancel flag, an address the policy rejects, or
    // a header name or value holding CR or LF, or a name holding a colon, which would split or
    // reshape the header line curl writes.
    if (cancelled) return fail(HttpError::cancelled());
    if (auto allowed = policy.check(request.url); !allowed) {
        return fail(HttpError::requestMapping(allowed.error().message));
    }
    for (const auto& [name, value] : request.headers.entries()) {
        if (hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
            return fail(
                HttpError::requestMapping("refused a header field with a line break: " + name));
        }
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(HttpError::transport("cannot start a transfer"));
    CURL* curl = easy.get();

    Transfer transfer;
    transfer.cancelled = &cancelled;
    // The request's timeout is an idle limit, not a cap on the whole transfer; a value of 0
    // disables it.
    transfer.idleLimit = request.timeout;
    transfer.response.url = request.url;

    fs::path temporary;
    // The destination's folder is created first, then a new temporary file is opened and
    // truncated. A failure here returns before curl is configured.
    if (request.downloadDestination) {
        if (auto made = storage::createFolders(request.downloadDestination->parent_path()); !made) {
            return fail(
                HttpError::transport("cannot make the download folder: " + made.error().message));
        }
        temporary = temporaryDownloadPath(*request.downloadDestination);
        transfer.file.open(temporary, std::ios::binary | std::ios::trunc);
        if (!transfer.file)
            return fail(HttpError::transport("cannot write the download: " + temporary.string()));
    }
    if (request.bodyFile) {
        std::error_code error;
        // The size is read once here and becomes both the declared body length and the total
        // passed to upload progress.
        const auto size = fs::file_size(*request.bodyFile, error);
        transfer.bodyFile.open(*request.bodyFile, std::ios::binary);
        if (error || !transfer.bodyFile) {
            return fail(HttpError::requestMapping("cannot read the body file " +
                                                  request.bodyFile->filename().string()));
        }
        transfer.bodySize = static_cast<curl_off_t>(size);
    } else {
        transfer.bodySize = static_cast<curl_off_t>(request.body.size());
    }
    transfer.uploadProgress = &request.uploadProgress;
    // Called on each failure after the temporary exists. It closes the download stream and deletes
    // the temporary, ignoring a failed removal.
    auto discardTemporary = [&] {
        if (transfer.file.is_open()) transfer.file.close();
        if (!temporary.empty()) (void)storage::removeItem(temporary);
    };

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Only https is allowed unless the policy permits plain http on loopback. Redirects are off,
    // so a redirect answer comes back as it is. NOSIGNAL keeps curl from using signals for its
    // timeouts, which matters on worker threads. Connecting gets 15 seconds, separate from the
    // idle limit.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR,
                     policy.allowInsecureLoopback ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    // GET and HEAD send no body. Each other method declares its length up front and sends a body,
    // either streamed from the file or taken from memory. PUT, PATCH and DELETE reuse the POST
    // setup with the method name replaced.
    switch (request.method) {
        case Method::get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Method::head:
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            break;
        default:
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, transfer.bodySize);
            if (request.bodyFile) {
                // Streamed: curl pulls the body from the file as it sends.
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
                curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
            } else {
                // curl reads these bytes in place without copying them; request.body stays
                // untouched because the request is borrowed for the whole call. An empty body
                // passes a literal empty string, since an empty vector's data() may be null.
                curl_easy_setopt(
                    curl, CURLOPT_POSTFIELDS,
                    request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
            }
            if (request.method != Method::post) {
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST,
                                 std::string(toString(request.method)).c_str());
            }
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers.entries()) {
        // A header with an empty value is written as 'Name;', which curl sends as 'Name:' with
        // nothing after it; 'Name:' alone would instead remove the header.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // An empty Expect entry stops curl from sending Expect: 100-continue and waiting for the
    // interim answer before the body.
    list = curl_slist_append(list, "Expect:");
    // Applies when there is no in-memory body or the body comes from a file. The empty entry
    // removes the Content-Type that curl adds to a POST.
    if ((request.body.empty() || request.bodyFile) && !request.headers.contains("Content-Type")) {
        list = curl_slist_append(list, "Content-Type:");  // no type given, none sent
    }
    // curl keeps this pointer until the transfer ends, so the list must outlive curl_easy_perform;
    // the unique_ptr frees it when the function returns.
    std::unique_ptr<curl_slist, ListDeleter> headerList(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());

    CURLcode code = curl_easy_perform(curl);
    // The file is closed before an outcome is chosen, so a failure path can delete it and the
    // success path moves a flushed file.
    if (transfer.file.is_open()) transfer.file.close();
    // An idle stop and a cancel both abort through the callback, so the idle flag is checked
    // first. A cancel that arrived meanwhile still wins and reports cancelled.
    if (transfer.idleExpired && !cancelled) {
        discardTemporary();
        return fail(HttpError::timeout("The request timed out: nothing was sent or received for " +
                                       std::to_string(request.timeout.count()) + " ms"));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK || cancelled) {
        discardTemporary();
        return fail(HttpError::cancelled());
    }
    // Local causes replace curl's text: a failed download write or body-file read names that
    // problem, and the body-file text wins if both are set. curl's own time-out, such as the
    // 15-second connect limit, becomes a timeout error. Texts are redacted before they leave.
    if (code != CURLE_OK) {
        discardTemporary();
        std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
        if (transfer.fileFailed) detail = "cannot write the download";
        if (transfer.bodyFileFailed) detail = "cannot read the body file";
        if (code == CURLE_OPERATION_TIMEDOUT) return fail(HttpError::timeout(redactText(detail)));
        return fail(HttpError::transport(redactText(detail)));
    }
    // Any status curl received counts as a completed transfer here; acceptedStatuses alone decides
    // whether it is a success.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.statusCode = static_cast<int>(status);

    if (!request.acceptedStatuses.contains(transfer.response.statusCode)) {
        // For a download, the rejected answer's body went to the temporary file rather than to
        // memory, so it is read back before the file is deleted; a failed read leaves the body
        // empty.
        if (!temporary.empty()) {
            // The error answer's body is what the caller may want to read, not a model file.
            if (auto body = storage::readBytes(temporary))
                transfer.response.body = std::move(*body);
        }
        discardTemporary();
        return fail(HttpError::statusCode(std::move(transfer.response)));
    }
    // Only an accepted answer replaces the destination, so a file already there survives every
    // failure. A failed move still deletes the temporary.
    if (!temporary.empty()) {
        if (auto moved = storage::moveReplacing(temporary, *request.downloadDestination); !moved) {
            discardTemporary();
            return fail(HttpError::transport("cannot keep the download: " + moved.error().message));
        }
    }
    return std::move(transfer.response);
}

// Builds a multi-line command for logs with the method, the redacted headers, the body (if any)
// redacted according to its Content-Type or an empty type when none is given, and the redacted URL
// last.
std::string HttpClient::curlCommand(const Request& request) {
    std::string command = "$ curl -v \\\n\t-X " + std::string(toString(request.method)) + " \\\n";
    const HeaderMap shown = redactHeaders(request.headers);
    for (const auto& [name, value] : shown.entries()) {
        command += "\t-H \"" + name + ": " + value + "\" \\\n";
    }
    if (!request.body.empty()) {
        command += "\t-d \"" +
                   redactBody(request.body, request.headers.value("Content-Type").value_or("")) +
                   "\" \\\n";
    }
    return command + "\t\"" + redactURL(request.url) + "\"";
}

}  // namespace platform::net
