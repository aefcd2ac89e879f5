// ctest-label: partner
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/net/http_client.h"
#include "platform/net/provider.h"
#include "platform/storage/files.h"
#include "platform/storage/stale_files.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_home.h"

namespace net = platform::net;
using korvane::test::pumpMainUntil;
using korvane::test::TempHome;

namespace {

// A small local server with the few answers these tests need.
class EchoServer {
  public:
    // Each route serves one behaviour a test needs. The handlers run on the server's own threads,
    // not the test's.
    EchoServer() {
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Method, X-Test, Content-Type and body are joined with spaces, so one string checks
            // them all. A missing header leaves an empty field, hence the double space expected in
            // the body-from-file test.
            std::string seen = req.method + " " + req.get_header_value("X-Test") + " " +
                               req.get_header_value("Content-Type") + " " + req.body;
            res.set_header("ETag", "\"e1\"");
            res.set_content(seen, "text/plain");
        });
        server_.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.body, "text/plain");
        });
        server_.Get("/status/500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("{\"detail\":\"boom\"}", "application/json");
        });
        server_.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("model-bytes", "application/octet-stream");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // This handler holds the request until release_ is set, so a test can cancel or time out
        // while it is still open.
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("late", "text/plain");
        });
        server_.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            // The response announces 100 bytes, but the provider writes nothing and returns false,
            // so the connection ends before the body is complete.
            res.set_content_provider(100, "text/plain",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        });
        // Twenty-five small pieces, 60 ms apart: a transfer that never stalls but takes 1.5 s.
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                    // offset counts the bytes sent so far. After 25 pieces of 100 bytes it reaches
                    // 2500 and the stream ends.
                    if (offset >= 2500) {
                        sink.done();
                        return true;
                    }
                    // The first piece goes out at once. Only the 24 later pieces wait, so the 60
                    // ms gap is the longest idle time the client ever sees.
                    if (offset > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    }
                    const std::string piece(100, 'm');
                    return sink.write(piece.data(), piece.size());
                });
        });
        // Sends one piece and then nothing until released.
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    // The first call sends one byte. The next (offset 1) blocks until released,
                    // then ends the stream, so the body is just "x".
                    if (offset == 0) return sink.write("x", 1);
                    while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    sink.done();
                    return true;
                });
        });
        // Binding to any free loopback port lets the tests run side by side. url() builds
        // addresses from this port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = korvane::test::startHttpServer(server_, port_);
    }
    // release_ is set before stop(), so a handler blocked in /slow or /stall returns and the
    // server thread can finish before join().
    ~EchoServer() {
        release_ = true;
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void release() { release_ = true; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Atomic because the test thread sets it while the server's threads poll it.
    std::atomic<bool> release_{false};
};

net::HttpClient::Options loopbackAllowed() {
    net::HttpClient::Options options;
    options.addressPolicy.allowInsecureLoopback = true;
    return options;
}

// The callback runs on the main loop, so this pumps the loop until the callback has stored the
// result. handle is kept in scope while waiting.
net::HttpResult sendAndWait(const net::HttpClient& client, net::Request request) {
    std::optional<net::HttpResult> result;
    auto handle =
        client.send(std::move(request), [&](net::HttpResult r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    return std::move(*result);
}

net::Request get(const std::string& url) {
    net::Request request;
    request.url = url;
    return request;
}

net::Bytes bytes(const std::string& text) {
    return net::Bytes(text.begin(), text.end());
}

}  // namespace

TEST(HttpClient, SendsMethodHeadersAndBodyAndDeliversOnTheMainLoop) {
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    net::Request request;
    request.url = server.url("/echo");
    request.method = net::Method::post;
    request.headers.set("X-Test", "yes");
    request.headers.set("Content-Type", "application/json");
    request.body = bytes("{\"a\":1}");
    std::thread::id deliveredOn;
    std::optional<net::HttpResult> result;
    // The thread id is recorded so the test can check that the callback ran on the test's own
    // thread, the one pumping the main loop.
    auto handle = client.send(request, [&](net::HttpResult r) {
        deliveredOn = std::this_thread::get_id();
        result.emplace(std::move(r));
    });
    ASSERT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    ASSERT_TRUE(result->ok()) << result->error().describe();
    EXPECT_EQ((*result)->statusCode, 200);
    EXPECT_EQ((*result)->bodyText(), "POST yes application/json {\"a\":1}");
    // The server sends "ETag", so finding it as "etag" shows that header lookup ignores case.
    EXPECT_EQ((*result)->headers.value("etag"), "\"e1\"");

    // The same request is reused with a new method and body. The PUT route echoes only those two.
    request.method = net::Method::put;
    request.body = bytes("data");
    auto put = sendAndWait(client, request);
    ASSERT_TRUE(put.ok());
    EXPECT_EQ(put->bodyText(), "PUT data");
}

TEST(HttpClient, AStatusOutsideTheAcceptedRangeFailsAndCarriesTheResponse) {
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    auto result = sendAndWait(client, get(server.url("/status/500")));
    ASSERT_FALSE(result.ok());
    // A 500 is outside the accepted range. The failure is of kind statusCode and still carries the
    // whole response, body included.
    EXPECT_EQ(result.error().kind, net::HttpError::Kind::statusCode);
    ASSERT_TRUE(result.error().response.has_value());
    EXPECT_EQ(result.error().response->statusCode, 500);
    EXPECT_EQ(result.error().response->bodyText(), "{\"detail\":\"boom\"}");
}

TEST(HttpClient, RefusesPlainHttpUnlessLoopbackIsAllowed) {
    EchoServer server;
    net::HttpClient client;  // default policy: https only
    auto result = sendAndWait(client, get(server.url("/file")));
    ASSERT_FALSE(result.ok());
    // The refusal comes before any connection, so it is reported as a requestMapping failure, not
    // a transport one.
    EXPECT_EQ(result.error().kind, net::HttpError::Kind::requestMapping);
}

TEST(HttpClient, DownloadsReplaceTheDestinationOnlyWhenAccepted) {
    TempHome home;
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    auto destination = home.root() / "downloads" / "nested" / "m.fbx";
    ASSERT_TRUE(platform::storage::createFolders(destination.parent_path()).ok());
    // The old content is there first, so the test can see it replaced on success and kept after
    // the 404.
    ASSERT_TRUE(platform::storage::writeAtomically(destination, std::string("old")).ok());

    net::Request request = get(server.url("/file"));
    request.downloadDestination = destination;
    auto done = sendAndWait(client, request);
    ASSERT_TRUE(done.ok()) << done.error().describe();
    // With a download destination, the body goes to the file and the result's body stays empty.
    EXPECT_TRUE(done->body.empty());
    EXPECT_EQ(*platform::storage::readText(destination), "model-bytes");

    request.url = server.url("/missing");
    auto missing = sendAndWait(client, request);
    ASSERT_FALSE(missing.ok());
    // The failed download still carries the error body in its response, while the destination
    // keeps its earlier bytes.
    EXPECT_EQ(missing.error().response->bodyText(), "not here");
    EXPECT_EQ(*platform::storage::readText(destination), "model-bytes");  // kept
    auto entries = platform::storage::listFolder(destination.parent_path());
    EXPECT_EQ(entries->size(), 1u);  // no partial file left behind
}

// While a download comes, it is staged next to its destination under a name that carries this
// process: a later start can tell the leftover of a process that was killed mid-download.
TEST(HttpClient, ADownloadIsStagedUnderANameThatCarriesItsProcess) {
    TempHome home;
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    const auto destination = home.root() / "downloads" / "m.fbx";
    net::Request request = get(server.url("/stall"));
    request.downloadDestination = destination;
    std::optional<net::HttpResult> result;
    auto handle =
        client.send(std::move(request), [&](net::HttpResult r) { result.emplace(std::move(r)); });
    std::vector<std::filesystem::path> staged;
    // The folder is listed on each pump until the staging file appears. /stall holds the transfer
    // after one byte, so the file stays there.
    ASSERT_TRUE(pumpMainUntil([&] {
        staged = platform::storage::listFolder(destination.parent_path()).valueOr({});
        return !staged.empty();
    }));
    ASSERT_EQ(staged.size(), 1u);
    const std::string name = staged.front().filename().string();
    EXPECT_TRUE(name.starts_with("m.fbx.download-")) << name;
    // stagingOwner reads the process id back from the staging name, which is how a later start can
    // spot a leftover.
    EXPECT_EQ(platform::storage::stagingOwner(name), ::getpid()) << name;
    // Once released, the transfer ends. The destination then holds the single byte, and the
    // staging file is gone (one entry).
    server.release();
    ASSERT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().describe();
    EXPECT_EQ(*platform::storage::readText(destination), "x");
    EXPECT_EQ(platform::storage::listFolder(destination.parent_path())->size(), 1u);
}

TEST(HttpClient, CancelDeliversACancelledFailure) {
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    std::optional<net::HttpResult> result;
    auto handle = client.send(get(server.url("/slow")),
                              [&](net::HttpResult r) { result.emplace(std::move(r)); });
    // The cancel comes straight after send, while /slow still holds the request. The callback
    // still runs, with a cancelled failure.
    handle->cancel();
    EXPECT_TRUE(handle->isCancelled());
    ASSERT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind, net::HttpError::Kind::cancelled);
}

TEST(HttpClient, BrokenConnectionsAreTransportFailures) {
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    auto dropped = sendAndWait(client, get(server.url("/drop")));
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error().kind, net::HttpError::Kind::transport);
    // The test expects nothing to listen on port 1. A refused connection, like a dropped one, is a
    // transport failure.
    auto refused = sendAndWait(client, get("http://127.0.0.1:1/nothing"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, net::HttpError::Kind::transport);
}

// The time-out counts idle time, not the whole exchange: a download served in small pieces
// outlasts it as long as bytes keep moving; a transfer that stops moving fails once the
// time-out has passed. (The limits here are short for the test; the app's requests use 60 s.
// The trickle's gaps stay far below its limit, so that a loaded machine, which can hold the
// server's thread for a few hundred milliseconds, does not open a gap as long as the limit.)
TEST(HttpClient, TheTimeOutEndsOnlyATransferThatStopsMoving) {
    EchoServer server;
    net::HttpClient client(loopbackAllowed());

    auto download = get(server.url("/trickle"));
    // Gaps of 60 ms stay well under 1000 ms, while the whole transfer takes about 1.5 s.
    // Succeeding shows that the limit restarts whenever bytes arrive.
    download.timeout = std::chrono::milliseconds(1000);
    auto trickled = sendAndWait(client, download);
    ASSERT_TRUE(trickled.ok()) << trickled.error().describe();
    EXPECT_EQ(trickled->body.size(), 2500u);

    auto stalled = get(server.url("/stall"));
    // After its first byte, /stall sends nothing, so the 100 ms idle limit ends the transfer.
    // release() then lets the server handler finish.
    stalled.timeout = std::chrono::milliseconds(100);
    auto stopped = sendAndWait(client, stalled);
    server.release();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, net::HttpError::Kind::transport);
    EXPECT_NE(stopped.error().message.find("timed out"), std::string::npos)
        << stopped.error().message;
}

TEST(HttpClient, CurlCommandRedactsSecrets) {
    // Secrets sit in three places: a query parameter, an Authorization token and a form field in
    // the body.
    net::Request request = get("https://h.example/up?sig=s3cret");
    request.method = net::Method::post;
    request.headers.set("Authorization", "Bearer at-123");
    request.body = bytes("username=a@b&password=pw");
    std::string text = net::HttpClient::curlCommand(request);
    EXPECT_NE(text.find("-X POST"), std::string::npos);
    EXPECT_NE(text.find("Authorization: Bearer <redacted>"), std::string::npos);
    for (const char* secret : {"s3cret", "at-123", "pw"}) {
        // No secret may follow an "=", as in "sig=" or "password=". The line after it checks the
        // token anywhere in the text.
        EXPECT_EQ(text.find(std::string("=") + secret), std::string::npos) << secret;
    }
    EXPECT_EQ(text.find("at-123"), std::string::npos);
}

namespace {

// A fixed target: always POST, with X-Test set to "t" and whatever body the given task produces.
class Target final : public net::RequestTarget {
  public:
    Target(std::string base, std::string path, net::RequestTask task)
        : base_(base), path_(path), task_(task) {}
    std::string baseURL() const override { return base_; }
    std::string path() const override { return path_; }
    net::Method method() const override { return net::Method::post; }
    net::RequestTask task() const override { return task_; }
    net::HeaderMap headers() const override { return {{"X-Test", "t"}}; }
    std::string description() const override { return "Target"; }

  private:
    std::string base_, path_;
    net::RequestTask task_;
};

class RecordingPlugin final : public net::Plugin {
  public:
    explicit RecordingPlugin(std::string name, std::vector<std::string>& log)
        : name_(name), log_(log) {}
    net::Request prepare(net::Request request, const net::RequestTarget&) override {
        log_.push_back(name_ + ".prepare");
        // Each prepare appends the plugin's name to X-Test, so the header records the order: "t",
        // then "ta", then "tab".
        request.headers.set("X-Test", request.headers.value("X-Test").value_or("") + name_);
        return request;
    }
    void willSend(const net::Request&, const net::RequestTarget&) override {
        log_.push_back(name_ + ".willSend");
    }
    void didReceive(const net::HttpResult&, const net::RequestTarget&) override {
        log_.push_back(name_ + ".didReceive");
    }
    net::HttpResult process(net::HttpResult result, const net::RequestTarget&) override {
        log_.push_back(name_ + ".process");
        return result;
    }

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

}  // namespace

TEST(Provider, RunsPluginsInOrderAroundEachRequest) {
    EchoServer server;
    std::vector<std::string> log;
    // Plugin a comes before b, and the log and the header must both keep that order.
    net::Provider provider(
        std::make_shared<net::HttpClient>(loopbackAllowed()),
        {std::make_shared<RecordingPlugin>("a", log), std::make_shared<RecordingPlugin>("b", log)});
    auto target = std::make_shared<Target>(server.url(""), "/echo",
                                           net::RequestTask{net::RequestTask::JSONBody{"{}"}});
    std::optional<net::HttpResult> result;
    auto handle =
        provider.request(target, [&](net::HttpResult r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    // "tab" proves prepare ran in order. The JSON body task sets Content-Type to application/json
    // and sends "{}".
    EXPECT_EQ((*result)->bodyText(), "POST tab application/json {}");
    // Each hook runs for every plugin in list order before the next stage starts.
    EXPECT_EQ(log,
              (std::vector<std::string>{"a.prepare", "b.prepare", "a.willSend", "b.willSend",
                                        "a.didReceive", "b.didReceive", "a.process", "b.process"}));
}

TEST(Provider, PublisherEmitsOnceAndStopsWhenCancelled) {
    EchoServer server;
    net::Provider provider(std::make_shared<net::HttpClient>(loopbackAllowed()), {});
    auto target = std::make_shared<Target>(server.url(""), "/echo", net::RequestTask{});
    int values = 0;
    std::optional<platform::reactive::Completion> completion;
    // sink takes the completion handler first and the value handler second.
    auto subscription = provider.requestPublisher(target).sink(
        [&](const platform::reactive::Completion& c) { completion = c; },
        [&](const net::Response&) { ++values; });
    ASSERT_TRUE(pumpMainUntil([&] { return completion.has_value(); }));
    // One value, then a finished completion, not an error.
    EXPECT_EQ(values, 1);
    EXPECT_TRUE(completion->isFinished());

    auto slow = std::make_shared<Target>(server.url(""), "/slow", net::RequestTask{});
    bool delivered = false;
    auto cancelled = provider.requestPublisher(slow).sink(
        [&](const platform::reactive::Completion&) { delivered = true; },
        [&](const net::Response&) { delivered = true; });
    // The subscription is cancelled before /slow answers. release() lets the handler end, and
    // running the loop for 100 ms gives any late delivery a chance to show.
    cancelled.cancel();
    server.release();
    platform::dispatch::main().runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(delivered);
}

TEST(Provider, ATargetThatCannotBecomeARequestFailsWithoutSending) {
    net::Provider provider(std::make_shared<net::HttpClient>(loopbackAllowed()), {});
    // "not an address" cannot become a URL, so the request fails as requestMapping. No server
    // exists in this test.
    auto target = std::make_shared<Target>("not an address", "", net::RequestTask{});
    std::optional<net::HttpResult> result;
    auto handle =
        provider.request(target, [&](net::HttpResult r) { result.emplace(std::move(r)); });
    ASSERT_TRUE(pumpMainUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind, net::HttpError::Kind::requestMapping);
}

// A body sent from a file is streamed as it is, with its length, and progress counts it.
TEST(HttpClient, BodiesFromAFileAreSentWithProgress) {
    TempHome home;
    EchoServer server;
    net::HttpClient client(loopbackAllowed());
    const auto file = home.root() / "body.bin";
    // 300 KiB, so the file is 307200 bytes long.
    const std::string content(300 * 1024, 'b');
    ASSERT_TRUE(platform::storage::writeAtomically(file, content).ok());
    net::Request request;
    request.url = server.url("/echo");
    request.method = net::Method::post;
    request.headers.set("Content-Type", "application/octet-stream");
    request.bodyFile = file;
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::mutex mutex;
    // Progress may be reported from another thread, hence the mutex around the vector.
    request.uploadProgress = [&](int64_t sent, int64_t total) {
        std::lock_guard lock(mutex);
        progress.emplace_back(sent, total);
    };
    auto sent = sendAndWait(client, request);
    ASSERT_TRUE(sent.ok()) << sent.error().describe();
    EXPECT_EQ(sent->bodyText(), "POST  application/octet-stream " + content);
    ASSERT_FALSE(progress.empty());
    // The last report must show every byte sent, out of a total equal to the file's length.
    EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{300 * 1024, 300 * 1024}));

    // A missing body file fails before sending, as requestMapping.
    request.bodyFile = home.root() / "missing.bin";
    auto missing = sendAndWait(client, request);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, net::HttpError::Kind::requestMapping);

    // A stalled answer fails as a time-out, which callers can tell apart.
    auto stalled = get(server.url("/stall"));
    stalled.timeout = std::chrono::milliseconds(100);
    auto stopped = sendAndWait(client, stalled);
    server.release();
    ASSERT_FALSE(stopped.ok());
    // timedOut is set for the stalled answer and not for the missing file, so callers can tell a
    // time-out from other failures.
    EXPECT_TRUE(stopped.error().timedOut);
    EXPECT_FALSE(missing.error().timedOut);
}
