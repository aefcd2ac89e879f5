#pragma once
// A real local HTTP server for tests: serves the files of a folder on 127.0.0.1 at an
// ephemeral port, keeps a journal of request paths, and can hold answers half-way so that a
// test can cancel a transfer while it runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::test {

class StaticFileServer {
  public:
    explicit StaticFileServer(std::filesystem::path root);
    ~StaticFileServer();
    StaticFileServer(const StaticFileServer&) = delete;
    StaticFileServer& operator=(const StaticFileServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseAddress() const;
    // Request paths as received (still escaped), in order.
    std::vector<std::string> requests() const;
    // The bytes of answers handed to the connections so far: how far the downloads are (a
    // test waits on them while they advance).
    uint64_t bytesSent() const;
    // While held, a file's answer sends its first bytes and then waits (at most 10 s) until
    // the hold is lifted or the client goes away.
    void holdAnswers(bool hold);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvane::test
