/*
 * Holds successful bodies in an in-memory cache keyed by address. A data task defers its send
 * until resume(). Networking builds those tasks and caches a good body before handing it on. A
 * task holds only a weak reference to its Networking, and the reply is bound weakly too, so a
 * destroyed Networking neither sends nor handles replies.
 */
#include "app/core/downloads/networking.h"

#include "platform/base/bind_weak.h"

namespace korvane {

void URLCache::storeCachedResponse(const std::string& url, std::vector<unsigned char> body) {
    std::lock_guard lock(mutex_);
    // A repeated address overwrites the earlier body.
    responses_[url] = std::move(body);
}

std::optional<std::vector<unsigned char>> URLCache::cachedResponse(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto found = responses_.find(url);
    if (found == responses_.end()) return std::nullopt;
    // The body is returned as a copy taken under the lock.
    return found->second;
}

void NetworkDataTask::resume() {
    std::lock_guard lock(mutex_);
    // Makes resume a no-op after cancel, on a second call, or once send_ is spent.
    if (cancelled_ || running_ || !send_) return;
    running_ = send_();
    send_ = nullptr;
}

void NetworkDataTask::cancel() {
    std::shared_ptr<platform::net::CancellableRequest> running;
    {
        std::lock_guard lock(mutex_);
        // Setting the flag first means a resume that comes later sends nothing. A cancel before
        // resume only sets the flag.
        cancelled_ = true;
        running = running_;
    }
    if (running) running->cancel();
}

Networking::Networking(platform::net::AddressPolicy policy, bool disableCache)
    : disableCache_(disableCache) {
    session_.setAddressPolicy(policy);
}

std::shared_ptr<Networking> Networking::make(platform::net::AddressPolicy policy,
                                             bool disableCache) {
    // The constructor is private so every Networking is owned by a shared_ptr, which
    // weak_from_this in dataTask needs.
    return std::shared_ptr<Networking>(new Networking(policy, disableCache));
}

std::shared_ptr<NetworkDataTask> Networking::dataTask(platform::net::Request request,
                                                      NetworkDataTask::Completion completion) {
    std::weak_ptr<Networking> weak = weak_from_this();
    return std::make_shared<NetworkDataTask>([weak, request = std::move(request), completion] {
        auto self = weak.lock();
        // With Networking gone, send yields a null request and the completion is never called.
        if (!self) return std::shared_ptr<platform::net::CancellableRequest>();
        return self->session_.send(
            request, platform::bindWeak(weak, &Networking::responded, request.url, completion));
    });
}

void Networking::responded(const std::string& url, const NetworkDataTask::Completion& completion,
                           const platform::net::HttpResult& result) {
    // Errors are passed on without touching the cache.
    if (!result) return completion(platform::fail(result.error().toError()));
    // With disableCache the body still reaches the completion; it is just not stored.
    if (!disableCache_) cache_.storeCachedResponse(url, result->body);
    completion(result->body);
}

}  // namespace korvane
