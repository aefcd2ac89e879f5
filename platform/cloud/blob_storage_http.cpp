/*
 * Fetches one blob over http(s) with libcurl, synchronously on the calling thread.
 * fetchBlobOverHttp builds the address from percent-escaped segments and sets up one easy handle.
 * A Transfer is shared with receive and progress through their context pointers. receive keeps
 * body bytes while the answer is 2xx and stops at maxSize; progress stops the transfer once the
 * task is cancelled. After perform, flags and codes are checked in a fixed order to give one
 * storage error or the bytes.
 */
#include "platform/cloud/blob_storage_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::cloud {

namespace {

// Lives on fetchBlobOverHttp's stack, which outlives curl_easy_perform. curl is kept so receive
// can ask for the current status.
struct Transfer {
    const StorageDownloadTask& task;
    CURL* curl;
    int64_t maxSize;
    StorageDownloadTask::Bytes body;
    bool exceeded = false;
};

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// The status is read for each chunk because bodies of redirects and error answers also pass
// through here; they are counted as taken but not kept. Example: with maxSize 100 and 90 bytes
// held, a 20-byte chunk gives 110 > 100. exceeded is then set, and returning less than length
// makes curl end with a write error.
size_t receive(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status)) return length;  // an error page: read and dropped
    if (transfer.body.size() + length > static_cast<size_t>(transfer.maxSize)) {
        transfer.exceeded = true;
        return 0;  // stops the transfer
    }
    transfer.body.insert(transfer.body.end(), data, data + length);
    return length;
}

// A non-zero return makes curl abort the transfer. curl calls this during the transfer as well as
// on data, so a cancel is noticed even while no bytes arrive.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->task.isCancelled() ? 1 : 0;
}

// Each segment is escaped alone and joined with "/", so "my file" becomes "my%20file" while the
// separators stay. The result starts with "/".
std::string escapedPath(CURL* curl, const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) {
        std::unique_ptr<char, void (*)(void*)> escaped(
            curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size())), curl_free);
        path += "/";
        path += escaped ? escaped.get() : "";
    }
    return path;
}

}  // namespace

Result<StorageDownloadTask::Bytes> fetchBlobOverHttp(const std::string& baseAddress,
                                                     const std::vector<std::string>& segments,
                                                     int64_t maxSize,
                                                     const StorageDownloadTask& task) {
    // Global curl set-up runs once, the first time any thread downloads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return fail(makeStorageError(StorageErrorCode::unknown, "cannot start an HTTP transfer"));
    std::string base = baseAddress;
    while (base.ends_with('/')) base.pop_back();
    std::string address = base + escapedPath(curl.get(), segments);
    std::string path;
    // The unescaped path, e.g. "a/b", is used only in error messages.
    for (const auto& segment : segments) path += (path.empty() ? "" : "/") + segment;

    Transfer transfer{task, curl.get(), maxSize, {}};
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    // Only http and https are accepted, both for the first request and for up to five redirects.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // curl is told not to use signals, as this runs on a worker thread. A transfer is aborted
    // after 30 s trying to connect, or after 60 s below 1 byte a second.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    // curl leaves progress calls off by default; turning them on is what lets progress see a
    // cancel.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A cancel and the size limit both also make perform fail, so they are checked before code;
    // that way they report cancelled or downloadSizeExceeded rather than unknown. Only after a
    // clean perform does the HTTP status count.
    if (task.isCancelled())
        return fail(makeStorageError(StorageErrorCode::cancelled, "The download was cancelled."));
    if (transfer.exceeded) {
        return fail(makeStorageError(StorageErrorCode::downloadSizeExceeded,
                                     "Object " + path + " is larger than the maximum of " +
                                         std::to_string(maxSize) + " bytes."));
    }
    if (code != CURLE_OK)
        return fail(makeStorageError(StorageErrorCode::unknown, curl_easy_strerror(code)));
    // status is that of the last response after redirects; 404 is the only status told apart, and
    // any other non-2xx is unknown.
    if (status == 404)
        return fail(makeStorageError(StorageErrorCode::objectNotFound,
                                     "Object " + path + " does not exist."));
    if (!isSuccess(status)) {
        return fail(makeStorageError(StorageErrorCode::unknown,
                                     "HTTP status " + std::to_string(status) + " for " + path));
    }
    return std::move(transfer.body);
}

}  // namespace platform::cloud
