#pragma once
// Web addresses: parsing into parts, joining a path, adding query parameters, and the rule
// of which addresses a request may go to.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace platform::net {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

struct URLParts {
    std::string scheme;  // lower case
    std::string host;    // without brackets for IPv6
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
};

// Parses an absolute address; fails for anything else.
Result<URLParts> parseURL(const std::string& url);
// True when the text parses as an absolute address with a scheme and a host.
bool isAbsoluteURL(const std::string& url);

// The base address followed by the path, as given (the path is not re-encoded).
std::string appendingPath(const std::string& base, const std::string& path);
// Adds the items to the address's query, each name and value percent-encoded; an address
// with a query of its own keeps it in front.
Result<std::string> appendingQuery(const std::string& url, const QueryItems& items);

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string percentEncoded(const std::string& text);

bool isLoopbackHost(const std::string& host);

// Where requests may go: https anywhere, and plain http only to a loopback host when
// allowed (local stand-ins in tests and trials).
struct AddressPolicy {
    bool allowInsecureLoopback = false;
    Status check(const std::string& url) const;
};

}  // namespace platform::net
