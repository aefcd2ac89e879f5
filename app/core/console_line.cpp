/*
 * Prints one line to standard output and flushes it, so the line appears at once.
 */
#include "app/core/console_line.h"

#include <cstdio>

namespace korvane {

void printConsoleLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace korvane
