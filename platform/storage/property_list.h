#pragma once
// Property lists (XML or binary) read into JSON values: dictionaries become objects, arrays
// arrays, strings, booleans, integers and reals keep their kind; data becomes base64 text
// and dates ISO 8601 text (UTC).

#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::storage {

Result<nlohmann::json> readPropertyList(const std::filesystem::path& file);

}  // namespace platform::storage
