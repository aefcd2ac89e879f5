#pragma once
// UploadTask: sends one recording's archive to the storage address an upload start answered.
// It packs the recording folder into a stored (uncompressed) ZIP at the recording's archive
// location, writes a multipart/form-data body around it — the presigned form fields in their
// order, then the archive as the part "file" — into "<Documents>/temp/<recording id>.txt",
// streaming the archive rather than reading it into memory, and posts that file. The answer
// must have a status from 200 to 399 and an "Etag" header. The archive upload is never
// retried.
//
// Results: the Etag's value; archiveFail when the folder cannot be packed; couldntEncode when
// a field name or value holds CR, LF or a double quote (it would break the part's header);
// uploadFailed when no answer came or the body file cannot be written; serverError(status,
// "S3_upload") for any other answer. After a success the body file is removed; after a
// failure it stays (the next attempt replaces it).
//
// Threads: start() on the queue given at construction, where the completion and every
// progress call run too. Progress reports (fraction sent, body size) each time the fraction
// changes.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"
#include "qv7/errors.h"
#include "qv7/scan_recording.h"

namespace qv7 {

using FormFields = std::vector<std::pair<std::string, std::string>>;

class UploadTask : public std::enable_shared_from_this<UploadTask> {
  public:
    using Progress = std::function<void(double fraction, int64_t totalBytes)>;
    using Completion = std::function<void(platform::Result<std::string, ServiceError>)>;

    UploadTask(std::shared_ptr<ScanRecording> recording, std::string serverURL, FormFields fields,
               std::shared_ptr<const platform::net::HttpClient> client,
               platform::dispatch::QueuePtr queue, std::filesystem::path bodyFolder,
               std::chrono::milliseconds idleTimeout, Progress progress, Completion completion);

    void start();

    // Replaces `destination` by a stored ZIP of everything below `source`; false on failure
    // (nothing is left at the destination then).
    static bool makeArchive(const std::filesystem::path& source,
                            const std::filesystem::path& destination);
    // Writes the multipart body into `bodyFile`: the fields, then the archive as "file".
    static platform::Result<int64_t, ServiceError> writeBody(const std::filesystem::path& bodyFile,
                                                             const std::string& boundary,
                                                             const FormFields& fields,
                                                             const std::filesystem::path& archive);
    // A new random UUID text in upper case.
    static std::string makeBoundary();

    const std::filesystem::path& tempURL() const { return tempURL_; }

  private:
    void upload(const std::filesystem::path& archive);
    void didComplete(platform::net::HttpResult answer);
    void finish(platform::Result<std::string, ServiceError> result);

    const std::shared_ptr<ScanRecording> recording_;
    const std::string serverURL_;
    const FormFields fields_;
    const std::shared_ptr<const platform::net::HttpClient> client_;
    const platform::dispatch::QueuePtr queue_;
    const std::filesystem::path bodyFolder_;
    const std::chrono::milliseconds idleTimeout_;
    const Progress progress_;
    Completion completion_;
    std::filesystem::path tempURL_;
    int64_t totalSize_ = 1;
};

}  // namespace qv7
