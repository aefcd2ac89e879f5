/*
 * Renders confetti without subviews: ConfettiType turns a shape, image or emoji into one picture,
 * and launch makes 17 ConfettiCell pieces from it with randomly drawn sizes and paths. Each piece
 * records a rise and a fade, then asks its layer to schedule redraws until both end, after which
 * the layer drops it. draw evaluates every piece's animations at the window clock's time and
 * paints it there.
 */
#include "app/ui/confetti.h"

#include <algorithm>
#include <cmath>

#include "platform/image/image.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/draw/render/bitmap_context.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/draw/text/text_layout.h"
#include "platform/ui/view/window.h"

namespace korvane {

using namespace platform;
using namespace platform::ui;

namespace {
// Side of a shape piece in points, before the per-piece scale of 1.2 to 2.0.
constexpr double kShapeSide = 12;
constexpr double kEmojiFontSize = 32;
// Pictures are drawn at the screen's usual density.
constexpr double kPictureScale = 2;
// The fade starts this long after the rise.
constexpr double kFadeDelay = 0.6;
}  // namespace

BezierPath ConfettiShape::outline(const Rect& r) const {
    switch (kind) {
        case Kind::custom:
            // A custom shape without a path draws nothing.
            return path.value_or(BezierPath{});
        case Kind::circle:
            return BezierPath::oval(r);
        case Kind::triangle: {
            BezierPath p;
            p.moveTo({r.midX(), 0});
            p.lineTo({r.maxX(), r.maxY()});
            p.lineTo({r.minX(), r.maxY()});
            p.lineTo({r.midX(), 0});
            p.close();
            return p;
        }
        case Kind::square:
            return BezierPath::rect(r);
    }
    return BezierPath::rect(r);
}

ConfettiType ConfettiType::makeShape(ConfettiShape shape, std::optional<Color> color) {
    ConfettiType t;
    t.kind = Kind::shape;
    t.shape = std::move(shape);
    t.color = color;
    return t;
}

ConfettiType ConfettiType::makeImage(Image image, std::optional<Color> color) {
    ConfettiType t;
    t.kind = Kind::image;
    t.picture = std::move(image);
    t.color = color;
    return t;
}

ConfettiType ConfettiType::emoji(std::string character) {
    ConfettiType t;
    t.kind = Kind::emoji;
    t.character = std::move(character);
    return t;
}

Image ConfettiType::image() const {
    switch (kind) {
        case Kind::shape: {
            BitmapContext bitmap({kShapeSide, kShapeSide}, kPictureScale);
            BezierPath path = shape.outline({0, 0, kShapeSide, kShapeSide});
            // Non-zero winding keeps inner loops that wind the same way filled instead of cutting
            // holes.
            path.setUsesEvenOddFillRule(false);
            bitmap.context().fillPath(path, color.value_or(Color::white()));
            return Image::fromBitmap(bitmap.bitmap(), kPictureScale);
        }
        case Kind::image:
            return picture;
        case Kind::emoji: {
            TextLayout layout(AttributedString(character), Font::system(kEmojiFontSize),
                              Color::black());
            Size size = layout.measure(0);
            // An emoji that measures empty gives an empty image; draw then skips every piece of
            // the burst.
            if (size.isEmpty()) return {};
            BitmapContext bitmap(size, kPictureScale);
            layout.draw(bitmap.context(), {0, 0, size.width, size.height});
            return Image::fromBitmap(bitmap.bitmap(), kPictureScale);
        }
    }
    return {};
}

// --- ConfettiCell ------------------------------------------------------------------------------

ConfettiCell::ConfettiCell(Image image, double width, double height, double x, double y)
    : contents_(std::move(image)), size_{width, height}, position_{x, y} {}

void ConfettiCell::animate(double toY, double beginTime, double duration) {
    // Without a layer the animations are still recorded, timed from 0, but nothing is scheduled.
    double now = layer_ ? layer_->now() : 0;
    // position.y is the centre, so adding half the height stops the top at toY: an 18-point piece
    // with toY 300 ends centred at 309.
    BasicAnimation rise{.keyPath = "position.y",
                        .toValue = toY + size_.height / 2,
                        .fromValue = std::nullopt,
                        .beginTime = now + beginTime,
                        .duration = duration,
                        .timing = TimingCurve::cubicBezier(0.14, 0.04, 0.32, 1.14),
                        .fillForwards = true,
                        .removedOnCompletion = false};
    // Starting 0.6 s later and lasting 0.6 s less, the fade ends with the rise: a 1.0 s flight
    // fades over its last 0.4 s.
    BasicAnimation fade{.keyPath = "opacity",
                        .toValue = 0,
                        .fromValue = std::nullopt,
                        .beginTime = now + beginTime + kFadeDelay,
                        .duration = duration - kFadeDelay,
                        .timing = TimingCurve::easeOut(),
                        .fillForwards = true,
                        .removedOnCompletion = false};
    animations_.push_back(rise);
    animations_.push_back(fade);
    if (!layer_) return;
    // The layer's shared pointer to this piece is found by identity; launch adds the piece to
    // pieces_ before calling animate so this search finds it.
    for (const auto& piece : layer_->pieces_) {
        if (piece.get() == this) {
            layer_->schedule(piece, std::max(rise.endTime(), fade.endTime()));
            break;
        }
    }
}

Point ConfettiCell::presentedPosition(double now) const {
    Point p = position_;
    for (const BasicAnimation& a : animations_) {
        // Only y animations are recorded, so x stays at its launch value.
        if (a.keyPath == "position.y") p.y = a.valueAt(now, p.y);
        if (a.keyPath == "position.x") p.x = a.valueAt(now, p.x);
    }
    return p;
}

float ConfettiCell::presentedOpacity(double now) const {
    double opacity = opacity_;
    for (const BasicAnimation& a : animations_)
        if (a.keyPath == "opacity") opacity = a.valueAt(now, opacity);
    return static_cast<float>(std::clamp(opacity, 0.0, 1.0));
}

// --- ConfettiLayer -----------------------------------------------------------------------------

ConfettiLayer::RandomSource ConfettiLayer::seededRandom(unsigned seed) {
    // The engine lives in a shared pointer, so copies of the returned function continue one
    // sequence rather than repeat it.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](double lower, double upper) {
        return std::uniform_real_distribution<double>(lower, upper)(*engine);
    };
}

ConfettiLayer::ConfettiLayer(Rect frame, RandomSource random)
    : View(frame), random_(random ? std::move(random) : seededRandom(std::random_device{}())) {
    setUserInteractionEnabled(false);
}

double ConfettiLayer::now() const {
    Window* w = window();
    return w ? w->clock().now() : 0;
}

double ConfettiLayer::drawValue(const StaticOrRandom<double>& value) {
    if (const double* fixed = value.staticValue()) return *fixed;
    const auto& r = *value.rangeValue();
    // An empty or reversed range returns its lower bound without a draw, shifting later seeded
    // values: a zero-width layer gives x = minX and consumes nothing.
    if (r.lower >= r.upper) return r.lower;
    return random_(r.lower, r.upper);
}

void ConfettiLayer::startConfetti(ConfettiType type, double delay) {
    waiting_ = std::move(type);
    delay_ = delay;
    // At zero size the burst stays in waiting_; layoutSubviews calls back here with the stored
    // type and delay.
    if (bounds().isEmpty()) return;
    // Moved out before launch, which clears waiting_, so each request launches once.
    ConfettiType burst = std::move(*waiting_);
    launch(burst);
}

void ConfettiLayer::layoutSubviews() {
    View::layoutSubviews();
    if (waiting_) startConfetti(*waiting_, delay_);
}

void ConfettiLayer::launch(const ConfettiType& type) {
    // One call, one burst.
    waiting_.reset();
    const Rect b = bounds();
    // A non-finite edge drops the burst; waiting_ is already cleared.
    if (!std::isfinite(b.minX()) || !std::isfinite(b.maxX()) || !std::isfinite(b.midY())) return;
    struct Particle {
        StaticOrRandom<double> scale, yEndPosition, xStartPosition, duration, beginTime;
    };
    // All pieces share one spec but draw their own values: end y 80 to 50 points above the middle,
    // start x across the width, begin 0 to 0.6 s.
    std::vector<Particle> particles(
        piecesPerBurst,
        Particle{StaticOrRandom<double>::range(1.2, 2.0),
                 StaticOrRandom<double>::range(b.midY() - 80, b.midY() - 50),
                 StaticOrRandom<double>::range(b.minX(), b.maxX()),
                 StaticOrRandom<double>::range(0.7, 1.2), StaticOrRandom<double>::range(0, 0.6)});
    Image picture = type.image();
    Size pictureSize = picture.size();
    for (const Particle& particle : particles) {
        double s = drawValue(particle.scale);
        double x = drawValue(particle.xStartPosition);
        double w = pictureSize.width * s;
        double h = pictureSize.height * s;
        // The centre starts half a height below maxY, hiding the piece below the bottom edge: 12
        // points at scale 1.5 is 18 high, centred at maxY + 9.
        auto piece = std::make_shared<ConfettiCell>(picture, w, h, x, b.maxY() + h * 0.5);
        piece->layer_ = this;
        pieces_.push_back(piece);
        // These draws follow the scale and x draws; this order fixes which seeded value lands
        // where.
        double yEnd = drawValue(particle.yEndPosition);
        double begin = drawValue(particle.beginTime);
        double duration = drawValue(particle.duration);
        piece->animate(yEnd, begin + delay_, duration);
    }
    setNeedsDisplay();
}

void ConfettiLayer::schedule(const std::shared_ptr<ConfettiCell>& piece, double endTime) {
    std::weak_ptr<ConfettiCell> weakPiece = piece;
    std::weak_ptr<View> weakSelf = sharedView();
    // A fresh key per piece, "confetti.0", "confetti.1" and so on, keeps each piece's redraw
    // property apart.
    std::string key = "confetti." + std::to_string(nextKey_++);
    // Runs until endTime (never a negative duration), redrawing each frame, then removes the
    // piece; weak pointers keep neither layer nor piece alive meanwhile.
    animate(
        {.duration = std::max(0.0, endTime - now()), .curve = TimingCurve::linear()},
        [&] {
            animateProperty(key.c_str(), [this, weakSelf](double) {
                if (!weakSelf.expired()) setNeedsDisplay();
            });
        },
        [this, weakSelf, weakPiece](bool) {
            auto self = weakSelf.lock();
            auto done = weakPiece.lock();
            if (self && done) remove(done.get());
        });
}

void ConfettiLayer::remove(const ConfettiCell* piece) {
    std::erase_if(pieces_, [piece](const auto& p) { return p.get() == piece; });
    setNeedsDisplay();
}

void ConfettiLayer::draw(GraphicsContext& context, const Rect&) {
    double t = now();
    for (const auto& piece : pieces_) {
        float opacity = piece->presentedOpacity(t);
        // Fully faded pieces and empty pictures are skipped.
        if (opacity <= 0 || piece->contents().isEmpty()) continue;
        Point p = piece->presentedPosition(t);
        Size s = piece->size();
        // The presented position is the centre, so the drawn rect is offset by half the size.
        context.drawImage(piece->contents(),
                          {p.x - s.width / 2, p.y - s.height / 2, s.width, s.height}, opacity);
    }
}

// --- ConfettiView ------------------------------------------------------------------------------

ConfettiView::ConfettiView(Rect frame, ConfettiLayer::RandomSource random) : View(frame) {
    layer_ = std::make_shared<ConfettiLayer>(Rect{{0, 0}, frame.size}, std::move(random));
    addSubview(layer_);
}

void ConfettiView::layoutSubviews() {
    View::layoutSubviews();
    layer_->setFrame(bounds());
}

}  // namespace korvane
