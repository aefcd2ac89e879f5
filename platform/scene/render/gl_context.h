#pragma once
// An OpenGL ES 3 context on Mesa's surfaceless EGL platform: no window, no X, no GPU
// needed (llvmpipe renders on the CPU). The context is current on the thread that made
// it and must be used and destroyed there. Every context of the process is made on one
// EGL display, initialised once.

#include <memory>

#include "platform/base/result.h"

namespace platform::scene::render {

class GlContext {
    struct Key {
        explicit Key() = default;
    };

  public:
    static Result<std::unique_ptr<GlContext>> create();
    GlContext(Key, void* display, void* context) : display_(display), context_(context) {}
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on the calling thread again.
    Status makeCurrent();

  private:
    void* display_;
    void* context_;
};

}  // namespace platform::scene::render
