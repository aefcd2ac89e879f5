#pragma once
// NetworkLoggerPlugin: the HTTP client's own traffic logger. Writes each request and each
// response (verbose: headers and bodies) to its output, the console unless replaced.
// Secrets are redacted before any formatter sees the text.

#include <functional>
#include <string>

#include "platform/net/provider.h"

namespace platform::net {

class NetworkLoggerPlugin final : public Plugin {
  public:
    struct Configuration {
        // Turns a body into text; the default reads it as UTF-8.
        std::function<std::string(const Bytes&)> requestDataFormatter;
        std::function<std::string(const Bytes&)> responseDataFormatter;
        // Receives every finished line; the default prints to standard output.
        std::function<void(const std::string&)> output;
        bool verbose = true;
    };

    explicit NetworkLoggerPlugin(Configuration configuration);

    void willSend(const Request& request, const RequestTarget& target) override;
    void didReceive(const HttpResult& result, const RequestTarget& target) override;

    // The UTF-8 text of the bytes, or the empty text when they are not UTF-8.
    static std::string defaultDataFormatter(const Bytes& data);

  private:
    void write(const std::string& identifier, const std::string& message) const;
    std::string bodyText(const Bytes& body, const std::string& contentType,
                         const std::function<std::string(const Bytes&)>& formatter) const;

    Configuration configuration_;
};

}  // namespace platform::net
