#pragma once
// Producers of a local file address. A result that is ready at once (a cache hit, a local
// file) is delivered synchronously inside start(); one that needed a download arrives later
// on the main loop. The completion is called once per start(), unless the producer is
// released before its download ends.

#include <filesystem>
#include <functional>

#include "platform/base/result.h"

namespace korvane {

class URLOperationProtocol {
  public:
    using Completion = std::function<void(const platform::Result<std::filesystem::path>&)>;

    virtual ~URLOperationProtocol() = default;
    virtual void start(Completion completion) = 0;
    // Stops a running download where the producer has one; otherwise does nothing.
    virtual void cancel() = 0;
};

}  // namespace korvane
