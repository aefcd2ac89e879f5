#pragma once
// FakeProgramOnPath: a stand-in for a program the code under test starts by name (xdg-open):
// a shell script that exits with the given status, in a folder of its own that comes first
// on PATH while the value lives. Without a status there is no such program: PATH is that
// (empty) folder alone, so the program is not found. PATH and the folder are put back and
// removed afterwards. For one test at a time (PATH is the process's).
//
//   FakeProgramOnPath failing("xdg-open", 1);
//   opener.open("https://example.org", ended);  // runs the script, which exits 1

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "tests/support/scoped_environment.h"

namespace korvane::test {

class FakeProgramOnPath {
  public:
    FakeProgramOnPath(const std::string& name, std::optional<int> status)
        : folder_(std::filesystem::temp_directory_path() /
                  ("korvane-fake-" + name + "-" + std::to_string(std::random_device{}()))),
          path_("PATH", pathWith(folder_, status.has_value())) {
        std::filesystem::create_directories(folder_);
        if (!status) return;
        const auto program = folder_ / name;
        std::ofstream(program) << "#!/bin/sh\nexit " << *status << "\n";
        ::chmod(program.c_str(), 0755);
    }
    ~FakeProgramOnPath() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FakeProgramOnPath(const FakeProgramOnPath&) = delete;
    FakeProgramOnPath& operator=(const FakeProgramOnPath&) = delete;

  private:
    static std::string pathWith(const std::filesystem::path& folder, bool keepTheRest) {
        const char* rest = std::getenv("PATH");
        if (!keepTheRest || !rest || !*rest) return folder.string();
        return folder.string() + ":" + rest;
    }

    std::filesystem::path folder_;
    ScopedEnvironment path_;
};

}  // namespace korvane::test
