#pragma once
// The checks the recorder's host programs (recorder_*_host_program.cpp) share: the library set
// up on the synthetic camera, and whether a sequence a stop left is whole.
//
// A sequence is whole when "rgb.mp4" (decoded and counted by ffprobe) and, when it is asked
// for, "depth.zip" (a raw deflate stream of depth maps of a given size) hold as many frames as
// "timestamps.txt" has lines, at least one, and the other files asked for are there.
//
//   korvane::test::setUpSyntheticHost(documents, "org.example.some-host");
//   const size_t frames = korvane::test::checkWhole(folder, 240 * 320 * 2,
//                                                   {"camera_parameters.json"});
//
// Failures: a check that finds something wrong throws Failure, saying what; a host catches
// it in main and prints it (these are programs, not layers of the app).
//
// Threads: any; the checks read files only and run ffprobe as a child process.
//
// The recorder's public headers, the standard library and zlib only: a host links nothing but
// the recorder's library (and zlib, when it checks a depth stream).

#include <stdio.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "qv7/setup.h"

namespace korvane::test {

// What a host's check found wrong.
struct Failure {
    std::string what;
};

[[noreturn]] inline void fail(const std::string& what) {
    throw Failure{what};
}

// Sets the library up for a host whose documents are in `documents`, on the synthetic camera.
inline void setUpSyntheticHost(const std::filesystem::path& documents,
                               const std::string& bundleIdentifier,
                               const std::string& version = "1.0", const std::string& build = "1") {
    qv7::RecorderHost host;
    host.documentsFolder = documents;
    host.version = version;
    host.build = build;
    host.bundleIdentifier = bundleIdentifier;
    host.capture.source = qv7::CaptureSettings::Source::synthetic;
    qv7::setUp(host);
}

// The lines of the file that are not empty.
inline size_t lineCount(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) fail("no " + file.filename().string() + " in " + file.parent_path().string());
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) ++lines;
    }
    return lines;
}

// What the shell command printed (its errors too, when it sends them to its output); a command
// that fails is a failure.
inline std::string commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) fail("cannot run " + command);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (::pclose(pipe) != 0) fail(command + " failed: " + out);
    return out;
}

// Frames in the movie, decoded and counted by ffprobe.
inline size_t movieFrames(const std::filesystem::path& movie) {
    const std::string out = commandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        movie.string() + "' 2>&1");
    try {
        return std::stoul(out);
    } catch (...) {
        fail("ffprobe printed " + out);
    }
}

// Depth maps in the depth stream: its bytes inflated, over `mapBytes`, the bytes of one map.
inline size_t depthFrames(const std::filesystem::path& stream, size_t mapBytes) {
    std::ifstream in(stream, std::ios::binary);
    if (!in) fail("no " + stream.string());
    const std::vector<unsigned char> packed{std::istreambuf_iterator<char>(in), {}};
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) fail("zlib");
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    size_t total = 0;
    std::vector<unsigned char> out(1 << 20);
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        code = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    if (code != Z_STREAM_END) fail(stream.string() + " is not a whole deflate stream");
    if (total % mapBytes != 0) fail(stream.string() + " ends inside a depth map");
    return total / mapBytes;
}

// No depth stream to check (for checkWhole's depthMapBytes).
inline constexpr size_t kNoDepth = 0;

// The frames of the sequence in `folder` that a stop left whole: every frame has its timestamp
// line and the other way round, in the movie and, unless depthMapBytes is kNoDepth, in the
// depth stream of maps of that size; and each of `files` is there.
inline size_t checkWhole(const std::filesystem::path& folder, size_t depthMapBytes,
                         std::initializer_list<const char*> files) {
    const size_t lines = lineCount(folder / "timestamps.txt");
    if (lines == 0) fail("an empty sequence in " + folder.string());
    const size_t frames = movieFrames(folder / "rgb.mp4");
    if (frames != lines) {
        fail(folder.string() + ": " + std::to_string(frames) + " frames in the movie, " +
             std::to_string(lines) + " timestamps");
    }
    if (depthMapBytes != kNoDepth) {
        const size_t depth = depthFrames(folder / "depth.zip", depthMapBytes);
        if (depth != lines) {
            fail(folder.string() + ": " + std::to_string(depth) + " depth maps, " +
                 std::to_string(lines) + " timestamps");
        }
    }
    for (const char* name : files) {
        if (!std::filesystem::exists(folder / name)) fail(folder.string() + " has no " + name);
    }
    return lines;
}

}  // namespace korvane::test
