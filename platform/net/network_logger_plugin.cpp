/*
 * Logs each request and response through a single output function, every line prefixed with
 * "NetworkLogger:" and a label. Missing formatters and output are filled in at construction, so
 * later calls never check them. Bodies pass through redaction before and after any formatter, and
 * a failed request is logged from its response when the error carries one.
 */
#include "platform/net/network_logger_plugin.h"

#include <cstdio>

#include "platform/net/redaction.h"

namespace platform::net {

NetworkLoggerPlugin::NetworkLoggerPlugin(Configuration configuration)
    : configuration_(std::move(configuration)) {
    if (!configuration_.requestDataFormatter)
        configuration_.requestDataFormatter = defaultDataFormatter;
    if (!configuration_.responseDataFormatter)
        configuration_.responseDataFormatter = defaultDataFormatter;
    if (!configuration_.output) {
        configuration_.output = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    }
}

std::string NetworkLoggerPlugin::defaultDataFormatter(const Bytes& data) {
    // Bytes that are not UTF-8 become the empty text, so binary data never reaches the log.
    return isValidUTF8(data) ? std::string(data.begin(), data.end()) : std::string();
}

void NetworkLoggerPlugin::write(const std::string& identifier, const std::string& message) const {
    configuration_.output("NetworkLogger: " + identifier + ": " + message);
}

std::string NetworkLoggerPlugin::bodyText(
    const Bytes& body, const std::string& contentType,
    const std::function<std::string(const Bytes&)>& formatter) const {
    // Multipart goes straight to redactBody, which reports only its byte count, and the formatter
    // is not called. Non-UTF-8 bytes cannot be parsed for secrets, so the formatter sees the raw
    // bytes and only its output is scrubbed.
    if (contentType.find("multipart/") != std::string::npos) return redactBody(body, contentType);
    if (!isValidUTF8(body)) return redactText(formatter(body));
    // Secret members and fields go first, so a formatter only ever sees safe text.
    std::string safe = redactBody(body, contentType);
    return redactText(formatter(Bytes(safe.begin(), safe.end())));
}

void NetworkLoggerPlugin::willSend(const Request& request, const RequestTarget&) {
    write("Request", std::string(toString(request.method)) + " " + redactURL(request.url));
    if (!configuration_.verbose) return;
    std::string headers;
    const HeaderMap shown = redactHeaders(request.headers);
    for (const auto& [name, value] : shown.entries()) headers += "[" + name + ": " + value + "]";
    write("Request Headers", headers);
    if (!request.body.empty()) {
        write("Request Body",
              bodyText(request.body, request.headers.value("Content-Type").value_or(""),
                       configuration_.requestDataFormatter));
    }
}

void NetworkLoggerPlugin::didReceive(const HttpResult& result, const RequestTarget& target) {
    // An error that still carries a response is logged like a success, from that response; only
    // errors without one fall back to the target's description.
    const Response* response =
        result.ok() ? &result.value()
                    : (result.error().response ? &*result.error().response : nullptr);
    if (!response) {
        write("Response", "Received error calling " + target.description() + ": " +
                              redactText(result.error().describe()));
        return;
    }
    write("Response", response->description());
    if (configuration_.verbose && !response->body.empty()) {
        write("Response Body",
              bodyText(response->body, response->headers.value("Content-Type").value_or(""),
                       configuration_.responseDataFormatter));
    }
}

}  // namespace platform::net
