/*
 * Loads pictures from http and https addresses, trying a memory cache of decoded images, then a
 * disk cache of downloaded bytes, then the network on a background queue. All shared state lives
 * in one State object held by shared pointer, so a running job keeps it alive even if the loader
 * is gone. The memory cache is a recency list with an index into it, guarded by one mutex and
 * trimmed by pixel bytes; each disk file holds the address, a newline, then the raw bytes. Every
 * result reaches the caller on its queue, and only while the task is uncancelled.
 */
#include "platform/net/image_loader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/dispatch/main_loop.h"
#include "platform/net/http_client.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::net {

namespace fs = std::filesystem;
using image::Image;

namespace {

constexpr const char* kImageErrorDomain = "platform.net.image";

bool isWebAddress(const std::string& address) {
    auto colon = address.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = address.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https";
}

// A stable name for an address (64-bit FNV-1a); the cache file also holds the address and is
// only used when it matches.
std::string cacheFileName(const std::string& address) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : address) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.img", static_cast<unsigned long long>(hash));
    return name;
}

// Accepts the file only if it starts with exactly this address followed by a newline, and returns
// what follows; a missing file, or one written for another address that hashed to the same name,
// gives nullopt and the load goes to the network.
std::optional<Bytes> readDiskCache(const fs::path& file, const std::string& address) {
    auto stored = storage::readBytes(file);
    if (!stored || stored->size() <= address.size() ||
        !std::equal(address.begin(), address.end(), stored->begin()) ||
        (*stored)[address.size()] != '\n') {
        return std::nullopt;
    }
    return Bytes(stored->begin() + static_cast<std::ptrdiff_t>(address.size()) + 1, stored->end());
}

// The whole entry goes out in one atomic write, so a reader never finds a half-written file; if
// the folder cannot be made nothing is written.
void writeDiskCache(const fs::path& file, const std::string& address, const Bytes& bytes) {
    if (!storage::createFolders(file.parent_path())) return;
    Bytes stored(address.begin(), address.end());
    stored.push_back('\n');
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    (void)storage::writeAtomically(file, stored);  // a cache that cannot be written is only slower
}

Result<Image> decoded(const Bytes& bytes) {
    auto image = Image::decode(bytes);
    if (!image) return fail(Error(kImageErrorDomain, 1, "the data is not an image"));
    return *image;
}

}  // namespace

struct ImageLoader::State {
    std::function<fs::path()> diskFolder;
    size_t capacity = 0;
    HttpClient client;
    std::mutex mutex;                                 // guards the memory cache
    std::list<std::pair<std::string, Image>> recent;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, Image>>::iterator> index;
    size_t bytes = 0;

    std::optional<Image> fromMemory(const std::string& address) {
        std::lock_guard lock(mutex);
        auto found = index.find(address);
        if (found == index.end()) return std::nullopt;
        recent.splice(recent.begin(), recent, found->second);
        return found->second->second;
    }

    // Eviction drops from the back but never the last entry: with capacity 100, images of 60 then
    // 60 bytes total 120 and the older is evicted, leaving 60, while a lone 150-byte image stays
    // over capacity. A re-stored address is removed first so its bytes are never counted twice.
    void remember(const std::string& address, const Image& image) {
        std::lock_guard lock(mutex);
        if (auto found = index.find(address); found != index.end()) {
            bytes -= found->second->second.pixels().size();
            recent.erase(found->second);
            index.erase(found);
        }
        recent.emplace_front(address, image);
        index[address] = recent.begin();
        bytes += image.pixels().size();
        while (bytes > capacity && recent.size() > 1) {
            bytes -= recent.back().second.pixels().size();
            index.erase(recent.back().first);
            recent.pop_back();
        }
    }

    // A disk entry that fails to decode falls through to the network. Downloads are written to
    // disk only after they decode, so an answer that is not an image is never cached.
    Result<Image> loadNow(const std::string& address, const ImageLoadTask& task) {
        auto file = diskFolder() / cacheFileName(address);
        if (auto cached = readDiskCache(file, address)) {
            if (auto image = decoded(*cached)) {
                remember(address, *image);
                return image;
            }
        }
        Request request;
        request.url = address;
        auto fetched = client.perform(request, task.flag());
        if (!fetched) return fail(fetched.error().toError());
        auto image = decoded(fetched->body);
        if (!image) return image;
        writeDiskCache(file, address, fetched->body);
        remember(address, *image);
        return image;
    }
};

ImageLoader::ImageLoader(std::function<fs::path()> diskFolder, size_t memoryCapacityBytes,
                         AddressPolicy addressPolicy)
    : state_(std::make_shared<State>()) {
    state_->diskFolder = std::move(diskFolder);
    state_->capacity = memoryCapacityBytes;
    state_->client.setAddressPolicy(addressPolicy);
}

ImageLoader::~ImageLoader() = default;

ImageLoader& ImageLoader::shared() {
    static auto* loader =
        new ImageLoader([] { return storage::AppFolders::current().caches / "images"; });
    return *loader;
}

std::shared_ptr<ImageLoadTask> ImageLoader::load(const std::string& address, Completion completion,
                                                 dispatch::QueuePtr queue) {
    auto task = std::make_shared<ImageLoadTask>();
    if (!queue) queue = dispatch::mainQueue();
    // Cancellation is checked when the queued job runs, so cancelling after the work finished but
    // before delivery still suppresses the completion.
    auto deliver = [task, queue, completion = std::move(completion)](Result<Image> result) {
        queue->async([task, completion, result] {
            if (!task->isCancelled()) completion(result);
        });
    };
    if (!isWebAddress(address)) {
        deliver(fail(Error(kImageErrorDomain, 2,
                           "only http and https addresses are loaded: \"" + address + "\"")));
        return task;
    }
    if (auto image = state_->fromMemory(address)) {
        deliver(*image);
        return task;
    }
    // A task cancelled before this job starts does no disk or network work and delivers nothing.
    dispatch::globalQueue()->async([state = state_, address, task, deliver] {
        if (task->isCancelled()) return;
        deliver(state->loadNow(address, *task));
    });
    return task;
}

void ImageLoader::clearMemory() {
    std::lock_guard lock(state_->mutex);
    state_->recent.clear();
    state_->index.clear();
    state_->bytes = 0;
}

void ImageLoader::setAddressPolicy(AddressPolicy policy) {
    state_->client.setAddressPolicy(policy);
}

}  // namespace platform::net
