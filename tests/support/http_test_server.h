#pragma once
// The test servers' start (cpp-httplib on 127.0.0.1): listens on a thread of its own, and returns
// once the server has answered a first request of its own, before any request of a test.
//
// That first request is for ThreadSanitizer builds: cpp-httplib sets up a table of its own (the
// HTTP methods it accepts) on the first request it parses, on whichever pool thread takes it, and
// the library's check that it is set up is not instrumented, so TSan would take a second pool
// thread's reading of it for a race. The request has a method no route takes (cpp-httplib answers
// it without calling a handler) and the server's pool threads are ours: each takes its next
// connection under a lock after it has finished the last, so every later request is seen to
// follow the table's set-up. Races in a handler of ours are still reported.
//
//   httplib::Server server;  // routes set
//   const int port = server.bind_to_any_port("127.0.0.1");
//   std::thread thread = korvane::test::startHttpServer(server, port);
//   ...
//   server.stop();
//   thread.join();
//
// Main thread of the test, or the thread that owns the server.

#include <thread>

namespace httplib {
class Server;
}

namespace korvane::test {

// `server` must be bound to `port` and not yet listening.
std::thread startHttpServer(httplib::Server& server, int port);

}  // namespace korvane::test
