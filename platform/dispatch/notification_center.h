#pragma once
// In-process notification centre: post by name, observe by name. Observers run on the
// posting thread unless they name a queue. The returned handle removes the observer.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/dispatch/queue.h"

namespace platform::dispatch {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    [[nodiscard]] Cancellable addObserver(std::string name, Handler handler,
                                          QueuePtr queue = nullptr);
    void post(Notification notification);
    void post(std::string name) { post(Notification{std::move(name), {}, {}}); }
    size_t observerCount(const std::string& name) const;

  private:
    struct Entry {
        int id;
        std::string name;
        std::shared_ptr<Handler> handler;
        QueuePtr queue;
    };
    struct Shared {
        mutable std::mutex mutex;
        std::vector<Entry> entries;
        int nextId = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace platform::dispatch
