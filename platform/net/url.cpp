/*
 * Parses and rebuilds web addresses through libcurl's URL API. parsed() wraps a CURLU handle in a
 * unique_ptr whose deleter calls curl_url_cleanup, and part() copies one component out and frees
 * curl's string. parseURL, isAbsoluteURL, appendingQuery and AddressPolicy::check all start from
 * that handle, while appendingPath and percentEncoded do plain string work. Error messages show an
 * address only after redactURL has replaced its query values.
 */
#include "platform/net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/net/redaction.h"

namespace platform::net {

namespace {

struct CurlURLDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

// Gives nullopt both on a curl error and when the part is absent, such as an address with no port
// or no query.
std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

Result<CurlURL> parsed(const std::string& url) {
    CurlURL handle(curl_url());
    if (!handle) return fail("cannot parse addresses: out of memory");
    // Non-ASCII or spaces are refused rather than guessed at.
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return fail("not an absolute address: " + redactURL(url));
    }
    return handle;
}

}  // namespace

Result<URLParts> parseURL(const std::string& url) {
    auto handle = parsed(url);
    if (!handle) return fail(handle.error());
    URLParts parts;
    auto scheme = part(handle->get(), CURLUPART_SCHEME);
    auto host = part(handle->get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return fail("not an absolute address: " + redactURL(url));
    parts.scheme = *scheme;
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    parts.host = *host;
    // The size check leaves "[]" alone; "[::1]" becomes "::1", which isLoopbackHost then matches.
    if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    // An address without a port leaves port empty; no default is filled in from the scheme.
    if (auto port = part(handle->get(), CURLUPART_PORT)) parts.port = std::stoi(*port);
    parts.path = part(handle->get(), CURLUPART_PATH).value_or("/");
    parts.query = part(handle->get(), CURLUPART_QUERY);
    return parts;
}

bool isAbsoluteURL(const std::string& url) {
    return parseURL(url).ok();
}

std::string appendingPath(const std::string& base, const std::string& path) {
    if (path.empty()) return base;
    bool baseSlash = !base.empty() && base.back() == '/';
    bool pathSlash = path.front() == '/';
    if (baseSlash && pathSlash) return base + path.substr(1);
    if (!baseSlash && !pathSlash) return base + "/" + path;
    return base + path;
}

Result<std::string> appendingQuery(const std::string& url, const QueryItems& items) {
    if (items.empty()) return url;
    auto handle = parsed(url);
    if (!handle) return fail(handle.error());
    for (const auto& [name, value] : items) {
        std::string item = percentEncoded(name) + "=" + percentEncoded(value);
        if (curl_url_set(handle->get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY) !=
            CURLUE_OK) {
            return fail("cannot add a query to " + redactURL(url));
        }
    }
    auto whole = part(handle->get(), CURLUPART_URL);
    if (!whole) return fail("cannot add a query to " + redactURL(url));
    return *whole;
}

std::string percentEncoded(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: a space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8, written as a plain dotted quad.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

Status AddressPolicy::check(const std::string& url) const {
    auto parts = parseURL(url);
    if (!parts) return fail(parts.error());
    if (parts->scheme == "https") return {};
    if (parts->scheme == "http" && allowInsecureLoopback && isLoopbackHost(parts->host)) return {};
    return fail("refused an address that is not https: " + redactURL(url));
}

}  // namespace platform::net
