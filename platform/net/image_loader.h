#pragma once
// Pictures from web addresses, with a memory cache (decoded images, least recently used
// first out) and a disk cache (the downloaded bytes, in the caches folder). Only http and
// https addresses are loaded, through the HTTP client and its address policy: anything
// else, "file:" included, is refused, so an address taken from outside data can never read
// a local file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/dispatch/queue.h"
#include "platform/image/image.h"
#include "platform/net/url.h"

namespace platform::net {

// One load; cancelling it means its completion never runs. Dropping the handle does not cancel.
class ImageLoadTask {
  public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    const std::atomic<bool>& flag() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

class ImageLoader {
  public:
    using Completion = std::function<void(const Result<image::Image>&)>;

    // `diskFolder` is asked on every load (the app's folders can change under tests).
    explicit ImageLoader(std::function<std::filesystem::path()> diskFolder,
                         size_t memoryCapacityBytes = 64u << 20, AddressPolicy addressPolicy = {});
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
    void setAddressPolicy(AddressPolicy policy);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::net
