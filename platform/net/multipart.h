#pragma once
// Multipart form bodies (multipart/form-data, RFC 7578): named parts, each with an optional
// file name, a content type and a body given as bytes or as a local file.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/net/http_message.h"

namespace platform::net {

struct MultipartPart {
    std::string name;
    std::optional<std::string> fileName;
    std::string contentType;
    std::variant<Bytes, std::filesystem::path> body;
};

struct MultipartBody {
    std::string contentType;  // "multipart/form-data; boundary=..."
    Bytes bytes;
};

// Frames the parts in their order. Fails when a file part cannot be read. The boundary is
// random unless given.
Result<MultipartBody> encodeMultipart(const std::vector<MultipartPart>& parts,
                                      const std::optional<std::string>& boundary = std::nullopt);

}  // namespace platform::net
