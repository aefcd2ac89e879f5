/*
 * Keeps a Cairo ARGB32 image surface and the cairo_t that draws on it, and hands out a
 * GraphicsContext over that cairo_t with its matrix already scaled from points to pixels.
 * bitmap(), image(), pixel() and writePNG() read the same surface, flushing it first where they
 * touch raw pixels, and clear() repaints all of it.
 */
#include "platform/ui/draw/render/bitmap_context.h"

#include <cmath>

#include "platform/image/image.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/cairo_backend.h"

namespace platform::ui {

struct BitmapContext::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::unique_ptr<GraphicsContext> context;
    // The context points at cr and cr draws on the surface, so they are released in that order.
    ~Impl() {
        context.reset();
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

BitmapContext::BitmapContext(Size size, double scale)
    : impl_(std::make_unique<Impl>()), size_(size), scale_(scale) {
    // Rounded up, less a small slack for float error: 390 points at scale 2 give 780 pixels, 0.3
    // points give 1, and an empty size still gets 1.
    int w = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
    int h = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    impl_->cr = cairo_create(impl_->surface);
    cairo_scale(impl_->cr, scale, scale);
    impl_->context = std::make_unique<GraphicsContext>(
        std::make_unique<GraphicsContext::Impl>(impl_->cr, scale));
}

BitmapContext::~BitmapContext() = default;

GraphicsContext& BitmapContext::context() {
    return *impl_->context;
}

int BitmapContext::pixelWidth() const {
    return cairo_image_surface_get_width(impl_->surface);
}

int BitmapContext::pixelHeight() const {
    return cairo_image_surface_get_height(impl_->surface);
}

void BitmapContext::clear(Color color) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    // SOURCE replaces pixels instead of blending, so clearing to a translucent colour does not
    // keep the old picture.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setSourceColor(cr, color);
    cairo_paint(cr);
    cairo_restore(cr);
}

platform::image::Image BitmapContext::bitmap() const {
    return bitmapFromSurface(impl_->surface);
}

Image BitmapContext::image() const {
    return Image::fromBitmap(bitmap(), scale_);
}

Color BitmapContext::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clear();
    cairo_surface_flush(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
    // Pixels are native-endian words with alpha in the top byte and premultiplied colour; dividing
    // by alpha straightens them: 0x80400000 gives alpha 128/255 ≈ 0.502 and red (64/255) / 0.502 ≈
    // 0.5.
    float a = ((p >> 24) & 0xff) / 255.0f;
    if (a <= 0) return Color::clear();
    auto channel = [a](uint32_t v) { return std::min(1.0f, (v & 0xff) / 255.0f / a); };
    return {channel(p >> 16), channel(p >> 8), channel(p), a};
}

Status BitmapContext::writePNG(const std::filesystem::path& path) const {
    cairo_surface_flush(impl_->surface);
    cairo_status_t status = cairo_surface_write_to_png(impl_->surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(Error(std::string("cannot write PNG: ") + cairo_status_to_string(status)));
    return {};
}

}  // namespace platform::ui
