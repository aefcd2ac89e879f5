/*
 * Two renderers paint camera frames into a PreviewView's BGRA drawable by nearest-pixel sampling.
 * AVRenderer keeps the newest BGRA frame as its texture, draws it scaled to fill the view with the
 * overflow cropped, then lets it go unless a newer frame replaced it. ARRenderer draws two-plane
 * YCbCr frames: on the first draw after the view's size changes, it maps the view's corners back
 * into the image through the inverted display transform and keeps them as its image plane's
 * texture coordinates. Each draw then interpolates those per pixel and converts to BGRA.
 */
#include "recorder/Preview/preview_renderers.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "recorder/Preview/drawable.h"

namespace qv7 {

namespace {

// Rounds to the nearest integer and clamps to a byte: 255.6 gives 255, −3.2 gives 0.
uint8_t clampByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Truncates toward zero and clamps to a valid index, so a coordinate on the far edge (1.0 × size)
// lands on size − 1.
int clampIndex(double value, int size) {
    return std::clamp(static_cast<int>(value), 0, size - 1);
}

}  // namespace

// --- AVRenderer ------------------------------------------------------------------------------

AVRenderer::AVRenderer(std::weak_ptr<PreviewView> view) : view_(std::move(view)) {}

// The texture is set before draw copies it, so a frame set by another thread during a draw waits
// for the next draw.
void AVRenderer::display(const PixelBuffer& frame) {
    setTexture(frame);
    draw();
}

void AVRenderer::setTexture(const PixelBuffer& frame) {
    std::lock_guard lock(mutex_);
    texture_ = frame;
}

PixelBuffer AVRenderer::texture() const {
    std::lock_guard lock(mutex_);
    return texture_;
}

// drawing_ lets one draw run at a time; the texture is copied under mutex_, so display may replace
// it while this draw paints.
bool AVRenderer::draw() {
    std::lock_guard slot(drawing_);
    const PixelBuffer frame = texture();
    auto view = view_.lock();
    bool drawn = false;
    // A frame that is absent, not BGRA or empty is not drawn, yet it still reaches completed below
    // and is let go.
    if (view && frame && frame.format() == PixelFormat::bgra32 && frame.width() > 0 &&
        frame.height() > 0) {
        // Scaled to fill the view, keeping the aspect ratio; the overflow is cropped equally
        // on both sides.
        view->drawable().draw([&](uint8_t* pixels, int width, int height) {
            // Example: a 1920×1080 frame in a 1080×1920 view gives scale = max(0.5625, 1.778) =
            // 1.778, left = (3413 − 1080)/2 ≈ 1167, top = 0, so view column 0 samples source
            // column (0.5 + 1167)/1.778 ≈ 656.
            const double scale = std::max(static_cast<double>(width) / frame.width(),
                                          static_cast<double>(height) / frame.height());
            const double left = (frame.width() * scale - width) / 2;
            const double top = (frame.height() * scale - height) / 2;
            for (int y = 0; y < height; ++y) {
                const int sourceY = clampIndex((y + 0.5 + top) / scale, frame.height());
                const uint8_t* row = frame.baseAddress() + frame.bytesPerRow() * sourceY;
                uint8_t* out = pixels + static_cast<size_t>(y) * width * 4;
                for (int x = 0; x < width; ++x) {
                    const int sourceX = clampIndex((x + 0.5 + left) / scale, frame.width());
                    // Blue, green and red come from the source pixel; alpha is forced opaque.
                    std::copy_n(row + sourceX * 4, 3, out + x * 4);
                    out[x * 4 + 3] = 255;
                }
            }
            return true;
        });
        drawn = true;
    }
    completed(frame);
    return drawn;
}

void AVRenderer::completed(const PixelBuffer& drawn) {
    // The frame in flight is done: let it go, but only if no newer frame replaced it
    // meanwhile — that one is still to be drawn.
    std::lock_guard lock(mutex_);
    if (texture_ == drawn) texture_ = PixelBuffer();
}

// --- ARRenderer ------------------------------------------------------------------------------

const ARRenderer::Vertices ARRenderer::kImagePlaneVertexData = {
    -1, -1, 0, 1,  //
    1,  -1, 1, 1,  //
    -1, 1,  0, 0,  //
    1,  1,  1, 0,  //
};

ARRenderer::ARRenderer(std::weak_ptr<PreviewView> view) : view_(std::move(view)) {}

// drawFrame's answer is dropped: a frame it cannot draw leaves the view as it was.
void ARRenderer::display(const PixelBuffer& capturedImage) {
    drawFrame(capturedImage);
}

ARRenderer::Vertices ARRenderer::imagePlaneVertices() const {
    std::lock_guard lock(mutex_);
    return imagePlaneVertexBuffer_;
}

int ARRenderer::coordinateUpdates() const {
    std::lock_guard lock(mutex_);
    return coordinateUpdates_;
}

// Runs under mutex_, which drawFrame holds. The inverse maps view coordinates to image
// coordinates, so each vertex's texture coordinate, which names a corner of the view, becomes the
// image point shown at that corner.
void ARRenderer::updateImagePlaneCoordinates(const PixelBuffer& frame) {
    const AffineTransform transform =
        displayTransform(
            FrameSize{static_cast<double>(frame.width()), static_cast<double>(frame.height())},
            viewportSize_)
            .inverted();
    spdlog::debug("recorder: image plane transform [{} {} {} {} {} {}]", transform.a, transform.b,
                  transform.c, transform.d, transform.tx, transform.ty);
    // Only each vertex's u, v pair is rewritten; the positions stay as in kImagePlaneVertexData.
    for (int i = 0; i < 4; ++i) {
        const auto mapped =
            transform.apply({kImagePlaneVertexData[4 * i + 2], kImagePlaneVertexData[4 * i + 3]});
        imagePlaneVertexBuffer_[4 * i + 2] = static_cast<float>(mapped.x);
        imagePlaneVertexBuffer_[4 * i + 3] = static_cast<float>(mapped.y);
    }
    ++coordinateUpdates_;
}

bool ARRenderer::drawFrame(const PixelBuffer& frame) {
    std::lock_guard lock(mutex_);
    auto view = view_.lock();
    if (!view || !frame) return false;
    // Luma and chroma come from two planes; an image of one plane is not drawn.
    if (frame.format() != PixelFormat::yCbCr420BiPlanar || frame.planeCount() < 2) return false;

    // The view reports its drawable size; a change makes this draw recompute the plane.
    const FrameSize size{static_cast<double>(view->width()), static_cast<double>(view->height())};
    if (!(size == viewportSize_)) {
        viewportSize_ = size;
        viewportSizeDidChange_ = true;
    }
    // The plane is recomputed only on the first draw after a size change, from that draw's frame
    // size; later frames of another size reuse it.
    if (viewportSizeDidChange_) {
        viewportSizeDidChange_ = false;
        updateImagePlaneCoordinates(frame);
    }
    const Vertices& v = imagePlaneVertexBuffer_;
    // Texture coordinates at the view's corners: vertex 2 top-left, 3 top-right, 0 bottom-left,
    // 1 bottom-right; in between they are interpolated, as the rasteriser does.
    struct UV {
        double u, v;
    };
    // Indices 10 and 11 are vertex 2's u and v, 14 and 15 vertex 3's, 2 and 3 vertex 0's, 6 and 7
    // vertex 1's.
    const UV topLeft{v[10], v[11]}, topRight{v[14], v[15]}, bottomLeft{v[2], v[3]},
        bottomRight{v[6], v[7]};
    const int lumaWidth = frame.planeWidth(0), lumaHeight = frame.planeHeight(0);
    const int chromaWidth = frame.planeWidth(1), chromaHeight = frame.planeHeight(1);
    view->drawable().draw([&](uint8_t* pixels, int width, int height) {
        for (int y = 0; y < height; ++y) {
            const double fy = (y + 0.5) / height;
            uint8_t* out = pixels + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                const double fx = (x + 0.5) / width;
                // Bilinear blend of the four corner coordinates at the pixel centre (fx, fy), both
                // inside (0, 1).
                const double u = (1 - fy) * ((1 - fx) * topLeft.u + fx * topRight.u) +
                                 fy * ((1 - fx) * bottomLeft.u + fx * bottomRight.u);
                const double t = (1 - fy) * ((1 - fx) * topLeft.v + fx * topRight.v) +
                                 fy * ((1 - fx) * bottomLeft.v + fx * bottomRight.v);
                // Clamping keeps every sample inside the image, so a view wider than the crop
                // repeats edge pixels rather than reading outside the planes.
                const double cu = std::clamp(u, 0.0, 1.0), cv = std::clamp(t, 0.0, 1.0);
                const uint8_t* lumaRow =
                    frame.baseAddress(0) +
                    frame.bytesPerRow(0) * clampIndex(cv * lumaHeight, lumaHeight);
                const uint8_t* chromaRow =
                    frame.baseAddress(1) +
                    frame.bytesPerRow(1) * clampIndex(cv * chromaHeight, chromaHeight);
                const double luma = lumaRow[clampIndex(cu * lumaWidth, lumaWidth)];
                // The chroma plane interleaves Cb and Cr, two bytes per chroma sample, so sample
                // cx starts at byte 2·cx.
                const int cx = clampIndex(cu * chromaWidth, chromaWidth);
                const double cb = chromaRow[2 * cx] - 128.0, cr = chromaRow[2 * cx + 1] - 128.0;
                // Full-range BT.601, as the camera's captured images are.
                out[x * 4 + 0] = clampByte(luma + 1.772 * cb);
                out[x * 4 + 1] = clampByte(luma - 0.344136 * cb - 0.714136 * cr);
                out[x * 4 + 2] = clampByte(luma + 1.402 * cr);
                out[x * 4 + 3] = 255;
            }
        }
        return true;
    });
    return true;
}

}  // namespace qv7
