// Ends the way the korvane program does while face detections run on the global queue, as
// the app can when its window closes during the dance tab's warm-up detection. It must end
// cleanly: status 0, no crash in a detection whose models were torn down under it.
//
// Usage: exit-during-detection PICTURE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/capture/vision_detector.h"
#include "app/core/shell/app_startup.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/image/image.h"

namespace {

std::atomic<int> gDetecting{0};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exit-during-detection PICTURE\n");
        return 2;
    }
    platform::dispatch::main();  // this thread is the main thread
    auto picture = platform::image::Image::load(argv[1]);
    if (!picture) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    for (int task = 0; task < 8; ++task) {
        platform::dispatch::globalQueue()->async([image = *picture] {
            ++gDetecting;
            korvane::VisionDetector::detectFaces(image, [](auto) {});
        });
    }
    // Every task is in a detection (or waits for the one that loads the model).
    while (gDetecting.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return korvane::endProcess(0);
}
