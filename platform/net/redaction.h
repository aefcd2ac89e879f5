#pragma once
// Redaction: what of a request or response may reach a log line. Tokens, passwords,
// presigned queries and form fields are replaced by "<redacted>" before any text is
// written; everything that logs HTTP traffic goes through here.

#include <string>
#include <string_view>

#include "platform/net/http_message.h"

namespace platform::net {

inline constexpr std::string_view kRedacted = "<redacted>";

// Every query value replaced: presigned addresses carry their signature there.
std::string redactURL(const std::string& url);
// Credential fields (Authorization keeps its scheme word, "Bearer <redacted>").
HeaderMap redactHeaders(const HeaderMap& headers);
// A body as a log may show it: JSON with the values of secret members and of form-field
// members ("params") replaced and addresses without their queries, form text with every
// value replaced, other text as it is, and binary or multipart bodies as their
// size only.
std::string redactBody(const Bytes& body, const std::string& contentType);
// Free text (error messages, descriptions): bearer tokens, query strings of addresses and
// "password"/"token" pairs in it are replaced.
std::string redactText(const std::string& text);

// True for member and field names whose values are secrets ("password", "access_token"...).
bool isSecretName(std::string_view name);

}  // namespace platform::net
