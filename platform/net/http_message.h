#pragma once
// The values an HTTP exchange is made of: methods, headers (names match without regard to
// case), a request ready to send and the response that came back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

using Bytes = std::vector<unsigned char>;

enum class Method { get, post, put, patch, delete_, head };
std::string_view toString(Method method);

// Header fields in the order they were set. Lookup and replacement ignore the case of the
// name, as HTTP does; the spelling of the first setter is kept for sending.
class HeaderMap {
  public:
    using Entry = std::pair<std::string, std::string>;

    HeaderMap() = default;
    HeaderMap(std::initializer_list<Entry> entries);

    void set(const std::string& name, std::string value);
    // Adds a field even when one of the name exists (response headers may repeat).
    void add(std::string name, std::string value);
    void remove(const std::string& name);
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    bool operator==(const HeaderMap&) const = default;

  private:
    std::vector<Entry> entries_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// True when the bytes are well-formed UTF-8 text.
bool isValidUTF8(const Bytes& bytes);

// The status codes that count as success for one request: a closed range, 200...299 unless
// a target says otherwise.
struct AcceptedStatuses {
    int lowest = 200;
    int highest = 299;
    bool contains(int statusCode) const { return statusCode >= lowest && statusCode <= highest; }
    bool operator==(const AcceptedStatuses&) const = default;
};

struct Request {
    std::string url;
    Method method = Method::get;
    HeaderMap headers;
    Bytes body;
    // Set for downloads: the body goes to this file (folders made, an earlier file replaced)
    // and only once the answer is accepted; the response then carries no body.
    std::optional<std::filesystem::path> downloadDestination;
    // Set for large bodies: the body is read from this file while it is sent, never held in
    // memory, and `body` is ignored. A file that cannot be opened fails the request before
    // anything is sent.
    std::optional<std::filesystem::path> bodyFile;
    // Called on the transfer's thread each time more of the body has been sent: the bytes
    // sent so far and the body's size.
    std::function<void(int64_t sent, int64_t total)> uploadProgress;
    AcceptedStatuses acceptedStatuses;
    // The idle time-out: the request fails once nothing has been sent or received for this
    // long (waiting for the answer included). A slow transfer that keeps moving runs as long
    // as it needs; there is no limit on the whole exchange.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct Response {
    int statusCode = 0;
    HeaderMap headers;
    Bytes body;
    std::string url;

    std::string bodyText() const { return std::string(body.begin(), body.end()); }
    // One line naming the address and the status, the way logs show a response.
    std::string description() const;
};

}  // namespace platform::net
