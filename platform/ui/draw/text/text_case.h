#pragma once
// Unicode case mapping of UTF-8 text (ß → SS, é → É), independent of the C locale.

#include <string>
#include <string_view>

namespace platform::ui {

std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace platform::ui
