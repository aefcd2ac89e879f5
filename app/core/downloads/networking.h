#pragma once
// Networking: data tasks over the HTTP client with a cache of successful answers. A task is
// made suspended and runs once resumed; its completion gets the body or the error. Nothing
// in the app makes one yet: it serves VideoServerOperation.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/net/http_client.h"

namespace korvane {

// Successful answers by address, kept in memory.
class URLCache {
  public:
    void storeCachedResponse(const std::string& url, std::vector<unsigned char> body);
    std::optional<std::vector<unsigned char>> cachedResponse(const std::string& url) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<unsigned char>> responses_;
};

class NetworkDataTask {
  public:
    using Completion = std::function<void(const platform::Result<std::vector<unsigned char>>&)>;

    NetworkDataTask(std::function<std::shared_ptr<platform::net::CancellableRequest>()> send)
        : send_(std::move(send)) {}
    // Sends the request (once).
    void resume();
    void cancel();

  private:
    std::mutex mutex_;
    std::function<std::shared_ptr<platform::net::CancellableRequest>()> send_;
    std::shared_ptr<platform::net::CancellableRequest> running_;
    bool cancelled_ = false;
};

class Networking : public std::enable_shared_from_this<Networking> {
  public:
    static std::shared_ptr<Networking> make(platform::net::AddressPolicy policy = {},
                                            bool disableCache = false);

    // A suspended task for the request. Its completion runs on the main loop, unless this
    // Networking is gone by then.
    std::shared_ptr<NetworkDataTask> dataTask(platform::net::Request request,
                                              NetworkDataTask::Completion completion);

    URLCache& cache() { return cache_; }
    bool disableCache() const { return disableCache_; }

  private:
    Networking(platform::net::AddressPolicy policy, bool disableCache);
    void responded(const std::string& url, const NetworkDataTask::Completion& completion,
                   const platform::net::HttpResult& result);

    URLCache cache_;
    platform::net::HttpClient session_;
    const bool disableCache_;
};

}  // namespace korvane
