// ctest-label: video
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/dispatch/queue.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

// Tasks posted while a thread of the pool is idle but not yet woken each get a thread: the
// first task here waits for the second, as a storer waits for its serial queue while a timer
// task on the pool waits for the storer. Before, the second task waited for the first.
TEST(ConcurrentQueue, TasksPostedToAnIdleThreadEachGetAThread) {
    for (int round = 0; round < 50; ++round) {
        auto queue = dispatch::makeConcurrentQueue("pool", 8);
        // One thread, then idle.
        std::promise<void> warmed;
        queue->async([&] { warmed.set_value(); });
        warmed.get_future().wait();
        std::this_thread::sleep_for(1ms);  // it goes back to waiting

        std::promise<void> second;
        auto secondRan = second.get_future().share();
        std::promise<bool> first;
        auto firstSaw = first.get_future();
        queue->async([secondRan, &first] {
            first.set_value(secondRan.wait_for(20s) == std::future_status::ready);
        });
        queue->async([&second] { second.set_value(); });
        ASSERT_TRUE(firstSaw.get()) << "round " << round << ": the second task never ran";
    }
}
