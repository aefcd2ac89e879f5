#pragma once
// The error value that travels through every layer: most of the app's failures are
// plain message texts; a layer may add its domain and a code so callers can tell kinds apart.

#include <ostream>
#include <string>

namespace platform {

struct Error {
    std::string message;
    std::string domain;  // empty for a plain message error
    int code = 0;

    Error() = default;
    Error(std::string message) : message(std::move(message)) {}  // NOLINT: a text is an error
    Error(const char* message) : message(message) {}             // NOLINT
    Error(std::string domain, int code, std::string message)
        : message(std::move(message)), domain(std::move(domain)), code(code) {}

    // How the error reads in a log line: the message alone for message errors.
    std::string describe() const;

    bool operator==(const Error&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.describe();
}

}  // namespace platform
