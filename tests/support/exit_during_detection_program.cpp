// Ends the way the korvane program does while face detections run on a queue, as the app can
// when its window closes during the dance tab's warm-up detection (on the global queue) or
// while an operation of its own still runs (on an operation queue, whose threads are its
// own). It must end cleanly: status 0, no crash in a detection whose models were torn down
// under it, and every detection ended before the process did ("detection ended", once each,
// on standard output).
//
// Usage: exit-during-detection PICTURE [global|operations]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/capture/vision_detector.h"
#include "app/core/shell/app_startup.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/operation_queue.h"
#include "platform/dispatch/queue.h"
#include "platform/image/image.h"

namespace {

constexpr int kDetections = 8;
std::atomic<int> gDetecting{0};

}  // namespace

int main(int argc, char** argv) {
    const bool onOperations = argc == 3 && std::strcmp(argv[2], "operations") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !onOperations && std::strcmp(argv[2], "global"))) {
        std::fprintf(stderr, "usage: exit-during-detection PICTURE [global|operations]\n");
        return 2;
    }
    platform::dispatch::main();  // this thread is the main thread
    auto picture = platform::image::Image::load(argv[1]);
    if (!picture) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    // Lives as long as the process (a static, so no leak check takes it for lost): its
    // operations may still run when main returns.
    static auto* operations = new platform::dispatch::OperationQueue("detections");
    for (int task = 0; task < kDetections; ++task) {
        auto detection = [image = *picture] {
            ++gDetecting;
            korvane::VisionDetector::detectFaces(image, [](auto) {});
            std::printf("detection ended\n");
            std::fflush(stdout);
        };
        if (onOperations)
            operations->addOperation(detection);
        else
            platform::dispatch::globalQueue()->async(detection);
    }
    // Every task is in a detection (or waits for the one that loads the model).
    while (gDetecting.load() < kDetections)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return korvane::endProcess(0);
}
