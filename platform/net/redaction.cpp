/*
 * Hides secrets in what is logged: header values, URL queries, request and response bodies and
 * free text. Bodies are handled by kind: multipart and non-UTF-8 data become only a byte count,
 * JSON objects and arrays are walked and rebuilt, form-encoded text keeps its field names but
 * loses every value, and anything else falls back to the pattern-based redactText. Names count as
 * secret by case-insensitive substring match.
 */
#include "platform/net/redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

#include <nlohmann/json.hpp>

namespace platform::net {

namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Members that carry form fields for a presigned upload; every value in them is a secret.
bool isFormFieldsName(std::string_view name) {
    std::string lower = lowercased(name);
    return lower == "params" || lower == "fields" || lower == "form";
}

// Replaces every leaf with the marker while keeping keys and nesting, so the shape stays readable.
void redactAll(nlohmann::json& value) {
    if (value.is_object() || value.is_array()) {
        for (auto& member : value) redactAll(member);
    } else {
        value = std::string(kRedacted);
    }
}

// Example: {"user":{"password":"x"},"fields":{"a":"b"}} keeps "user" and replaces both "x" and "b"
// with the marker; a key is checked by name before its value is visited.
void redactJSON(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (isSecretName(key)) {
                member = std::string(kRedacted);
            } else if (isFormFieldsName(key)) {
                redactAll(member);
            } else {
                redactJSON(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) redactJSON(element);
    } else if (value.is_string()) {
        value = redactText(value.get<std::string>());  // addresses lose their queries
    }
}

// Splits on '&' and keeps each piece up to and including its '='; a piece without '=' is kept
// whole. Example: "a=1&b&c=2" gives "a=", the marker, "&b&c=", the marker. Empty input gives empty
// output.
std::string redactFormText(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        std::string pair =
            text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        if (!out.empty()) out += '&';
        out += eq == std::string::npos ? pair : pair.substr(0, eq + 1) + std::string(kRedacted);
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// Only whole-string matches count: name=value pairs joined by '&', with no spaces and names free
// of braces, brackets and quotes, so JSON-like text or prose is not taken for a form.
bool looksLikeFormText(const std::string& text) {
    static const std::regex& form =
        *new std::regex(R"(^[^=&\s{}\[\]"]+=[^&\s]*(&[^=&\s]+=[^&\s]*)*$)");
    return std::regex_match(text, form);
}

}  // namespace

bool isSecretName(std::string_view name) {
    // Substring match: "X-Auth-Token" and "client_secret_id" both count.
    static const std::array<std::string_view, 10> kSecrets = {
        "password",     "token",  "access_token",  "refresh_token", "accesstoken",
        "refreshtoken", "secret", "authorization", "signature",     "credential"};
    std::string lower = lowercased(name);
    for (auto secret : kSecrets) {
        if (lower.find(secret) != std::string::npos) return true;
    }
    return false;
}

std::string redactURL(const std::string& url) {
    size_t question = url.find('?');
    if (question == std::string::npos) return url;
    // Only the query is redacted; the part from '#' on is not kept in the result.
    size_t hash = url.find('#', question);
    std::string query = url.substr(
        question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    return url.substr(0, question + 1) + redactFormText(query);
}

HeaderMap redactHeaders(const HeaderMap& headers) {
    HeaderMap out;
    for (const auto& [name, value] : headers.entries()) {
        std::string lower = lowercased(name);
        if (lower == "authorization" || lower == "proxy-authorization") {
            // The scheme word before the first space stays: "Bearer abc" becomes "Bearer "
            // followed by the marker.
            size_t space = value.find(' ');
            out.add(name, space == std::string::npos
                              ? std::string(kRedacted)
                              : value.substr(0, space + 1) + std::string(kRedacted));
        } else if (lower == "cookie" || lower == "set-cookie" || isSecretName(lower)) {
            out.add(name, std::string(kRedacted));
        } else {
            out.add(name, value);
        }
    }
    return out;
}

std::string redactBody(const Bytes& body, const std::string& contentType) {
    if (body.empty()) return "";
    std::string type = lowercased(contentType);
    if (type.find("multipart/") != std::string::npos || !isValidUTF8(body)) {
        return "<" + std::to_string(body.size()) + " bytes>";
    }
    std::string text(body.begin(), body.end());
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    // Only objects and arrays are treated as JSON; a bare JSON string or number falls through to
    // the text rules. Parsing without exceptions turns invalid JSON into a discarded value instead
    // of a throw.
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) {
        redactJSON(parsed);
        return parsed.dump();
    }
    if (type.find("x-www-form-urlencoded") != std::string::npos || looksLikeFormText(text)) {
        return redactFormText(text);
    }
    return redactText(text);
}

std::string redactText(const std::string& text) {
    static const std::regex& bearer =
        *new std::regex(R"((Bearer)\s+[^\s"',;]+)", std::regex::icase);
    static const std::regex& query = *new std::regex(R"((\w+://[^\s?"'<>]+)\?[^\s"'<>]*)");
    static const std::regex& pair = *new std::regex(
        R"(((password|token|access_token|refresh_token|secret)["']?\s*[:=]\s*["']?)[^\s"'&,}]+)",
        std::regex::icase);
    std::string out = std::regex_replace(text, bearer, "$1 <redacted>");
    out = std::regex_replace(out, query, "$1?<redacted>");
    out = std::regex_replace(out, pair, "$1<redacted>");
    return out;
}

}  // namespace platform::net
