#pragma once
// Inside the drawing backend (not for views): the Cairo state behind a GraphicsContext and
// the pictures behind images. Only .cpp files of platform/ui include this.

#include <cairo.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"

typedef struct _RsvgHandle RsvgHandle;

namespace platform::ui {

struct GraphicsContext::Impl {
    // Draws on `cr` (not owned) whose matrix maps points to pixels by `scale`.
    Impl(cairo_t* cr, double scale);
    cairo_t* cr;
    double scale;
    struct Layer {
        bool shadow = false;
        float alpha = 1;
        Color color;
        float opacity = 0;
        double radius = 0;
        Size offset;
    };
    std::vector<Layer> layers;
};

void setSourceColor(cairo_t* cr, Color color);
void appendPath(cairo_t* cr, const BezierPath& path);

// Three box blur passes over premultiplied ARGB32 (or A8) pixels, approximating a Gaussian of
// sigma radius / 2.
void boxBlur(cairo_surface_t* surface, double radiusInPixels);

struct Image::Source {
    enum class Kind { svg, bitmap, color };
    Kind kind = Kind::bitmap;
    Size size;         // points
    double scale = 1;  // bitmaps: pixels per point
    Color color;       // colour images
    RsvgHandle* svg = nullptr;
    cairo_surface_t* bitmap = nullptr;      // at its own pixel size
    std::shared_ptr<const uint8_t> memory;  // the pixels of `bitmap`, when the caller's
    // Pictures rasterised or scaled for a pixel size, made once each.
    std::map<std::pair<int, int>, cairo_surface_t*> sized;

    Source() = default;
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // A surface of exactly width × height pixels (owned by the source); null for colours.
    cairo_surface_t* surfaceFor(int width, int height);
};

// Makes an ARGB32 surface that owns a copy of premultiplied RGBA or grey pixels.
cairo_surface_t* surfaceFromBitmap(const platform::image::Image& bitmap);
// RGBA premultiplied, top row first.
platform::image::Image bitmapFromSurface(cairo_surface_t* surface);

}  // namespace platform::ui
