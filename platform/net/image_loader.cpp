#include "platform/net/image_loader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <list>
#include <optional>
#include <mutex>
#include <unordered_map>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/dispatch/main_loop.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::net {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr const char* kDomain = "platform.net.image";

bool isWebAddress(const std::string& address) {
    auto colon = address.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = address.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https";
}

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<Bytes*>(body)->insert(static_cast<Bytes*>(body)->end(), data, data + size * count);
    return size * count;
}

int stopWhenCancelled(void* task, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const ImageLoadTask*>(task)->isCancelled() ? 1 : 0;
}

// Until the shared HTTP client serves this layer, the loader makes its own small GET.
Result<Bytes> fetchOverHttp(const std::string& address, const ImageLoadTask& task) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(Error(kDomain, 1, "cannot start an HTTP transfer"));
    Bytes body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, stopWhenCancelled);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &task);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return fail(Error(kDomain, 2, curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return fail(Error(kDomain, 3, "HTTP status " + std::to_string(status)));
    return body;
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

std::optional<Bytes> readDiskCache(const fs::path& file, const std::string& address) {
    auto stored = storage::readBytes(file);
    if (!stored || stored->size() <= address.size() ||
        !std::equal(address.begin(), address.end(), stored->begin()) || (*stored)[address.size()] != '\n') {
        return std::nullopt;
    }
    return Bytes(stored->begin() + static_cast<std::ptrdiff_t>(address.size()) + 1, stored->end());
}

void writeDiskCache(const fs::path& file, const std::string& address, const Bytes& bytes) {
    if (!storage::createFolders(file.parent_path())) return;
    Bytes stored(address.begin(), address.end());
    stored.push_back('\n');
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    (void)storage::writeAtomically(file, stored);  // a cache that cannot be written is only slower
}

}  // namespace

Result<ImagePtr> decodeImage(const Bytes& bytes) {
    try {
        if (bytes.empty()) return fail(Error(kDomain, 4, "no image data"));
        cv::Mat decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                                               const_cast<unsigned char*>(bytes.data())),
                                       cv::IMREAD_COLOR);
        if (decoded.empty()) return fail(Error(kDomain, 4, "the data is not an image"));
        cv::Mat rgba;
        cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
        std::vector<uint8_t> pixels(rgba.datastart, rgba.dataend);
        return ImagePtr(std::make_shared<const Image>(rgba.cols, rgba.rows, std::move(pixels)));
    } catch (const cv::Exception& error) {
        return fail(Error(kDomain, 4, std::string("cannot decode the image: ") + error.what()));
    }
}

struct ImageLoader::State {
    std::function<fs::path()> diskFolder;
    size_t capacity;
    std::mutex mutex;  // guards the memory cache
    std::list<std::pair<std::string, ImagePtr>> recent;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, ImagePtr>>::iterator> index;
    size_t bytes = 0;

    ImagePtr fromMemory(const std::string& address) {
        std::lock_guard lock(mutex);
        auto found = index.find(address);
        if (found == index.end()) return nullptr;
        recent.splice(recent.begin(), recent, found->second);
        return found->second->second;
    }

    void remember(const std::string& address, const ImagePtr& image) {
        std::lock_guard lock(mutex);
        if (auto found = index.find(address); found != index.end()) {
            bytes -= found->second->second->rgba().size();
            recent.erase(found->second);
            index.erase(found);
        }
        recent.emplace_front(address, image);
        index[address] = recent.begin();
        bytes += image->rgba().size();
        while (bytes > capacity && recent.size() > 1) {
            bytes -= recent.back().second->rgba().size();
            index.erase(recent.back().first);
            recent.pop_back();
        }
    }

    Result<ImagePtr> loadNow(const std::string& address, const ImageLoadTask& task) {
        auto file = diskFolder() / cacheFileName(address);
        if (auto cached = readDiskCache(file, address)) {
            if (auto image = decodeImage(*cached)) {
                remember(address, *image);
                return image;
            }
        }
        auto fetched = fetchOverHttp(address, task);
        if (!fetched) return fail(fetched.error());
        auto image = decodeImage(*fetched);
        if (!image) return image;
        writeDiskCache(file, address, *fetched);
        remember(address, *image);
        return image;
    }
};

ImageLoader::ImageLoader(std::function<fs::path()> diskFolder, size_t memoryCapacityBytes)
    : state_(std::make_shared<State>()) {
    state_->diskFolder = std::move(diskFolder);
    state_->capacity = memoryCapacityBytes;
}

ImageLoader::~ImageLoader() = default;

ImageLoader& ImageLoader::shared() {
    static auto* loader = new ImageLoader([] { return storage::AppFolders::current().caches / "images"; });
    return *loader;
}

std::shared_ptr<ImageLoadTask> ImageLoader::load(const std::string& address, Completion completion,
                                                 dispatch::QueuePtr queue) {
    auto task = std::make_shared<ImageLoadTask>();
    if (!queue) queue = dispatch::mainQueue();
    auto deliver = [task, queue, completion = std::move(completion)](Result<ImagePtr> result) {
        queue->async([task, completion, result] {
            if (!task->isCancelled()) completion(result);
        });
    };
    if (!isWebAddress(address)) {
        deliver(fail(Error(kDomain, 5, "only http and https addresses are loaded: \"" + address + "\"")));
        return task;
    }
    if (auto image = state_->fromMemory(address)) {
        deliver(image);
        return task;
    }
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

}  // namespace platform::net
