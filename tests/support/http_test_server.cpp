/*
 * Starts a cpp-httplib server on a thread of its own, with a task queue that counts finished
 * connections. It then sends one request over a raw loopback socket and waits until that
 * connection's job has finished before returning. Finished is shared through a shared_ptr between
 * startHttpServer and every pool the server makes, so it outlives whichever ends first.
 * CountingPool's workers take jobs from one deque under one mutex and bump the count only after a
 * job has run, so a count of 1 means the first request was handled to its end. The pool factory
 * has to be installed before listen_after_bind runs, because the server takes its queue from
 * new_task_queue.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

namespace {

// Connections the pool has finished, for the start to wait on.
struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts jobs run to completion across all pool threads, and only ever grows.
    size_t count = 0;

    void add() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }
    // Blocks until at least n connections have finished. The predicate form also returns at once
    // when the count was reached before the call.
    void waitFor(size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }
};

// cpp-httplib's own pool, as the library builds it (as many threads as it would make; the jobs
// left at the shutdown still run), with the finished connections counted.
class CountingPool final : public httplib::TaskQueue {
  public:
    explicit CountingPool(std::shared_ptr<Finished> finished) : finished_(std::move(finished)) {
        // Starts at least eight workers, or more on machines with more hardware threads; the max
        // also covers hardware_concurrency returning 0.
        const size_t threads = std::max(8u, std::thread::hardware_concurrency());
        for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    // A second shutdown after the server's own joins nothing, since joined threads are no longer
    // joinable.
    ~CountingPool() override { shutdown(); }

    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // Sets stopping_ under the lock so that a worker between its predicate check and its wait
    // cannot miss it, then wakes and joins every worker.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                // The queue is empty here only when stopping, so the worker exits; jobs still
                // queued at shutdown are run first.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
            // Destroys the job's captured state before the count goes up, so a waiter in waitFor
            // sees the connection counted only after that state is gone.
            job = nullptr;
            finished_->add();
        }
    }

    std::shared_ptr<Finished> finished_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One request no route takes, on a connection the server closes after its answer; true once the
// answer has been read to its end.
bool sendFirstRequest(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) return false;
    bool answered = false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure to connect or to send the whole request leaves answered false, so the caller does
    // not wait.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "TRACE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[1024];
            ssize_t got;
            while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0) answered = true;
            // The answer counts only if some bytes arrived and the loop ended on the server's
            // close (0) rather than an error (-1).
            answered = answered && got == 0;
        }
    }
    ::close(socket);
    return answered;
}

}  // namespace

std::thread startHttpServer(httplib::Server& server, int port) {
    auto finished = std::make_shared<Finished>();
    // Every pool this server makes shares the same Finished.
    server.new_task_queue = [finished] { return new CountingPool(finished); };
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Waits for the first connection's job to leave the pool. When the request failed there is
    // nothing to wait for, so it returns at once instead of blocking.
    if (sendFirstRequest(port)) finished->waitFor(1);
    return thread;
}

}  // namespace korvane::test
