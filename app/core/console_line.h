#pragma once
// The avatar library reports its failures as plain console lines (standard output).

#include <string>

namespace korvane {

void printConsoleLine(const std::string& line);

}  // namespace korvane
