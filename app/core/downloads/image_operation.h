#pragma once
// Producers of a picture, so that a remote and a local picture look the same to the
// operations that consume them. The completion is called exactly once per start().

#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/result.h"
#include "platform/image/image.h"

namespace korvane {

class ImageOperationProtocol {
  public:
    using Completion = std::function<void(const platform::Result<platform::image::Image>&)>;

    virtual ~ImageOperationProtocol() = default;
    virtual void start(Completion completion) = 0;
};

// A picture at a web address, through the shared image loader and its caches; completes on
// the main loop, always later than start(). A storage address ("gs://<bucket>/<path>", the
// form the shipped catalogue uses) is read from blob storage with the catalogue's size limit.
class ImageOperationURL final : public ImageOperationProtocol {
  public:
    explicit ImageOperationURL(std::string url) : url_(std::move(url)) {}
    void start(Completion completion) override;
    const std::string& url() const { return url_; }

  private:
    std::string url_;
};

// A picture in a local file; reads and decodes on the caller's thread, completing before
// start() returns.
class ImageLocalOperationURL final : public ImageOperationProtocol {
  public:
    explicit ImageLocalOperationURL(std::filesystem::path url) : url_(std::move(url)) {}
    void start(Completion completion) override;
    const std::filesystem::path& url() const { return url_; }

  private:
    std::filesystem::path url_;
};

}  // namespace korvane
