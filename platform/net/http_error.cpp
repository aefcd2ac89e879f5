/*
 * Builds HttpError values. Each factory fixes the kind and the message, and only the status and
 * object-mapping factories attach a response. toError flattens an error into the shared Error
 * type, with the kind's number as its code. kindOf reverses that and answers none for other
 * domains or for codes outside the enum's range.
 */
#include "platform/net/http_error.h"

namespace platform::net {

namespace {
constexpr const char* kHttpErrorDomain = "HttpError";
}

HttpError HttpError::statusCode(Response response) {
    // Example: a 404 answer gives the message ending in ': 404', and the response moves into the
    // error so the caller can still read its body.
    std::string message =
        "Status code didn't fall within the given range: " + std::to_string(response.statusCode);
    return {Kind::statusCode, std::move(message), std::move(response)};
}

HttpError HttpError::transport(std::string message) {
    return {Kind::transport, std::move(message), std::nullopt};
}

HttpError HttpError::cancelled() {
    return {Kind::cancelled, "The request was cancelled", std::nullopt};
}

HttpError HttpError::objectMapping(std::string message, std::optional<Response> response) {
    return {Kind::objectMapping, std::move(message), std::move(response)};
}

HttpError HttpError::requestMapping(std::string message) {
    return {Kind::requestMapping, std::move(message), std::nullopt};
}

std::string HttpError::describe() const {
    return message;
}

Error HttpError::toError() const {
    return Error(kHttpErrorDomain, static_cast<int>(kind), message);
}

std::optional<HttpError::Kind> HttpError::kindOf(const Error& error) {
    if (error.domain != kHttpErrorDomain) return std::nullopt;
    // Codes run from 0 (statusCode) to 4 (requestMapping) in declaration order, so a code outside
    // that range cannot have come from toError.
    if (error.code < 0 || error.code > static_cast<int>(Kind::requestMapping)) return std::nullopt;
    return static_cast<Kind>(error.code);
}

}  // namespace platform::net
