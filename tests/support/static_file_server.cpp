/*
 * Runs a cpp-httplib server on its own thread and answers every GET with the matching file under
 * root. Every request target is logged before the file is looked up. A found file is read fully
 * into memory and sent through a content provider in pieces. When hold is set, the provider pauses
 * after each piece until holdAnswers(false) or ten seconds have passed. All shared state sits in
 * one heap State, so the handlers keep a stable pointer to it.
 */
#include "tests/support/static_file_server.h"

#include <httplib.h>

#include "tests/support/http_test_server.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvane::test {

namespace fs = std::filesystem;

// mutex guards requests and hold. released wakes any provider waiting on hold. bytesSent is
// atomic, so reading it needs no lock.
struct StaticFileServer::State {
    fs::path root;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<std::string> requests;
    bool hold = false;
    std::atomic<uint64_t> bytesSent{0};
};

StaticFileServer::StaticFileServer(fs::path root) : state_(std::make_unique<State>()) {
    state_->root = std::move(root);
    // The raw pointer stays valid in the handlers because the destructor stops and joins the
    // server before state_ is freed.
    auto* state = state_.get();
    state->server.Get(R"(/(.*))",
                      [state](const httplib::Request& request, httplib::Response& response) {
                          {
                              std::lock_guard lock(state->mutex);
                              state->requests.push_back(request.target);
                          }
                          // matches[1] is everything after the leading slash of the path.
                          fs::path file = state->root / request.matches[1].str();
                          std::ifstream in(file, std::ios::binary);
                          // The result is 404 for any path containing "..", a file that cannot be
                          // opened, or a folder.
                          if (request.matches[1].str().find("..") != std::string::npos || !in ||
                              fs::is_directory(file)) {
                              response.status = 404;
                              response.set_content("not found", "text/plain");
                              return;
                          }
                          std::ostringstream content;
                          content << in.rdbuf();
                          // The provider is called after the handler has returned, so the body is
                          // shared to keep its bytes alive for it.
                          auto body = std::make_shared<std::string>(content.str());
                          response.set_content_provider(
                              body->size(), "application/octet-stream",
                              [state, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                  // Held answers send a first kilobyte; others go in large
                                  // pieces, so a file of megabytes takes only a few writes.
                                  const size_t piece = [&] {
                                      std::lock_guard lock(state->mutex);
                                      return state->hold ? size_t{1024} : size_t{256 * 1024};
                                  }();
                                  // Example: a 3 MiB file with no hold goes out in 256 KiB pieces,
                                  // which is 12 writes. Under hold, only 1024 bytes go out before
                                  // the wait.
                                  const size_t chunk = std::min(length, piece);
                                  if (!sink.write(body->data() + offset, chunk)) return false;
                                  // A piece is counted only after sink.write accepts it.
                                  state->bytesSent += chunk;
                                  std::unique_lock lock(state->mutex);
                                  if (state->hold) {
                                      // The wait ends when hold is lifted or after ten seconds,
                                      // whichever comes first. After a timeout the answer carries
                                      // on regardless.
                                      state->released.wait_for(lock, std::chrono::seconds(10),
                                                               [&] { return !state->hold; });
                                  }
                                  // If the client has gone away this returns false, which ends the
                                  // answer.
                                  return sink.is_writable();
                              });
                      });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    state->thread = startHttpServer(state->server, state->port);
}

StaticFileServer::~StaticFileServer() {
    // The hold is lifted first, so no provider sits in its wait while the server stops and the
    // thread is joined.
    holdAnswers(false);
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string StaticFileServer::baseAddress() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::vector<std::string> StaticFileServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

uint64_t StaticFileServer::bytesSent() const {
    return state_->bytesSent.load();
}

// hold is changed under the lock, but notify_all is called after the lock is released.
void StaticFileServer::holdAnswers(bool hold) {
    {
        std::lock_guard lock(state_->mutex);
        state_->hold = hold;
    }
    state_->released.notify_all();
}

}  // namespace korvane::test
