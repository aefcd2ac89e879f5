#pragma once
// HttpError: the failure of a request. Callers tell the kinds apart: an answer whose status
// was not accepted (it carries the response), a transport failure, a body that does not
// read as the expected record, and a request that could not be made (the app also makes
// this kind, with a text, for failures of its own).

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/http_message.h"

namespace platform::net {

struct HttpError {
    enum class Kind { statusCode, transport, cancelled, objectMapping, requestMapping };

    Kind kind = Kind::transport;
    std::string message;
    std::optional<Response> response;  // set for statusCode, and kept for objectMapping
    // A transport failure because the idle time-out (or the connection time-out) ran out.
    bool timedOut = false;

    static HttpError statusCode(Response response);
    static HttpError transport(std::string message);
    static HttpError timeout(std::string message);
    static HttpError cancelled();
    static HttpError objectMapping(std::string message,
                                   std::optional<Response> response = std::nullopt);
    static HttpError requestMapping(std::string message);

    // The text a log line or a user may see; never holds a body, a header value or a query.
    std::string describe() const;
    // The error as the layers above carry it: domain "HttpError", code = the kind.
    Error toError() const;
    // The kind of an error made by toError(); none for any other error.
    static std::optional<Kind> kindOf(const Error& error);
};

}  // namespace platform::net
