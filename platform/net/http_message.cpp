/*
 * Supplies the small pieces of the HTTP model: method names, case-blind header lookup, a strict
 * UTF-8 check and a readable response description. HeaderMap keeps its entries in insertion order
 * in a vector. set replaces the value of the first case-insensitive match or appends a new entry.
 * add always appends, so repeated names such as several Set-Cookie lines survive, and value
 * returns the first match.
 */
#include "platform/net/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/net/redaction.h"

namespace platform::net {

std::string_view toString(Method method) {
    switch (method) {
        case Method::get:
            return "GET";
        case Method::post:
            return "POST";
        case Method::put:
            return "PUT";
        case Method::patch:
            return "PATCH";
        case Method::delete_:
            return "DELETE";
        case Method::head:
            return "HEAD";
    }
    // Reached only for a value outside the named cases, which falls back to GET.
    return "GET";
}

// Lengths must match first. Each byte pair is then compared through tolower, with a cast to
// unsigned char so bytes above 0x7F are valid arguments.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Decodes each multi-byte sequence and rejects bad lead bytes (0x80 to 0xBF, or 0xF8 and up),
// stray continuation bytes, overlong forms, values past U+10FFFF and surrogates. Example: C3 A9
// gives 0x03<<6 | 0x29 = 0xE9, which is at least 0x80 and passes; C0 80 decodes to 0 and fails as
// overlong.
bool isValidUTF8(const Bytes& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = bytes[i];
        size_t extra;
        uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest value that each sequence length may encode; anything smaller is an overlong
        // form.
        static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Goes through set, so a name repeated in the list keeps its first position and ends with its last
// value.
HeaderMap::HeaderMap(std::initializer_list<Entry> entries) {
    for (const auto& [name, value] : entries) set(name, value);
}

void HeaderMap::set(const std::string& name, std::string value) {
    for (auto& entry : entries_) {
        if (equalsIgnoringCase(entry.first, name)) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(name, std::move(value));
}

void HeaderMap::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

void HeaderMap::remove(const std::string& name) {
    std::erase_if(entries_,
                  [&](const Entry& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::optional<std::string> HeaderMap::value(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (equalsIgnoringCase(entry.first, name)) return entry.second;
    }
    return std::nullopt;
}

// The URL and the headers pass through redaction before they reach the text, and the body is never
// included.
std::string Response::description() const {
    std::string text = "<HTTPResponse: " + redactURL(url) +
                       "> { Status Code: " + std::to_string(statusCode) + ", Headers {";
    const HeaderMap shown = redactHeaders(headers);
    for (const auto& [name, value] : shown.entries()) text += " " + name + ": " + value + ";";
    return text + " } }";
}

}  // namespace platform::net
