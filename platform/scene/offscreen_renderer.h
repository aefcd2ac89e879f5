#pragma once
// Draws a scene into an offscreen frame and reads it back as an RGBA image, top row first
// (colour as drawn: opaque wherever something opaque or an opaque clear colour shows).
//
// Backed by OpenGL ES 3 on Mesa's surfaceless EGL platform, so it needs no window and no
// GPU. A renderer belongs to the thread that created it: make one per thread and call it
// only there (other threads get an error). GPU copies of geometry and textures are kept
// while their scene objects live.
//
// What is drawn: visible meshes (hidden nodes hide their subtree) with their materials'
// lighting models, skinned by their bones' presentation values; ambient lights and up to
// four omni lights; the first omni light that casts shadows shades what lies behind the
// shadow casters from it (shadow-only materials, such as a floor's, show nothing but that
// shadow, and are drawn only where the casters' shadow can fall; the soft edge is 16 taps
// turned from pixel to pixel into a depth map of at most 512 x 512, spread as the light's
// own map size asks); the scene's background colour or image (scaled to cover the frame).
// A background image is composed once per renderer (until the image or the clear colour
// changes) and each frame starts as a copy of it: the same pixels, without filtering the
// image again.
//
// Colour: every colour a scene gives (materials' colours and diffuse textures, lights, the
// shadow colour, the background and clear colours) is sRGB. Lit colours are decoded to
// linear light, lit, shadowed and blended there, and the frame is encoded back to sRGB once,
// by its sRGB render target. So a light of intensity 1000 on a white diffuse surface facing
// it gives white, a shadow of alpha a takes a of the light away, and what is drawn without
// lighting (the background image, constant materials) keeps the pixels it was authored with.
// Measured on llvmpipe (the staged preset avatar at 720 x 1280, shadow off): the sRGB target
// adds about 0.5 to 1 ms of CPU to some 12 ms a frame. An encode in the shaders instead would
// blend the floor's shadow in sRGB, and an encode in a last pass needs a linear frame of more
// than 8 bits and one more full-frame pass (not built: that pass alone reads and writes the
// whole frame again).
//
// Several renderers may draw side by side, each on its own thread (a production renders
// every k-th frame on each of k threads); they share nothing but the scene objects they
// read, so a stage drawn by one renderer must not be changed while it draws.
//
// Priority: Mesa draws (rasterises) the frames of every renderer of the process on one set
// of threads, in the order the renderers hand them over, so the frames a production hands
// over first hold up a live view's by all of their drawing. A background renderer (a
// production started ahead while the person watches a live preview) hands a pass of its
// frame over only while no foreground renderer's frame is under way: it takes the drawing
// time the foreground frames leave, and a foreground frame waits at most for the background
// passes handed over before it began. By default a renderer made on a thread of lowered
// priority (a nice value above the program's own; platform/dispatch/thread_priority.h) draws
// in the background, any other in the foreground.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/scene/node.h"
#include "platform/scene/scene.h"

namespace platform::image {
class PixelBuffer;
}

namespace platform::scene {

enum class SkinningMode {
    cpu,     // bones applied on the CPU, vertices uploaded every frame
    shader,  // bone matrices uploaded, vertices skinned in the vertex shader
};

// Measured with bench/scene_render (300 frames of the staged preset avatar at 720 x 1280 on
// llvmpipe): both cost about 26 ms of CPU a frame on 8 and on 2 cores, within the noise of
// each other, also with 15 avatars (51k skinned vertices); drawing the pixels dominates.
// The CPU keeps it: it skins once a frame where the shader skins in the shadow pass and in
// the main pass again, and the shadow's bounds come out exact.
SkinningMode defaultSkinningMode();

enum class RenderPriority {
    foreground,  // frames someone watches: handed to the driver as soon as they are drawn
    background,  // frames of work started ahead: they wait for the foreground's
};

struct RendererOptions {
    int width = 720;
    int height = 1280;
    SkinningMode skinning = defaultSkinningMode();
    // None: background on a thread of lowered priority, else foreground.
    std::optional<RenderPriority> priority = std::nullopt;
};

class OffscreenRenderer {
    struct Key {
        explicit Key() = default;
    };

  public:
    struct Impl;
    OffscreenRenderer(Key, std::unique_ptr<Impl> impl);

    // The process's heap stays as its program set it (prepareProcessForRendering below is
    // for programs that render and end).
    static Result<std::unique_ptr<OffscreenRenderer>> create(const RendererOptions& options = {});
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    int width() const;
    int height() const;
    SkinningMode skinningMode() const;
    RenderPriority priority() const;
    // Background frames waiting now for foreground frames to end (tests, benches).
    static int backgroundFramesWaiting();

    // Draws and reads back only `area` of the frame (pixels, top row first; cut to the frame),
    // with the pixels the whole frame has there: what lies outside costs nothing. An empty
    // area (the default) is the whole frame. render() then answers pictures of the area's
    // size and wants targets of that size.
    void setReadBackArea(Rect area);
    // The part of the frame render() reads back, in whole pixels.
    Rect readBackArea() const;

    // Evaluates the scene's animations at `time` (seconds of scene time), clears the frame
    // to `clearColor` and draws `scene` as the camera of `pointOfView` sees it. Fails when
    // `pointOfView` has no camera or the call comes from another thread.
    Result<platform::image::Image> render(const Scene& scene, const NodePtr& pointOfView,
                                          double time, Color clearColor = Color::clear());
    // The same into a caller's RGBA pixel buffer of width × height (top row first), to reuse
    // its memory frame after frame. Fails for a buffer of another size or format.
    Status render(const Scene& scene, const NodePtr& pointOfView, double time, Color clearColor,
                  platform::image::PixelBuffer& target);

  private:
    std::unique_ptr<Impl> impl_;
};

// The heap of a program that renders a production and then ends (`korvane produce`, the
// test programs that render pictures): glibc's trim threshold raised to 512 MB and its top
// pad to 64 MB, once per process; call it before anything else runs. llvmpipe allocates and
// frees large blocks every frame, and a heap that gives them back to the system each time
// gets them again page by page.
//
// Not for a program that stays open (the window app), which keeps glibc's own settings:
// setting either value also fixes glibc's mmap threshold at 128 KB, so every block of 128 KB
// or more (a picture of a movie or a scene, each frame) becomes a mapping of its own, made
// and unmade every time, and the memory freed in the heap's arenas stays with the process
// until releaseFreedRenderingMemory(). glibc's own mmap threshold follows the largest blocks
// freed, and its heap gives freed memory back by itself.
void prepareProcessForRendering();
// Gives the heap's free memory back to the system: the free parts of every arena and the top
// of the main one. Call it when a long run of rendering has ended and what it used is gone
// (its renderers, the screens that showed it), so the work after it does not stack its
// memory on top. Takes a few milliseconds; any thread.
void releaseFreedRenderingMemory();

// Points Mesa's on-disk shader cache at `folder` (MESA_SHADER_CACHE_DIR, and
// MESA_GLSL_CACHE_DIR for older Mesa) unless the user has set either; without this Mesa
// writes to ~/.cache whatever folders the app was given. Sets the environment, so call it
// before the first renderer and before other threads start (the program's main does).
void useShaderCacheFolder(const std::filesystem::path& folder);

}  // namespace platform::scene
