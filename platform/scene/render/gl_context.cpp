/*
 * Creates OpenGL ES 3 contexts on one surfaceless EGL display that is set up on first use and
 * never terminated. create() gets that display, binds the ES API for the calling thread, makes a
 * context without a config and makes it current. The destructor unbinds the context and destroys
 * it.
 */
#include "platform/scene/render/gl_context.h"

#include <mutex>
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace platform::scene::render {

namespace {

// eglGetError reports the last error of the calling thread, so this must run right after the EGL
// call that failed; the code is printed as four hex digits.
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", eglGetError());
    return std::string(what) + " (EGL error " + code + ")";
}

// The display is initialised once and kept for the life of the process: terminating it
// would pull the contexts of other threads' renderers away.
Result<EGLDisplay> sharedDisplay() {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    // A failure is kept in `failure` and the lambda never runs again, so every later call fails
    // with the same text instead of retrying.
    std::call_once(once, [] {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            failure = "EGL has no eglGetPlatformDisplayEXT";
            return;
        }
        EGLDisplay candidate =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (candidate == EGL_NO_DISPLAY) {
            failure = eglErrorText("no surfaceless EGL display");
            return;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(candidate, &major, &minor)) {
            failure = eglErrorText("EGL could not be initialised");
            return;
        }
        display = candidate;
    });
    if (display == EGL_NO_DISPLAY) return fail(failure);
    return display;
}

}  // namespace

Result<std::unique_ptr<GlContext>> GlContext::create() {
    auto display = sharedDisplay();
    if (!display) return fail(display.error());
    // The bound API is per thread, so it is bound on every create rather than once with the
    // display.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(eglErrorText("OpenGL ES is not available"));
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                 EGL_NONE};
    // Surfaceless contexts are made without a config.
    EGLContext context = eglCreateContext(*display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return fail(eglErrorText("no OpenGL ES 3 context"));
    auto result = std::make_unique<GlContext>(Key{}, *display, context);
    // Made current here so the caller can issue GL calls at once; if that fails, the unique_ptr
    // destroys the context on return.
    if (auto status = result->makeCurrent(); !status) return fail(status.error());
    return result;
}

GlContext::~GlContext() {
    // Unbinding first lets eglDestroyContext free the context now, because EGL defers destroying a
    // context that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

Status GlContext::makeCurrent() {
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        return fail(eglErrorText("the OpenGL ES context could not be made current"));
    }
    return {};
}

}  // namespace platform::scene::render
