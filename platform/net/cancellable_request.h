#pragma once
// A request that can be stopped: anything with cancel() and a cancelled flag. The HTTP
// client's handles are such requests; so are jobs made of several requests.

namespace platform::net {

class CancellableRequest {
  public:
    virtual ~CancellableRequest() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

}  // namespace platform::net
