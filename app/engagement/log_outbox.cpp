/*
 * Writes a log file as a complete mail message into an outbox folder. write() reads the log, makes
 * the folder, builds the text with composeMessage around a fresh random boundary, stages it in an
 * owner-only file and commits it under a name no existing message has. composeMessage touches no
 * files and can be called alone. The two date helpers give the Date header and the file-name
 * stamp, both in UTC.
 */
#include "app/engagement/log_outbox.h"

#include <unistd.h>

#include <ctime>
#include <sstream>
#include <system_error>

#include "app/core/uuid.h"
#include "platform/base/base64.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"

namespace korvane {

namespace {

constexpr const char* kOutboxCrlf = "\r\n";
constexpr size_t kOutboxBase64Line = 76;

std::string outboxDate(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // RFC 5322 date form, always in UTC with a +0000 zone.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

std::string outboxFileStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    // A stamp of the form YYYYMMDD-HHMMSS, to the second, which is why write needs its numbered
    // fallback names.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

// A header value is one line: line breaks would start new headers.
std::string oneHeaderLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

bool LogOutbox::canSendMail() const {
    if (!platform::storage::createFolders(folder_)) return false;
    // Write permission lets files be created in the folder, execute permission lets paths inside
    // it be reached.
    return ::access(folder_.c_str(), W_OK | X_OK) == 0;
}

std::string LogOutbox::composeMessage(const std::string& recipient, const std::string& attachment,
                                      std::chrono::system_clock::time_point now,
                                      const std::string& boundary) {
    std::ostringstream out;
    out << "From: Korvane <korvane@localhost>" << kOutboxCrlf;
    // Only the recipient comes from the caller, so only it is flattened to one line.
    out << "To: " << oneHeaderLine(recipient) << kOutboxCrlf;
    out << "Subject: " << title << kOutboxCrlf;
    out << "Date: " << outboxDate(now) << kOutboxCrlf;
    // The random boundary also makes each Message-ID unique.
    out << "Message-ID: <" << boundary << "@korvane.localhost>" << kOutboxCrlf;
    out << "MIME-Version: 1.0" << kOutboxCrlf;
    out << "Content-Type: multipart/mixed; boundary=\"" << boundary << "\"" << kOutboxCrlf;
    out << kOutboxCrlf;
    out << "--" << boundary << kOutboxCrlf;
    out << "Content-Type: text/plain; charset=utf-8" << kOutboxCrlf;
    out << "Content-Transfer-Encoding: 7bit" << kOutboxCrlf << kOutboxCrlf;
    out << "The app's log file is attached." << kOutboxCrlf;
    out << "--" << boundary << kOutboxCrlf;
    out << "Content-Type: text/plain; charset=utf-8; name=\"" << attachmentName << "\""
        << kOutboxCrlf;
    out << "Content-Disposition: attachment; filename=\"" << attachmentName << "\"" << kOutboxCrlf;
    out << "Content-Transfer-Encoding: base64" << kOutboxCrlf << kOutboxCrlf;
    const std::string encoded = platform::base64Encode(attachment);
    // Example: 200 encoded characters go out as lines of 76, 76 and 48.
    for (size_t at = 0; at < encoded.size(); at += kOutboxBase64Line) {
        out << encoded.substr(at, kOutboxBase64Line) << kOutboxCrlf;
    }
    // The closing delimiter, with its trailing "--", ends the multipart body.
    out << "--" << boundary << "--" << kOutboxCrlf;
    return out.str();
}

platform::Result<std::filesystem::path> LogOutbox::write(
    const std::filesystem::path& logFile, const std::string& recipient,
    std::chrono::system_clock::time_point now) const {
    auto log = platform::storage::readText(logFile);
    // Nothing is created when the log cannot be read.
    if (!log) return platform::fail(log.error());
    if (auto made = platform::storage::createFolders(folder_); !made) {
        return platform::fail(made.error());
    }
    const std::string boundary = "korvane-" + Uuid::random().uuidString();
    const std::string message = composeMessage(recipient, *log, now, boundary);
    auto staged = platform::storage::StagedFile::create(
        folder_ / (std::string(title) + "-" + outboxFileStamp(now) + ".eml"), 0600);
    if (!staged) return platform::fail(staged.error());
    if (auto written = staged->write(message); !written) return platform::fail(written.error());
    // Never replaces: a second message in the same second gets the next free name.
    for (int n = 1;; ++n) {
        auto name = n == 1 ? staged->target()
                           : folder_ / (std::string(title) + "-" + outboxFileStamp(now) + "-" +
                                        std::to_string(n) + ".eml");
        auto committed = staged->commitWithoutReplacing(name);
        if (committed) return name;
        std::error_code error;
        // A failure not caused by an existing name, or more than a hundred taken names, ends the
        // attempt; otherwise "-2", "-3" … are tried, e.g. Logs-<stamp>-2.eml.
        if (!std::filesystem::exists(name, error) || n > 100) {
            return platform::fail(committed.error());
        }
    }
}

}  // namespace korvane
