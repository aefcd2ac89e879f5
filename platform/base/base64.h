#pragma once
// Standard base64 (RFC 4648, with padding).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(const unsigned char* data, size_t size);
inline std::string base64Encode(std::string_view text) {
    return base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
// None when the text is not valid base64.
std::optional<std::vector<unsigned char>> base64Decode(std::string_view text);

}  // namespace platform
