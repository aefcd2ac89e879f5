// ThreadSanitizer's suppression file hides no race of ours: a handler of a local cpp-httplib
// server (as the test servers have) that reads a plain int the main thread writes while the
// request is under way is reported, though every frame under the handler is cpp-httplib's.
// The same server and request with the write made before the request goes out (the socket
// orders it) is not: what cpp-httplib does on its own threads stays covered.
//
//   tsan-suppressions-check <tsan.supp>

#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

#include "tools/sanitizers/report_check.h"

namespace {

int sharedValue = 0;

__attribute__((noinline)) void readSharedValueInHandler(httplib::Response& response) {
    response.set_content(std::to_string(sharedValue), "text/plain");
}

// Serves one request on 127.0.0.1; the main thread writes sharedValue while it is under way
// (`raced`) or before it starts.
int serveOneRequest(bool raced) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        readSharedValueInHandler(response);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 2;
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    if (!raced) sharedValue = 1;
    bool answered = false;
    std::thread client([port, &answered] {
        httplib::Client client("127.0.0.1", port);
        answered = static_cast<bool>(client.Get("/"));
    });
    // Nothing orders this write with the handler's read: the client thread was started
    // before it, and the answer comes back to that thread.
    if (raced) sharedValue = 2;
    client.join();
    server.stop();
    listener.join();
    return answered ? 0 : 3;
}

constexpr korvane::sanitizers::Case kCases[] = {
    {"race-in-handler", "readSharedValueInHandler"},
    {"ordered-write", nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string_view argument = argv[1];
    if (argument == "race-in-handler") return serveOneRequest(true);
    if (argument == "ordered-write") return serveOneRequest(false);
    return korvane::sanitizers::checkCases(argv[0], "TSAN_OPTIONS", argv[1], kCases) == 0 ? 0 : 1;
}
