// ctest-label: video
#include "app/dance/frame_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <thread>

using korvane::FrameWorkers;
namespace image = platform::image;

namespace {

// 8 by 4 RGBA pixels: each row is 32 bytes, so tests can check every byte cheaply.
constexpr int kTileWidth = 8;
constexpr int kTileHeight = 4;

// Each frame is filled with its index, so order and content can be read back.
FrameWorkers::DrawerFactory indexPainter(std::atomic<int>* drawn = nullptr) {
    return [drawn](int) -> platform::Result<FrameWorkers::Drawer> {
        return FrameWorkers::Drawer([drawn](int index, image::PixelBuffer& into) {
            for (int y = 0; y < into.height(); ++y) {
                // Each row has width times 4 bytes because the frames are rgba32.
                std::fill(into.row(y), into.row(y) + into.width() * 4, uint8_t(index));
            }
            // The counter rises only after the fill, so a waiting test counts finished frames
            // only.
            if (drawn) ++*drawn;
            return platform::Status();
        });
    };
}

}  // namespace

TEST(FrameWorkers, HandsOutEveryFrameInOrderWhateverTheWorkerCount) {
    struct Case {
        int workers, count, window;
    };
    // The cases include zero frames, a single frame, a window of 1, and more workers than frames
    // (5 workers, 3 frames).
    for (const Case& c : {Case{1, 7, 1}, Case{2, 7, 4}, Case{3, 10, 6}, Case{5, 3, 10},
                          Case{4, 0, 8}, Case{3, 1, 1}}) {
        FrameWorkers workers(c.workers, c.count, c.window, kTileWidth, kTileHeight, indexPainter());
        for (int i = 0; i < c.count; ++i) {
            auto frame = workers.next();
            ASSERT_TRUE(frame.ok() && *frame) << c.workers << " workers, frame " << i;
            EXPECT_EQ((*frame)->format(), image::PixelFormat::rgba32);
            EXPECT_EQ((*frame)->width(), kTileWidth);
            // Reads the last byte of the last row. A frame handed out of order, or only partly
            // drawn, fails here.
            EXPECT_EQ((*frame)->row(kTileHeight - 1)[kTileWidth * 4 - 1], uint8_t(i))
                << c.workers << " workers";
        }
        auto after = workers.next();
        ASSERT_TRUE(after.ok());
        // After the last frame, next() still succeeds but returns an empty pointer.
        EXPECT_FALSE(*after) << "nothing after the last frame";
    }
}

// Buffers the consumer has released are reused for later frames. Both the buffers made and the
// distinct addresses seen must stay under a bound.
TEST(FrameWorkers, DrawsLaterFramesIntoTheBuffersTheirHoldersLetGo) {
    struct Case {
        int workers, window, held;  // held: frames the consumer keeps (an encoder's queue)
    };
    for (const Case& c : {Case{1, 1, 0}, Case{3, 6, 0}, Case{3, 6, 4}, Case{4, 8, 2}}) {
        constexpr int kFrames = 60;
        FrameWorkers workers(c.workers, kFrames, c.window, kTileWidth, kTileHeight, indexPainter());
        // Keeps the last c.held frames, as an encoder's queue would, before releasing the oldest.
        std::deque<image::PixelBufferPtr> held;
        std::set<const uint8_t*> memory;
        for (int i = 0; i < kFrames; ++i) {
            auto frame = workers.next();
            ASSERT_TRUE(frame.ok() && *frame);
            // A reused buffer shows this frame whole, nothing of the one drawn into it before.
            for (int y = 0; y < kTileHeight; ++y)
                for (int x = 0; x < kTileWidth * 4; ++x)
                    ASSERT_EQ((*frame)->row(y)[x], uint8_t(i)) << "frame " << i;
            // Distinct base addresses count the memory blocks actually handed out.
            memory.insert((*frame)->baseAddress());
            held.push_back(std::move(*frame));
            // With held 0, each frame is released when the next loop step replaces it.
            if (int(held.size()) > c.held) held.pop_front();
        }
        // In flight at once: the window, one frame under way per worker, the ones held and
        // the one being handed over.
        const size_t bound = size_t(c.window + c.workers + c.held + 1);
        EXPECT_LE(workers.buffersMade(), bound) << c.workers << " workers, " << c.held << " held";
        EXPECT_LE(memory.size(), bound);
    }
}

// What the driver compiles for the first frame is compiled once: no worker begins a frame
// before frame 0 is done.
TEST(FrameWorkers, DrawsTheFirstFrameAloneBeforeAnyOther) {
    // Runs with one frame and with twelve.
    for (int count : {1, 12}) {
        std::atomic<bool> firstDone = false;
        std::atomic<int> begunEarly = 0;
        FrameWorkers::DrawerFactory factory = [&](int) -> platform::Result<FrameWorkers::Drawer> {
            return FrameWorkers::Drawer([&](int index, image::PixelBuffer& into) {
                // Any frame other than 0 that starts while firstDone is false counts as begun
                // early.
                if (index != 0 && !firstDone) ++begunEarly;
                // Frame 0 is made slow on purpose, so other workers would have time to start if
                // the gate were missing.
                if (index == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (int y = 0; y < into.height(); ++y)
                    std::fill(into.row(y), into.row(y) + into.width() * 4, uint8_t(index));
                // Set only after the fill, so a frame starting at any point during frame 0's draw
                // is caught.
                if (index == 0) firstDone = true;
                return platform::Status();
            });
        };
        FrameWorkers workers(4, count, 8, kTileWidth, kTileHeight, factory);
        for (int i = 0; i < count; ++i) ASSERT_TRUE(workers.next().ok());
        EXPECT_EQ(begunEarly, 0) << count << " frames";
    }
}

// With 3 workers, a window of 5 and nothing consumed, exactly frames 0 to 4 are drawn. Taking one
// frame allows exactly one more.
TEST(FrameWorkers, NeverDrawsMoreThanTheWindowAheadOfTheConsumer) {
    std::atomic<int> drawn = 0;
    FrameWorkers workers(3, 40, 5, kTileWidth, kTileHeight, indexPainter(&drawn));
    // Polls for up to 10 s so a slow machine still reaches the count. Overdrawing is caught by the
    // extra sleep afterwards.
    auto waitFor = [&](int count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (drawn < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitFor(5);
    // Gives an extra frame time to appear before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(drawn, 5) << "frames 0...4 only, while nobody takes frame 0";
    ASSERT_TRUE(workers.next().ok());
    waitFor(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(drawn, 6);
    workers.stop();
    auto stopped = workers.next();
    // After stop(), next() succeeds with an empty pointer rather than an error.
    EXPECT_TRUE(stopped.ok() && !*stopped);
}

// Either a factory failing for worker 1 or a drawer failing at frame 4 ends the frames, and next()
// reports that error.
TEST(FrameWorkers, TheFirstFailureEndsTheFramesAndIsReported) {
    // A worker whose renderer cannot be made, and a frame that cannot be drawn.
    FrameWorkers noRenderer(3, 9, 6, kTileWidth, kTileHeight,
                            [](int worker) -> platform::Result<FrameWorkers::Drawer> {
                                if (worker == 1) return platform::fail("no context");
                                // Workers other than 1 get the index painter.
                                return *indexPainter()(worker);
                            });
    bool failed = false;
    for (int i = 0; i < 9 && !failed; ++i) {
        auto frame = noRenderer.next();
        if (!frame.ok()) {
            EXPECT_EQ(frame.error().message, "no context");
            failed = true;
        } else {
            ASSERT_TRUE(*frame);
            // The test expects frames to be dealt so that frame i goes to worker i % 3. So no
            // frame with i % 3 equal to 1 may arrive.
            EXPECT_NE(i % 3, 1) << "worker 1 draws no frame";
        }
    }
    EXPECT_TRUE(failed);

    FrameWorkers badFrame(2, 9, 4, kTileWidth, kTileHeight,
                          [](int) -> platform::Result<FrameWorkers::Drawer> {
                              return FrameWorkers::Drawer([](int index, image::PixelBuffer&) {
                                  if (index == 4) return platform::Status(platform::fail("lost"));
                                  return platform::Status();
                              });
                          });
    for (int i = 0; i < 9; ++i) {
        auto frame = badFrame.next();
        if (!frame.ok()) {
            EXPECT_EQ(frame.error().message, "lost");
            // The error may surface at frame 4 or earlier.
            EXPECT_LE(i, 4);
            // The test ends at the first error. Leaving the loop means the error never surfaced.
            return;
        }
        EXPECT_LT(i, 4);
    }
    ADD_FAILURE() << "the failure was not reported";
}

TEST(FrameWorkers, EachDrawerIsMadeAndDroppedOnItsOwnWorkerThread) {
    std::mutex mutex;
    std::set<std::thread::id> made, dropped;
    // Records the thread on which the drawer's captured shared_ptr is released, which is where the
    // drawer dies.
    struct Witness {
        std::mutex* mutex;
        std::set<std::thread::id>* dropped;
        ~Witness() {
            std::lock_guard lock(*mutex);
            dropped->insert(std::this_thread::get_id());
        }
    };
    {
        // The inner scope destroys the workers, and with them the drawers, before the sets are
        // checked.
        FrameWorkers workers(
            3, 6, 6, kTileWidth, kTileHeight, [&](int) -> platform::Result<FrameWorkers::Drawer> {
                {
                    std::lock_guard lock(mutex);
                    made.insert(std::this_thread::get_id());
                }
                auto witness = std::make_shared<Witness>(Witness{&mutex, &dropped});
                return FrameWorkers::Drawer(
                    [witness](int, image::PixelBuffer&) { return platform::Status(); });
            });
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(workers.next().ok());
    }
    // Three workers make three drawers on three distinct threads.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(dropped, made);
    // No drawer is made on the test's thread.
    EXPECT_EQ(made.count(std::this_thread::get_id()), 0u);
}

TEST(FrameWorkers, MakesTheDrawersAtOnceAndDrawsOnlyFromStartOn) {
    std::atomic<int> made = 0, drawn = 0;
    // Counts every drawer made by both FrameWorkers objects in this test.
    auto factory = [&](int worker) {
        ++made;
        return indexPainter(&drawn)(worker);
    };
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    {
        // This constructor takes no frame count. start() supplies it later.
        FrameWorkers workers(3, 6, kTileWidth, kTileHeight, factory);
        // Drawers are made as soon as the workers are built, before start().
        ASSERT_TRUE(waitUntil([&] { return made == 3; })) << "every drawer made before start()";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Nothing is drawn before start().
        EXPECT_EQ(drawn, 0);
        // Fewer frames than workers: the third worker has none to draw.
        workers.start(2);
        for (int i = 0; i < 2; ++i) {
            auto frame = workers.next();
            ASSERT_TRUE(frame.ok() && *frame);
            EXPECT_EQ((*frame)->row(0)[0], uint8_t(i));
        }
        auto after = workers.next();
        ASSERT_TRUE(after.ok());
        EXPECT_FALSE(*after);
        // Exactly two frames drawn: the third worker drew none.
        EXPECT_EQ(drawn, 2);
    }
    // Workers never started end with their owner.
    made = 0;
    { FrameWorkers idle(2, 4, kTileWidth, kTileHeight, factory); }
    // Workers destroyed without start() may end before every drawer is made, hence at most 2.
    EXPECT_LE(made, 2);
    // Still 2: the idle workers drew nothing.
    EXPECT_EQ(drawn, 2);
}
