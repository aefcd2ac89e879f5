#pragma once
// Confetti: a burst of small pictures thrown up from the bottom edge of a view. Each burst
// makes 17 pieces; each rises from just below the bottom edge to a little above the middle
// with a slight overshoot, fades out over the last part of its flight and removes itself.
//
//   ConfettiType      what a piece looks like: a filled 12 × 12 shape, an image, or an emoji
//   ConfettiCell      one piece: a picture with a position, an opacity and its animations
//   ConfettiLayer     the burst; a bare drawing view whose pieces are not views
//   ConfettiView      a plain view carrying a ConfettiLayer the size of its bounds
//
// A burst asked for while the layer has no size waits for the first layout with one, and then
// runs once. The pieces' random plan (scale, start x, end y, begin time, duration) is drawn
// from the layer's random source, in that order per piece except that the end y, the begin
// time and the duration follow the start; tests give a seeded one. Time is the window's clock.
//
//   auto confetti = std::make_shared<ConfettiView>(view->bounds());
//   confetti->setUserInteractionEnabled(false);
//   view->addSubview(confetti);
//   confetti->confettiLayer().startConfetti(ConfettiType::emoji("🎉"), 0);
//
// Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/core/static_or_random.h"
#include "platform/ui/animation/layer_animation.h"
#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/view/view.h"

namespace korvane {

struct ConfettiShape {
    enum class Kind { custom, circle, triangle, square };
    Kind kind = Kind::square;
    std::optional<platform::ui::BezierPath> path;  // custom only

    static ConfettiShape custom(platform::ui::BezierPath path) {
        return {Kind::custom, std::move(path)};
    }
    static ConfettiShape circle() { return {Kind::circle, std::nullopt}; }
    static ConfettiShape triangle() { return {Kind::triangle, std::nullopt}; }
    static ConfettiShape square() { return {Kind::square, std::nullopt}; }

    // The outline inside `rect` (custom: the path as it is).
    platform::ui::BezierPath outline(const platform::Rect& rect) const;
};

struct ConfettiType {
    enum class Kind { shape, image, emoji };
    Kind kind = Kind::shape;
    ConfettiShape shape;
    platform::ui::Image picture;
    std::optional<platform::Color> color;
    std::string character;

    static ConfettiType makeShape(ConfettiShape shape, std::optional<platform::Color> color = {});
    // The colour of an image piece is not applied.
    static ConfettiType makeImage(platform::ui::Image image,
                                  std::optional<platform::Color> color = {});
    static ConfettiType emoji(std::string character);

    // A shape: 12 × 12 points filled with the colour (white without one), non-zero winding;
    // an image: itself; an emoji: the character in the system font of 32 points, at its size.
    platform::ui::Image image() const;
};

class ConfettiLayer;

class ConfettiCell {
  public:
    // The picture, `width` × `height` points, centred on (x, y).
    ConfettiCell(platform::ui::Image image, double width, double height, double x, double y);

    // Rises so that its top stops at `toY` (a Bézier with a slight overshoot) over `duration`
    // from `beginTime` seconds from now, and fades out over the same flight's last
    // duration − 0.6 seconds; when both end, the piece leaves its layer.
    void animate(double toY, double beginTime, double duration);

    const platform::ui::Image& contents() const { return contents_; }
    platform::Size size() const { return size_; }
    platform::Point position() const { return position_; }
    float opacity() const { return opacity_; }
    const std::vector<platform::ui::BasicAnimation>& animations() const { return animations_; }
    // What shows at `now`.
    platform::Point presentedPosition(double now) const;
    float presentedOpacity(double now) const;

  private:
    friend class ConfettiLayer;
    platform::ui::Image contents_;
    platform::Size size_;
    platform::Point position_;
    float opacity_ = 1;
    std::vector<platform::ui::BasicAnimation> animations_;
    ConfettiLayer* layer_ = nullptr;
};

class ConfettiLayer : public platform::ui::View {
  public:
    static constexpr int piecesPerBurst = 17;
    // A number in [lower, upper]; the default draws uniformly from a randomly seeded engine.
    using RandomSource = std::function<double(double lower, double upper)>;

    explicit ConfettiLayer(platform::Rect frame = {}, RandomSource random = {});
    // Uniform draws from a Mersenne Twister seeded with `seed` (tests).
    static RandomSource seededRandom(unsigned seed);

    // Stores the burst and the delay (extra seconds before every piece); launches at once when
    // the layer has a size, else at the next layout with one.
    void startConfetti(ConfettiType type, double delay);
    const std::optional<ConfettiType>& waitingBurst() const { return waiting_; }
    double delay() const { return delay_; }
    const std::vector<std::shared_ptr<ConfettiCell>>& pieces() const { return pieces_; }

  protected:
    void layoutSubviews() override;
    void draw(platform::ui::GraphicsContext& context, const platform::Rect& rect) override;

  private:
    friend class ConfettiCell;
    void launch(const ConfettiType& type);
    double now() const;
    double drawValue(const StaticOrRandom<double>& value);
    // Keeps the window drawing until `endTime`, then removes `piece`.
    void schedule(const std::shared_ptr<ConfettiCell>& piece, double endTime);
    void remove(const ConfettiCell* piece);

    RandomSource random_;
    std::optional<ConfettiType> waiting_;
    double delay_ = 0;
    std::vector<std::shared_ptr<ConfettiCell>> pieces_;
    unsigned long nextKey_ = 0;
};

class ConfettiView : public platform::ui::View {
  public:
    explicit ConfettiView(platform::Rect frame = {}, ConfettiLayer::RandomSource random = {});
    ConfettiLayer& confettiLayer() { return *layer_; }

  protected:
    void layoutSubviews() override;

  private:
    std::shared_ptr<ConfettiLayer> layer_;
};

}  // namespace korvane
