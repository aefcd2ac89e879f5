#pragma once
// LogOutbox: "Send logs" of the developer menu. There is no mail client to hand a message
// to, so the message is written, complete, into an outbox folder under the app's data folder
// (`<data>/outbox`), where a person picks it up or a mail program sends it.
//
// Each message is an RFC 5322 message with a MIME body: a short text part and the log file
// attached as text/plain under the file name "Attach" (base64, lines of 76). CRLF line ends.
// Written whole or not at all (a staged file); an existing message is never replaced.
//
// canSendMail() answers whether the outbox can take a message: the folder exists or can be
// made, and it is writable.
//
// Any thread; the outbox keeps no state besides its folder.
//
//   LogOutbox outbox(folders.data / "outbox");
//   if (outbox.canSendMail()) auto message = outbox.write(logFile, "logs@example.org", now);

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace korvane {

class LogOutbox {
  public:
    static constexpr const char* attachmentName = "Attach";
    static constexpr const char* title = "Logs";

    explicit LogOutbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }
    bool canSendMail() const;

    // Writes one message to `recipient` with `logFile` attached; the new message's path.
    // Fails when the log file cannot be read or the message cannot be written.
    platform::Result<std::filesystem::path> write(const std::filesystem::path& logFile,
                                                  const std::string& recipient,
                                                  std::chrono::system_clock::time_point now) const;

    // The message text itself (no file is touched).
    static std::string composeMessage(const std::string& recipient, const std::string& attachment,
                                      std::chrono::system_clock::time_point now,
                                      const std::string& boundary);

  private:
    std::filesystem::path folder_;
};

}  // namespace korvane
