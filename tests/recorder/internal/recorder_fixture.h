#pragma once
// Shared set-up of the recorder's tests: a fresh temporary home whose Documents folder the
// recorder is told to use, and helpers that run the outside tools (ffprobe, Python) that read
// back what the recorder wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qv7/setup.h"
#include "tests/support/temp_home.h"

namespace qv7::test {

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        documents_ = home_.root() / "Documents";
        std::filesystem::create_directories(documents_);
        RecorderHost host;
        host.documentsFolder = documents_;
        host.version = "2.1";
        host.build = "314";
        host.bundleIdentifier = "org.example.scanner";
        qv7::setUp(host);
    }

    const std::filesystem::path& documents() const { return documents_; }

    korvane::test::TempHome home_;
    std::filesystem::path documents_;
};

// The files of a recorded sequence folder, in name order; "depth.zip" only for a camera with
// depth.
inline std::vector<std::string> sequenceFolderFiles(bool withDepth) {
    std::vector<std::string> files{"accelerometer.json",
                                   "camera_parameters.json",
                                   "first.jpg",
                                   "gyroscope.json",
                                   "rgb.mp4",
                                   "thermal.json",
                                   "timestamps.txt",
                                   "userData.json",
                                   "version.json"};
    if (withDepth) files.insert(files.begin() + 2, "depth.zip");
    return files;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs a shell command and returns what it printed; the exit status goes to `status`.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
    const int code = ::pclose(pipe);
    if (status) *status = code;
    return output;
}

inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace qv7::test
