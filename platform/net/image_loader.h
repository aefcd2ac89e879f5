#pragma once
// Pictures from web addresses, with a memory cache (decoded images, least recently used
// first out) and a disk cache (the downloaded bytes, in the caches folder). Only http and
// https addresses are loaded: anything else, "file:" included, is refused, so an address
// taken from outside data can never read a local file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"

namespace platform::net {

// A decoded picture: 8-bit RGBA, rows top-down without padding. Never changed once made,
// so it is shared freely between threads.
class Image {
public:
    Image(int width, int height, std::vector<uint8_t> rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& rgba() const { return rgba_; }

private:
    int width_;
    int height_;
    std::vector<uint8_t> rgba_;
};

using ImagePtr = std::shared_ptr<const Image>;

// Decodes PNG, JPEG and the other common formats. Fails for bytes that are no picture.
Result<ImagePtr> decodeImage(const std::vector<unsigned char>& bytes);

// One load; cancelling it means its completion never runs. Dropping the handle does not cancel.
class ImageLoadTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

class ImageLoader {
public:
    using Completion = std::function<void(const Result<ImagePtr>&)>;

    // `diskFolder` is asked on every load (the app's folders can change under tests).
    explicit ImageLoader(std::function<std::filesystem::path()> diskFolder, size_t memoryCapacityBytes = 64u << 20);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // The app's loader; its disk cache is the "images" folder of the caches.
    static ImageLoader& shared();

    // Loads the picture at `address` and calls the completion once, always later (even for
    // a memory hit), on `queue` (the main loop when none).
    std::shared_ptr<ImageLoadTask> load(const std::string& address, Completion completion,
                                        dispatch::QueuePtr queue = nullptr);

    // Drops the decoded pictures kept in memory; the disk cache stays.
    void clearMemory();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::net
