/*
 * Carries one archive upload through its steps: start() packs the recording folder with
 * makeArchive, upload() writes the multipart body file with writeBody and posts it, and
 * didComplete() turns the answer into the Etag or an error. Every ending goes through finish(),
 * which moves the completion out before calling it, so only the first result is delivered and
 * progress calls that run later find it empty and stop. The send closure holds the task strongly
 * until the answer arrives, while the progress closure holds it only weakly.
 */
#include "recorder/ScanRequests/Tasks/upload_task.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "platform/archive/zip_writer.h"
#include "platform/storage/files.h"
#include "recorder/Core/names.h"

namespace qv7 {

namespace fs = std::filesystem;
namespace net = platform::net;
namespace storage = platform::storage;

namespace {

constexpr const char* kCRLF = "\r\n";

// CR or LF would end the header line early and a double quote would close the quoted name, so any
// of them makes the part unreadable.
bool breaksPartHeader(const std::string& text) {
    return text.find_first_of("\r\n\"") != std::string::npos;
}

}  // namespace

UploadTask::UploadTask(std::shared_ptr<ScanRecording> recording, std::string serverURL,
                       FormFields fields, std::shared_ptr<const net::HttpClient> client,
                       platform::dispatch::QueuePtr queue, fs::path bodyFolder,
                       std::chrono::milliseconds idleTimeout, Progress progress,
                       Completion completion)
    : recording_(std::move(recording)),
      serverURL_(std::move(serverURL)),
      fields_(std::move(fields)),
      client_(std::move(client)),
      queue_(std::move(queue)),
      bodyFolder_(std::move(bodyFolder)),
      idleTimeout_(idleTimeout),
      progress_(std::move(progress)),
      completion_(std::move(completion)) {}

std::string UploadTask::makeBoundary() {
    return makeRecordingID();
}

bool UploadTask::makeArchive(const fs::path& source, const fs::path& destination) {
    if (storage::fileExists(destination) && !storage::removeItem(destination)) {
        (void)storage::removeItem(destination);
        return false;
    }
    // On failure the partly written ZIP is removed, so no incomplete archive is left at the
    // destination.
    if (auto written = platform::archive::writeStoredZipOfFolder(destination, source); !written) {
        spdlog::warn("recorder: cannot pack the recording: {}", written.error().message);
        (void)storage::removeItem(destination);
        return false;
    }
    return true;
}

platform::Result<int64_t, ServiceError> UploadTask::writeBody(const fs::path& bodyFile,
                                                              const std::string& boundary,
                                                              const FormFields& fields,
                                                              const fs::path& archive) {
    // Every field is checked before any file is opened, so a rejected field leaves no body file
    // behind.
    for (const auto& [name, value] : fields) {
        if (breaksPartHeader(name) || breaksPartHeader(value))
            return platform::fail(ServiceError(CommonError::couldntEncode));
    }
    std::ifstream in(archive, std::ios::binary);
    if (!in) return platform::fail(ServiceError(ScanError::Kind::archiveFail));
    (void)storage::createFolders(bodyFile.parent_path());
    std::ofstream out(bodyFile, std::ios::binary | std::ios::trunc);
    if (!out) return platform::fail(ServiceError(ScanError::Kind::uploadFailed));

    // Each part follows a "--boundary" line and the body ends with "--boundary--"; the first
    // delimiter is written here, and each field part writes the next one after its value.
    out << "--" << boundary << kCRLF;
    for (const auto& [name, value] : fields) {
        out << "Content-Disposition: form-data; name=\"" << name << "\"" << kCRLF
            << "Content-Type: text/plain;charset=UTF-8" << kCRLF << kCRLF << value << kCRLF << "--"
            << boundary << kCRLF;
    }
    out << "Content-Disposition: form-data; name=\"file\"" << kCRLF << kCRLF;
    // Copies in 1 MiB chunks and writes whatever each read got: a 2.5 MiB archive gives reads of
    // 1, 1 and 0.5 MiB, and the short third read ends the loop after its bytes are written.
    std::vector<char> chunk(1 << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out.write(chunk.data(), in.gcount());
    }
    // bad() marks a real read error; reaching the end of the file sets only eof and fail, which is
    // the normal way out of the loop.
    if (in.bad()) return platform::fail(ServiceError(ScanError::Kind::archiveFail));
    out << kCRLF << "--" << boundary << "--" << kCRLF;
    out.flush();
    if (!out) return platform::fail(ServiceError(ScanError::Kind::uploadFailed));
    // After the flush the put position equals the bytes written, which is the body size reported
    // with each progress call.
    const auto size = static_cast<int64_t>(out.tellp());
    return size;
}

void UploadTask::start() {
    if (!makeArchive(recording_->baseURL(), recording_->archiveURL())) {
        finish(platform::fail(ServiceError(ScanError::Kind::archiveFail)));
        return;
    }
    upload(recording_->archiveURL());
}

void UploadTask::upload(const fs::path& archive) {
    const std::string boundary = makeBoundary();
    // The name depends only on the recording id, so a later attempt for the same recording
    // overwrites this file.
    tempURL_ = bodyFolder_ / (recording_->id() + ".txt");
    auto written = writeBody(tempURL_, boundary, fields_, archive);
    if (!written) {
        finish(platform::fail(written.error()));
        return;
    }
    totalSize_ = *written;

    net::Request request;
    request.url = serverURL_;
    request.method = net::Method::post;
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.set("Accept", "*/*");
    request.headers.set("Accept-Encoding", "gzip, deflate");
    request.headers.set("Connection", "keep-alive");
    // Content-Length comes from the body file's size.
    request.bodyFile = tempURL_;
    request.timeout = idleTimeout_;
    request.acceptedStatuses = {100, 599};  // every answer is judged here

    // Fractions reach the queue only when they change; the last one sent is remembered on the
    // transfer's thread.
    auto lastFraction = std::make_shared<std::atomic<double>>(0.0);
    std::weak_ptr<UploadTask> weak = weak_from_this();
    request.uploadProgress = [weak, lastFraction, queue = queue_](int64_t sent, int64_t total) {
        // A transfer with no known total reports nothing, which also avoids a division by zero.
        if (total <= 0) return;
        const double fraction = static_cast<double>(sent) / static_cast<double>(total);
        // exchange stores the new fraction and returns the previous one in one step, so two equal
        // reports in a row, such as 0.5 then 0.5, queue only one call.
        if (fraction == lastFraction->exchange(fraction)) return;
        queue->async([weak, fraction] {
            auto self = weak.lock();
            // Once finish() has run, completion_ is empty, so progress queued before the answer
            // but run after it is dropped.
            if (!self || !self->completion_ || !self->progress_) return;
            spdlog::debug("recorder: upload {:.3f}", fraction);
            self->progress_(fraction, self->totalSize_);
        });
    };
    client_->send(
        std::move(request),
        [self = shared_from_this()](net::HttpResult answer) {
            self->didComplete(std::move(answer));
        },
        queue_);
}

void UploadTask::didComplete(net::HttpResult answer) {
    if (!answer.ok()) {
        spdlog::warn("recorder: the archive upload failed: {}", answer.error().describe());
        finish(platform::fail(ServiceError(ScanError::Kind::uploadFailed)));
        return;
    }
    const int status = answer->statusCode;
    auto etag = answer->headers.value("Etag");
    // A 204 without an Etag header fails as a server error, as does a 404 that has one; a 201 with
    // an Etag succeeds.
    if (status < 200 || status > 399 || !etag) {
        finish(platform::fail(ServiceError(ScanError::serverError(status, "S3_upload"))));
        return;
    }
    (void)storage::removeItem(tempURL_);
    finish(std::move(*etag));
}

void UploadTask::finish(platform::Result<std::string, ServiceError> result) {
    // Moving the completion out leaves completion_ empty, so a second finish() delivers nothing.
    if (auto completion = std::move(completion_)) completion(std::move(result));
}

}  // namespace qv7
