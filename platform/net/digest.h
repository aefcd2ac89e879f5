#pragma once
// Message digests written as lower-case hexadecimal text (two digits per byte).

#include <string>
#include <string_view>

namespace platform::net {

std::string sha512Hex(std::string_view bytes);

}  // namespace platform::net
