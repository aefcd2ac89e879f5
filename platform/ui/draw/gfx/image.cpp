/*
 * Implements ui::Image on Cairo. An Image is a light handle to a shared Source that holds a Cairo
 * bitmap surface, an rsvg handle or a flat colour. Each copy keeps its own rendering mode, tint
 * and flip. Copies made by withRenderingMode, withTintColor and horizontallyFlipped share the
 * Source, and equality compares the Source pointer, not pixels. surfaceFor renders the source at a
 * requested pixel size and keeps at most eight such surfaces in the Source. The free converters
 * turn platform::image bitmaps into Cairo ARGB32 surfaces and back.
 */
#include "platform/ui/draw/gfx/image.h"

#include <librsvg/rsvg.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/image/image.h"
#include "platform/ui/draw/render/cairo_backend.h"

namespace platform::ui {

// The destructor body runs before the members are destroyed. A surface drawn over borrowed pixel
// memory is therefore freed while memory still holds those pixels.
Image::Source::~Source() {
    for (auto& [size, surface] : sized) cairo_surface_destroy(surface);
    if (bitmap) cairo_surface_destroy(bitmap);
    if (svg) g_object_unref(svg);
}

// The Source keeps ownership of the returned surface. A colour source has none. A bitmap asked for
// at its own pixel size comes back as is, and any other size is rendered once and kept in sized.
cairo_surface_t* Image::Source::surfaceFor(int width, int height) {
    if (kind == Kind::color) return nullptr;
    if (kind == Kind::bitmap && bitmap && cairo_image_surface_get_width(bitmap) == width &&
        cairo_image_surface_get_height(bitmap) == height)
        return bitmap;
    auto key = std::make_pair(width, height);
    auto found = sized.find(key);
    if (found != sized.end()) return found->second;
    // A handful of sizes per picture; drop the oldest beyond that.
    if (sized.size() >= 8) {
        cairo_surface_destroy(sized.begin()->second);
        sized.erase(sized.begin());
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    if (kind == Kind::svg && svg) {
        // The SVG document is laid out into a viewport of exactly the requested pixels.
        RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
        rsvg_handle_render_document(svg, cr, &viewport, nullptr);
    } else if (bitmap) {
        // The bitmap is scaled by the ratio of the sizes, so a 100×50 bitmap drawn into 200×100
        // gets a factor of 2 on both axes.
        cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(bitmap),
                    static_cast<double>(height) / cairo_image_surface_get_height(bitmap));
        cairo_set_source_surface(cr, bitmap, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    // Flushing finishes the drawing before the surface is painted from elsewhere.
    cairo_surface_flush(surface);
    sized.emplace(key, surface);
    return surface;
}

// Cairo ARGB32 keeps each pixel as a native-endian 32-bit word with alpha in the top byte. r, g
// and b are copied unchanged, and a gray8 source fills all three from its one byte at alpha 255.
cairo_surface_t* surfaceFromBitmap(const platform::image::Image& bitmap) {
    int w = bitmap.width(), h = bitmap.height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo requires a flush before its data is written directly and mark_dirty after the writes.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const auto& pixels = bitmap.pixels();
    bool gray = bitmap.layout() == platform::image::Image::Layout::gray8;
    for (int y = 0; y < h; ++y) {
        // Cairo rows are stride bytes apart, which can be more than width × 4, while the source
        // pixels are tightly packed, so i is counted with w.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            size_t i = static_cast<size_t>(y) * w + x;
            uint32_t r, g, b, a;
            if (gray) {
                r = g = b = pixels[i];
                a = 255;
            } else {
                r = pixels[i * 4];
                g = pixels[i * 4 + 1];
                b = pixels[i * 4 + 2];
                a = pixels[i * 4 + 3];
            }
            // For example, opaque red (255, 0, 0, 255) becomes the word 0xFFFF0000.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The reverse conversion unpacks each word into r, g, b, a bytes of a tightly packed rgba8 image
// in device RGB.
platform::image::Image bitmapFromSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            size_t i = (static_cast<size_t>(y) * w + x) * 4;
            pixels[i] = (p >> 16) & 0xff;
            pixels[i + 1] = (p >> 8) & 0xff;
            pixels[i + 2] = p & 0xff;
            pixels[i + 3] = (p >> 24) & 0xff;
        }
    }
    // The buffer holds exactly w·h·4 bytes, the size an rgba8 image of w × h needs.
    return *platform::image::Image::fromPixels(platform::image::Image::Layout::rgba8, w, h,
                                               std::move(pixels),
                                               platform::image::ColorSpace::deviceRGB);
}

// The size comes from the SVG's intrinsic pixel size. When that is missing or not positive, the
// logical extent of the whole document is used instead, and an SVG with neither is refused.
std::optional<Image> Image::fromSVG(const std::vector<uint8_t>& data) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data.data(), data.size(), &error);
    if (!handle) {
        // rsvg reports failure through error, which the caller has to free.
        if (error) g_error_free(error);
        return std::nullopt;
    }
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 ||
        height <= 0) {
        RsvgRectangle ink{}, logical{};
        if (rsvg_handle_get_geometry_for_layer(handle, nullptr, nullptr, &ink, &logical, nullptr)) {
            width = logical.width;
            height = logical.height;
        }
    }
    if (width <= 0 || height <= 0) {
        // No Source has taken the handle yet, so it is released here.
        g_object_unref(handle);
        return std::nullopt;
    }
    Image image;
    image.source_ = std::make_shared<Source>();
    image.source_->kind = Source::Kind::svg;
    // From here on the Source owns the handle and releases it in its destructor.
    image.source_->svg = handle;
    image.source_->size = {width, height};
    return image;
}

std::optional<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The file extension alone picks the SVG route, and scale applies only to bitmaps.
    if (path.extension() == ".svg") return fromSVG(data);
    auto decoded = platform::image::Image::decode(data);
    if (!decoded || decoded->empty()) return std::nullopt;
    return fromBitmap(*decoded, scale);
}

Image Image::fromBitmap(const platform::image::Image& bitmap, double scale) {
    Image image;
    // An empty bitmap or a non-positive scale gives an Image with no source, whose size is zero.
    if (bitmap.empty() || scale <= 0) return image;
    image.source_ = std::make_shared<Source>();
    image.source_->kind = Source::Kind::bitmap;
    image.source_->bitmap = surfaceFromBitmap(bitmap);
    image.source_->scale = scale;
    // The point size is the pixel size divided by scale, so 200×100 pixels at scale 2 measure
    // 100×50.
    image.source_->size = {bitmap.width() / scale, bitmap.height() / scale};
    image.mode_ = ImageRenderingMode::alwaysOriginal;
    return image;
}

Image Image::fromPixelMemory(std::shared_ptr<const uint8_t> pixels, int width, int height,
                             size_t stride, bool opaque, double scale) {
    Image image;
    // The memory is not copied: Cairo draws straight from it, and the Source's memory pointer
    // keeps it alive as long as the surface. The stride has to be whole 4-byte pixels, cover the
    // width and fit in Cairo's int.
    if (!pixels || width <= 0 || height <= 0 || scale <= 0 || stride % 4 != 0 ||
        stride < size_t(width) * 4 || stride > size_t(std::numeric_limits<int>::max()))
        return image;
    // Cairo only reads a source's pixels: the const goes for its signature's sake.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(pixels.get()), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
        width, height, int(stride));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return image;
    }
    image.source_ = std::make_shared<Source>();
    image.source_->kind = Source::Kind::bitmap;
    image.source_->bitmap = surface;
    image.source_->memory = std::move(pixels);
    image.source_->scale = scale;
    image.source_->size = {width / scale, height / scale};
    image.mode_ = ImageRenderingMode::alwaysOriginal;
    return image;
}

// A colour source has no surface, since surfaceFor returns null for it.
Image Image::filled(Color color, Size size) {
    Image image;
    image.source_ = std::make_shared<Source>();
    image.source_->kind = Source::Kind::color;
    image.source_->color = color;
    image.source_->size = size;
    image.mode_ = ImageRenderingMode::alwaysOriginal;
    return image;
}

Size Image::size() const {
    return source_ ? source_->size : Size{};
}

double Image::scale() const {
    return source_ ? source_->scale : 1.0;
}

Image Image::withRenderingMode(ImageRenderingMode mode) const {
    Image copy = *this;
    copy.mode_ = mode;
    return copy;
}

Image Image::withTintColor(Color color) const {
    Image copy = *this;
    copy.mode_ = ImageRenderingMode::alwaysTemplate;
    copy.tint_ = color;
    return copy;
}

bool Image::drawsAsTemplate() const {
    if (mode_ == ImageRenderingMode::alwaysTemplate) return true;
    if (mode_ == ImageRenderingMode::alwaysOriginal) return false;
    // Any mode other than the two fixed ones tints only SVG sources. fromBitmap, fromPixelMemory
    // and filled set alwaysOriginal.
    return source_ && source_->kind == Source::Kind::svg;
}

Image Image::horizontallyFlipped() const {
    Image copy = *this;
    copy.flipped_ = !flipped_;
    return copy;
}

platform::image::Image Image::rasterize(double scale) const {
    // At least one pixel is kept on each side, so a 24×24 point image at scale 2 gives 48×48
    // pixels and a zero size gives 1×1.
    int w = std::max(1, static_cast<int>(std::lround(size().width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size().height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    {
        GraphicsContext context(std::make_unique<GraphicsContext::Impl>(cr, scale));
        context.drawImage(*this, {0, 0, size().width, size().height});
    }
    cairo_destroy(cr);
    auto result = bitmapFromSurface(surface);
    cairo_surface_destroy(surface);
    return result;
}

// Equality is by identity, not by pixels: two Images loaded separately from the same file differ.
bool Image::operator==(const Image& other) const {
    return source_ == other.source_ && mode_ == other.mode_ && tint_ == other.tint_ &&
           flipped_ == other.flipped_;
}

}  // namespace platform::ui
