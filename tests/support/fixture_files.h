#pragma once
// Checked-in test fixtures under tests/fixtures/.

#include <filesystem>
#include <string>

#include "korvane_build_info.h"

namespace korvane::test {

inline std::filesystem::path fixtureFile(const std::string& relative) {
    return std::filesystem::path(KORVANE_SOURCE_DIR) / "tests" / "fixtures" / relative;
}

}  // namespace korvane::test
