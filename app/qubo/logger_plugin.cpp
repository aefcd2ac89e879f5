/*
 * Implements the network plugin hooks by writing info lines through appLogger, each shaped by
 * formattedLine with a tag and a local timestamp to the minute. Each request or response line also
 * queues an application-state line onto the main loop. A failure that carries a response is logged
 * as that response; any other failure becomes one error line.
 */
#include "app/qubo/logger_plugin.h"

#include <ctime>
#include <mutex>

#include "app/core/logger.h"
#include "platform/dispatch/main_loop.h"
#include "platform/net/http_client.h"
#include "platform/net/redaction.h"
#include "platform/system/application.h"

namespace korvane {

namespace net = platform::net;

namespace {

constexpr const char* kTag = "HttpClient_Logger";
constexpr const char* kContext = "HttpClient";

// Every plugin shares the state source, and any thread may read it, so one process-wide mutex
// guards it.
std::mutex gStateMutex;
LoggerPlugin::StateSource gStateSource;

std::string shortDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // Month/day/two-digit year, then 24-hour time: 15 characters, well within 32 bytes.
    std::strftime(text, sizeof(text), "%m/%d/%y, %H:%M", &local);
    return text;
}

void logInfo(const std::string& message, const char* function) {
    appLogger().log(LogLevel::info, message, __FILE__, function, __LINE__, std::string(kContext));
}

// The state line is written from the main loop, after the hook has returned.
void queueStateLine(const char* function) {
    platform::dispatch::main().async(
        [function] { logInfo(LoggerPlugin::applicationStateText(), function); });
}

}  // namespace

void LoggerPlugin::setStateSource(StateSource source) {
    std::lock_guard lock(gStateMutex);
    gStateSource = std::move(source);
}

std::string LoggerPlugin::applicationStateText() {
    // The source is copied under the lock and called after the lock is released, so a source that
    // calls setStateSource does not deadlock.
    StateSource source;
    {
        std::lock_guard lock(gStateMutex);
        source = gStateSource;
    }
    if (source) return source();
    // Without a source, the live application state is mapped to the same wording.
    switch (platform::system::Application::shared().applicationState()) {
        case platform::system::ApplicationState::active:
            return "ApplicationState - active";
        case platform::system::ApplicationState::inactive:
            return "ApplicationState - inactive";
        case platform::system::ApplicationState::background:
            // A desktop process is never suspended: its background time does not run out.
            return "ApplicationState - background, time remaining = unlimited seconds";
    }
    return "";
}

std::string LoggerPlugin::formattedLine(const std::string& identifier, const std::string& message) {
    return std::string(kTag) + ": [" + shortDateTime() + "] " + identifier + ": " + message;
}

void LoggerPlugin::willSend(const net::Request& request, const net::RequestTarget& target) {
    logNetworkRequest(request, target);
}

void LoggerPlugin::didReceive(const net::HttpResult& result, const net::RequestTarget& target) {
    if (result.ok()) {
        logNetworkResponse(&result.value(), target, false);
    } else {
        logNetworkError(result.error(), target);
    }
}

void LoggerPlugin::logNetworkRequest(const net::Request& request, const net::RequestTarget&) {
    queueStateLine(__func__);
    logInfo(formattedLine("Request", net::HttpClient::curlCommand(request)), __func__);
}

void LoggerPlugin::logNetworkResponse(const net::Response* response,
                                      const net::RequestTarget& target, bool) {
    queueStateLine(__func__);
    if (!response) {
        // A null response still writes both a Response line and a Response Body line.
        logInfo(formattedLine("Response",
                              "Received empty network response for " + target.description() + "."),
                __func__);
        logInfo(formattedLine("Response Body", ""), __func__);
        return;
    }
    logInfo(formattedLine("Response", response->description()), __func__);
    // A body that is not valid UTF-8 is replaced by a fixed marker. Otherwise the Content-Type
    // header, or empty text when the header is absent, is passed to redactBody.
    std::string body =
        net::isValidUTF8(response->body)
            ? net::redactBody(response->body, response->headers.value("Content-Type").value_or(""))
            : "## Cannot map data to String ##";
    logInfo(formattedLine("Response Body", body), __func__);
}

void LoggerPlugin::logNetworkError(const net::HttpError& error, const net::RequestTarget& target) {
    // An HTTP error that carries a response is logged with its description and body, not as an
    // error line.
    if (error.response) {
        logNetworkResponse(&*error.response, target, true);
        return;
    }
    appLogger().log(
        LogLevel::error,
        "Error calling " + target.description() + " : " + net::redactText(error.describe()),
        __FILE__, __func__, __LINE__, std::string(kContext));
}

}  // namespace korvane
