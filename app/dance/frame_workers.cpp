/*
 * Draws a recording's frames on a pool of threads that share one mutex and condition variable.
 * Each worker builds its drawer, then takes every k-th index. A worker waits until start() has set
 * the count, its frame lies inside the window after the consumer's position, and frame 0 is done.
 * Drawn buffers wait in an index-keyed map, and next() takes them out strictly in order, which
 * lets window-blocked workers go on. The first failure is kept, stops everyone, and next() reports
 * it.
 */
#include "app/dance/frame_workers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <string>

namespace korvane {

namespace image = platform::image;

// 1 core gives 1 worker, 2–3 give 2, 4 gives 2, 6 gives 3, and 8 or more give 4.
int FrameWorkers::workerCountFor(int cores) {
    if (cores <= 1) return 1;
    if (cores <= 3) return 2;
    return std::min(4, (cores + 1) / 2);
}

int FrameWorkers::availableCores() {
    cpu_set_t set;
    // If the affinity query fails, one core is assumed.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The window is at least the worker count: 3 workers with window 2 get window 3, so every worker's
// first frame fits.
FrameWorkers::FrameWorkers(int workers, int window, int width, int height, DrawerFactory factory)
    : workers_(std::max(1, workers)),
      window_(std::max(window, std::max(1, workers))),
      width_(width),
      height_(height),
      factory_(std::move(factory)) {
    platform::media::PixelBufferAttributes attributes;
    attributes.width = width_;
    attributes.height = height_;
    attributes.pixelFormat = image::PixelFormat::rgba32;
    // A failed pool leaves pool_ empty. This is reported only when a worker has a frame to draw.
    if (auto pool = platform::media::PixelBufferPool::make(attributes)) pool_ = std::move(*pool);
    for (int w = 0; w < workers_; ++w) threads_.emplace_back([this, w] { work(w); });
}

FrameWorkers::FrameWorkers(int workers, int count, int window, int width, int height,
                           DrawerFactory factory)
    : FrameWorkers(workers, window, width, height, std::move(factory)) {
    start(count);
}

FrameWorkers::~FrameWorkers() {
    stop();
    for (auto& thread : threads_) thread.join();
}

void FrameWorkers::start(int count) {
    std::lock_guard lock(mutex_);
    // A second start is ignored. A negative count becomes 0, which lets the workers end and next()
    // return none.
    if (count_ >= 0) return;
    count_ = std::max(0, count);
    changed_.notify_all();
}

void FrameWorkers::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

size_t FrameWorkers::buffersMade() const {
    return pool_ ? pool_->allocatedCount() : 0;
}

void FrameWorkers::work(int worker) {
    const std::string name = "render-" + std::to_string(worker);
    pthread_setname_np(pthread_self(), name.c_str());
    // Only the first error is kept; later ones merely stop.
    auto fail = [this](platform::Error error) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(error);
        stopped_ = true;
        changed_.notify_all();
    };
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;  // stopped before it began: no drawer is made
    }
    auto drawer = factory_(worker);
    if (!drawer) {
        fail(drawer.error());
        return;
    }
    // With 3 workers, worker 1 draws 1, 4, 7, …
    for (int index = worker;; index += workers_) {
        image::PixelBufferPtr buffer;
        {
            std::unique_lock lock(mutex_);
            // Example: window 6 and nextOut_ 2 allow frames up to 7. An index past the count also
            // wakes the worker so it can exit.
            changed_.wait(lock, [&] {
                return stopped_ ||
                       (count_ >= 0 && (index >= count_ || (index < nextOut_ + window_ &&
                                                            (index == 0 || firstDrawn_))));
            });
            if (stopped_ || index >= count_) break;
        }
        if (!pool_) {
            fail(platform::Error("no frame of " + std::to_string(width_) + "x" +
                                 std::to_string(height_) + " can be made"));
            break;
        }
        auto taken = pool_->makePixelBuffer();
        if (!taken) {
            fail(taken.error());
            break;
        }
        buffer = std::move(*taken);
        // Drawing runs outside the lock so workers draw side by side.
        if (auto drawn = (*drawer)(index, *buffer); !drawn) {
            fail(drawn.error());
            break;
        }
        std::lock_guard lock(mutex_);
        ready_.emplace(index, std::move(buffer));
        if (index == 0) firstDrawn_ = true;
        changed_.notify_all();
    }
    { auto ending = std::move(*drawer); }  // the drawer goes on its own thread
}

platform::Result<image::PixelBufferPtr> FrameWorkers::next() {
    std::unique_lock lock(mutex_);
    // The failure is tested before stopped_, since fail sets both.
    changed_.wait(lock, [&] {
        return failure_ || stopped_ || (count_ >= 0 && nextOut_ >= count_) ||
               ready_.count(nextOut_) > 0;
    });
    if (failure_) return platform::fail(*failure_);
    if (stopped_) return image::PixelBufferPtr();
    auto found = ready_.find(nextOut_);
    // Every frame is handed out: returns an empty buffer.
    if (found == ready_.end()) return image::PixelBufferPtr();
    auto buffer = std::move(found->second);
    ready_.erase(found);
    ++nextOut_;
    // Wakes workers whose next index has now entered the window.
    changed_.notify_all();
    return buffer;
}

}  // namespace korvane
