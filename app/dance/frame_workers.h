#pragma once
// FrameWorkers: draws the frames 0 ... count - 1 of a recording on several threads and hands
// them out in order. Worker w draws the frames w, w + k, w + 2k, ... (k workers); a frame is
// begun only while it is fewer than `window` frames ahead of the one the consumer waits for,
// so at most `window` frames are held however slow the consumer is (memory stays flat).
//
// Each worker first calls the factory on its own thread for its drawer (a renderer with its
// own context belongs to the thread that made it) and drops the drawer on that thread when
// it ends. The first failure of a factory or a drawer stops every worker and is what next()
// returns from then on.
//
// The workers may be started before the frame count is known: they make their drawers at
// once (a renderer's set-up then runs beside the caller's own preparations) and draw from
// start(count) on. What the drawers read that the caller prepares meanwhile must be ready
// before start(), which hands it over to them.
//
// Frame 0 is drawn alone: the other workers begin once it is done, so the shader variants
// the driver compiles for a frame (llvmpipe's, which Mesa's shader cache keeps) are compiled
// once and found ready by the others rather than compiled by every worker at once.
//
// The frames' buffers come from a pool: a frame handed out goes back to it when its last
// holder lets go (the encoder, once it has converted the picture), and a later frame is
// drawn into it. A run allocates only as many buffers as are in flight at once, and none is
// cleared: a drawer writes every pixel of its frame.
//
// start() and next() come from one consumer thread; the destructor stops the workers and
// waits for them (a drawer under way finishes its frame first).
//
//   FrameWorkers workers(3, 6, 720, 1280, factory);   // drawers made now
//   ...                                               // the stages are prepared
//   workers.start(frames);
//   for (int i = 0; i < frames; ++i) { auto frame = workers.next(); ...; encode(*frame); }

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/pixel_buffer.h"
#include "platform/media/pixel_buffer_pool.h"

namespace korvane {

class FrameWorkers {
  public:
    // Draws frame `index` into an RGBA buffer of the workers' size, every pixel of it (the
    // buffer holds an earlier frame or uncleared memory).
    using Drawer = std::function<platform::Status(int index, platform::image::PixelBuffer& into)>;
    // Makes worker `worker`'s drawer, on that worker's thread.
    using DrawerFactory = std::function<platform::Result<Drawer>(int worker)>;

    // How many workers pay on `cores` cores: llvmpipe spreads one frame over its own
    // threads, so a few contexts side by side fill a machine, and one is best on one core.
    // Each context sets up, bins and reads back a frame on one thread, so above three cores
    // there is a worker for every two, at most four (on eight cores the fourth took about 5 %
    // off a production's wall time for about 30 MB more at the peak).
    static int workerCountFor(int cores);
    // The cores this process may run on.
    static int availableCores();

    // Starts the workers; they make their drawers and wait for start().
    FrameWorkers(int workers, int window, int width, int height, DrawerFactory factory);
    // The same, started at once for `count` frames.
    FrameWorkers(int workers, int count, int window, int width, int height, DrawerFactory factory);
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    // Lets the workers draw the frames 0 ... count - 1; once.
    void start(int count);
    // The next frame in order (waits for it); the first failure once one happened; none once
    // every frame was handed out or after stop().
    platform::Result<platform::image::PixelBufferPtr> next();
    // Buffers allocated so far (in use or waiting in the pool).
    size_t buffersMade() const;
    // Stops the workers after their frames under way; next() returns none from then on.
    void stop();

  private:
    void work(int worker);

    const int workers_;
    const int window_;
    const int width_;
    const int height_;
    DrawerFactory factory_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = -1;                                          // none until start()
    int nextOut_ = 0;                                         // the frame the consumer waits for
    bool firstDrawn_ = false;                                 // frame 0 is ready
    std::shared_ptr<platform::media::PixelBufferPool> pool_;  // none for an unusable size
    std::map<int, platform::image::PixelBufferPtr> ready_;
    std::optional<platform::Error> failure_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korvane
