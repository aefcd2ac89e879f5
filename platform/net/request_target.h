#pragma once
// Typed request targets: a target answers where a request goes, how, with which body and
// headers, and which status codes count as success; makeRequest turns it into a Request.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/http_error.h"
#include "platform/net/http_message.h"
#include "platform/net/multipart.h"
#include "platform/net/url.h"

namespace platform::net {

// How a target's parameters travel.
struct RequestTask {
    struct Plain {};
    struct JSONBody {
        std::string json;  // already written
    };
    struct RawBody {
        Bytes data;
    };
    struct Query {
        QueryItems items;
    };
    struct JSONBodyAndQuery {
        std::string json;
        QueryItems query;
    };
    struct Multipart {
        std::vector<MultipartPart> parts;
    };
    struct Download {
        std::filesystem::path destination;
    };

    std::variant<Plain, JSONBody, RawBody, Query, JSONBodyAndQuery, Multipart, Download> value =
        Plain{};
};

class RequestTarget {
  public:
    virtual ~RequestTarget() = default;

    virtual std::string baseURL() const = 0;
    // Appended to the base address; empty when the base address is already complete.
    virtual std::string path() const = 0;
    virtual Method method() const = 0;
    virtual RequestTask task() const = 0;
    virtual HeaderMap headers() const = 0;
    virtual AcceptedStatuses acceptedStatuses() const { return {}; }
    // Whether the target can become a request at all (its ids safe to use, for example).
    virtual Status validate() const { return {}; }
    // How logs name the target; holds no secret.
    virtual std::string description() const = 0;
};

// The request for a target (or the target's validation failure): the base address and path, the
// query items URL-encoded into the address, JSON bodies labelled application/json, multipart bodies
// framed.
Result<Request, HttpError> makeRequest(const RequestTarget& target);

}  // namespace platform::net
