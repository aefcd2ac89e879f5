#pragma once
// LoggerPlugin: writes every partner request, response and failure to the app's logger.
// Lines carry the cURL text of the request and the response's description and body, all
// with tokens, passwords, presigned queries and form fields redacted.

#include <functional>
#include <string>

#include "platform/net/provider.h"

namespace korvane {

class LoggerPlugin final : public platform::net::Plugin {
  public:
    // The application's state as a log line shows it ("ApplicationState - active").
    using StateSource = std::function<std::string()>;

    void willSend(const platform::net::Request& request,
                  const platform::net::RequestTarget& target) override;
    void didReceive(const platform::net::HttpResult& result,
                    const platform::net::RequestTarget& target) override;

    void logNetworkRequest(const platform::net::Request& request,
                           const platform::net::RequestTarget& target);
    void logNetworkError(const platform::net::HttpError& error,
                         const platform::net::RequestTarget& target);
    void logNetworkResponse(const platform::net::Response* response,
                            const platform::net::RequestTarget& target, bool isFromError);

    // "<tag>: [<short date and time>] <identifier>: <message>"
    static std::string formattedLine(const std::string& identifier, const std::string& message);
    // Replaces where the application state comes from (the app's lifecycle; tests).
    static void setStateSource(StateSource source);
    static std::string applicationStateText();
};

}  // namespace korvane
