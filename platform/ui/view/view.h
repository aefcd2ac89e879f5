#pragma once
// View: a rectangle of the screen with layer properties, subviews, layout and touch handling.
//
// Geometry: `frame` is the view's rectangle in its superview's coordinates (the bounding box
// when the view is transformed); `bounds` is its own coordinate space (origin usually zero);
// `center` is the middle of the frame in the superview. The transform turns the view about
// its centre and leaves `center` and `bounds` alone, so hit-testing and point conversion
// follow rotations and scales exactly.
//
// Drawing: each frame the window draws the tree (view/view_renderer.h): background with
// rounded corners, shadow, clipping or mask path, the view's draw(), subviews in order, then
// the border. Views keep no backing store; setNeedsDisplay asks the window for a new frame.
//
// Layout: views with translatesAutoresizingMaskIntoConstraints off get their frames from the
// constraint solver (layout/) during layoutIfNeeded; layoutSubviews then runs top-down for
// custom layout. Intrinsic content sizes with hugging and compression resistance take part.
//
// Animation: inside an animation block (animation/view_animation.h) changes of centre,
// bounds, frame, transform, alpha, background colour and corner radius animate; the model
// values (what the getters answer) change at once, the window draws the presented values.
//
// Ownership and threads: views live in std::shared_ptr (make them with std::make_shared);
// a superview owns its subviews, a subview refers to its superview weakly. Main loop only.
//
//   auto card = std::make_shared<View>(Rect{16, 100, 358, 200});
//   card->setBackgroundColor(Color::white());
//   card->setCornerRadius(12, RectCorner::topLeft | RectCorner::topRight);
//   card->setShadow({.color = Color::black(), .opacity = 0.3f, .radius = 8, .offset = {0, 4}});
//   root->addSubview(card);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/draw/gfx/affine_transform.h"
#include "platform/ui/draw/gfx/bezier_path.h"
#include "platform/ui/layout/layout_guide.h"
#include "platform/ui/layout/layout_item.h"
#include "platform/ui/layout/layout_priority.h"
#include "platform/ui/view/responder.h"

namespace platform::ui {

class GraphicsContext;
class Window;
class GestureRecognizer;
class LayoutEngine;

using ViewPtr = std::shared_ptr<View>;

struct Shadow {
    Color color = Color::black();
    float opacity = 0;  // no shadow at 0
    double radius = 3;  // blur radius in points
    Size offset{0, -3};
    // The outline that casts the shadow; without one, whatever the view draws casts it.
    std::optional<BezierPath> path;
};

// How a view's content (an image view's picture) fits its bounds.
enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    center,
    top,
    bottom,
    left,
    right,
};

enum class SemanticContentAttribute { unspecified, forceLeftToRight, forceRightToLeft };
enum class LayoutDirection { leftToRight, rightToLeft };

class View : public LayoutItem, public Responder {
  public:
    static constexpr double noIntrinsicMetric = -1;

    explicit View(Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    ViewPtr sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }

    // --- Geometry --------------------------------------------------------------------------
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds);
    Point center() const { return model_.center; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return model_.transform; }
    void setTransform(const AffineTransform& transform);

    // --- Appearance ------------------------------------------------------------------------
    float alpha() const { return model_.alpha; }
    void setAlpha(float alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // True when the view or one of its ancestors is hidden (nothing of it shows).
    bool isHiddenOrHasHiddenAncestor() const;
    // None draws nothing behind the content (clear).
    const std::optional<Color>& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    void setCornerRadius(double radius, RectCorner corners);
    RectCorner maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(RectCorner corners);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color);
    const Shadow& shadow() const { return shadow_; }
    void setShadow(Shadow shadow);
    void setShadowColor(Color color);
    void setShadowOpacity(float opacity);
    void setShadowRadius(double radius);
    void setShadowOffset(Size offset);
    void setShadowPath(std::optional<BezierPath> path);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    // Only what lies inside the path (bounds coordinates, its own fill rule) shows.
    const std::optional<BezierPath>& maskPath() const { return maskPath_; }
    void setMaskPath(std::optional<BezierPath> path);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // The tint of template images and controls: the view's own, else its superview's, else
    // the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // A name for tests and the accessibility tree.
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }

    // --- Hierarchy -------------------------------------------------------------------------
    View* superview() const { return superview_; }
    // Back to front.
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    Window* window() const;
    // Adding a view that has another superview moves it; adding an ancestor is refused.
    void addSubview(const ViewPtr& view);
    void insertSubview(const ViewPtr& view, size_t index);
    void insertSubviewBelow(const ViewPtr& view, const View* sibling);
    void insertSubviewAbove(const ViewPtr& view, const View* sibling);
    // Deactivates the constraints between this subtree and views outside it.
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);

    // --- Touches ---------------------------------------------------------------------------
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // The deepest visible, interactive view that contains `point` (this view's coordinates),
    // front subviews first; null when the point is outside, or this view is hidden, nearly
    // transparent (alpha < 0.01) or not interactive. Transforms are followed.
    virtual ViewPtr hitTest(Point point, const TouchEvent* event);
    virtual bool pointInside(Point point, const TouchEvent* event) const;
    // The controller of this view (set by the screens layer), else the superview.
    Responder* nextResponder() const override;
    void setOwningResponder(Responder* responder) { owningResponder_ = responder; }
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    // Whether a touch on this view or inside it goes to it rather than to the recognisers of
    // the views above it that yield to controls (GestureRecognizer::yieldsToControls): an
    // enabled control's does.
    virtual bool takesTouchesFromAncestorGestures() const { return false; }

    // Points and rectangles between coordinate spaces; `other` null means the window (the
    // root of this tree). Both views must share a root.
    Point convertPointTo(Point point, const View* other) const;
    Point convertPointFrom(Point point, const View* other) const;
    Rect convertRectTo(const Rect& rect, const View* other) const;
    Rect convertRectFrom(const Rect& rect, const View* other) const;
    // Maps this view's bounds coordinates to its superview's (position and transform).
    AffineTransform transformToSuperview() const;

    // --- Layout ----------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Solves pending constraints for the whole tree, then runs layoutSubviews for every view
    // of this subtree that needs it, top-down.
    void layoutIfNeeded();
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

    // Width and height the content wants, either may be noIntrinsicMetric.
    virtual Size intrinsicContentSize() const;
    // Views whose height follows their width (wrapped text) answer the height they want at
    // `width`; layout asks with the width it solved and solves again when the answer differs.
    // The default answers noIntrinsicMetric.
    virtual double intrinsicHeightForWidth(double width) const;
    void invalidateIntrinsicContentSize();
    LayoutPriority contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis);
    LayoutPriority contentCompressionResistancePriority(LayoutAxis axis) const;
    void setContentCompressionResistancePriority(LayoutPriority priority, LayoutAxis axis);

    // The size the view's constraints give it when its width and height are pulled towards
    // `target` with the given priorities (self-sizing at a fixed width: required, fitting).
    Size systemLayoutSizeFitting(Size target,
                                 LayoutPriority horizontal = layout_priority::fittingSizeLevel,
                                 LayoutPriority vertical = layout_priority::fittingSizeLevel);
    // Frame-based sizing: the default answers the intrinsic size where there is one, else
    // the current size.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Insets of the window's unsafe edges (status bar, home indicator) over this view, plus
    // the additional insets of this view and its ancestors.
    EdgeInsets safeAreaInsets() const;
    const EdgeInsets& additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }
    void setAdditionalSafeAreaInsets(const EdgeInsets& insets);
    LayoutGuide& safeAreaLayoutGuide();
    // Adds a guide this view owns (for spacers); guides go with their view.
    void addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
    void removeLayoutGuide(const LayoutGuide* guide);
    const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return guides_; }

    SemanticContentAttribute semanticContentAttribute() const { return semantic_; }
    void setSemanticContentAttribute(SemanticContentAttribute attribute);
    LayoutDirection effectiveLayoutDirection() const;

    View* owningView() override { return this; }
    // This view as a window, when it is one.
    virtual Window* asWindow() { return nullptr; }

    // --- Drawing ---------------------------------------------------------------------------
    void setNeedsDisplay();
    // Asks for a redraw of `rect` (this view's coordinates) alone: what changed in a view
    // that redraws often and covers little of the window.
    void setNeedsDisplayInRect(const Rect& rect);

    // Values as drawn this frame: the model values, or mid-animation values.
    struct LayerState {
        Point center;
        Rect bounds;
        AffineTransform transform;
        float alpha = 1;
        std::optional<Color> backgroundColor;
        double cornerRadius = 0;
    };
    const LayerState& presented() const { return presented_; }
    const LayerState& model() const { return model_; }
    // Stops this view's running animations (completions hear finished = false) and shows the
    // model values.
    void removeAllAnimations();

  protected:
    // Custom drawing in bounds coordinates, over the background, below the subviews. The
    // context is already clipped when the view clips.
    virtual void draw(GraphicsContext& context, const Rect& rect);
    // Runs in layout passes after the constraint solver has placed the subviews.
    virtual void layoutSubviews() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void safeAreaInsetsDidChange() {}
    virtual void tintColorDidChange() {}
    // A subview was hidden or shown (stack views leave hidden subviews out).
    virtual void subviewVisibilityDidChange(View* /*subview*/) {}
    // The view or an ancestor was hidden or shown, or the view moved to another superview:
    // isHiddenOrHasHiddenAncestor() may answer differently. Called on the whole subtree; it
    // must not add or remove views.
    virtual void hiddenAncestryDidChange() {}

    // Records a property animation if an animation block is open: `step` receives progress
    // 0...1 (already eased) and sets the presented value; answers false (and records nothing)
    // outside animation blocks. `key` names the property; a new animation of the same key
    // replaces a running one. For animatable properties of subclasses (a ring's stroke end).
    bool animateProperty(const char* key, std::function<void(double progress)> step);
    // setNeedsLayout for this view and every descendant.
    void markSubtreeNeedsLayout();

  private:
    friend class LayoutEngine;
    friend class ViewRenderer;
    friend void renderViewContent(View&, GraphicsContext&);

    void setFrameFromLayout(const Rect& frame);
    void markLayoutChanged();
    void layoutSubtree(View& root);
    void deactivateCrossingConstraints(View& subtreeRoot);
    // hiddenAncestryDidChange() on this view and every descendant.
    void tellSubtreeHiddenAncestryChanged();

    template <class T>
    void setAnimatable(const char* key, T LayerState::*field, T value);

    LayerState model_;
    LayerState presented_;
    bool hidden_ = false;
    RectCorner maskedCorners_ = RectCorner::all;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    Shadow shadow_;
    bool clipsToBounds_ = false;
    std::optional<BezierPath> maskPath_;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    std::optional<Color> tintColor_;
    int tag_ = 0;
    std::string accessibilityIdentifier_;

    View* superview_ = nullptr;
    std::vector<ViewPtr> subviews_;
    bool userInteractionEnabled_ = true;
    Responder* owningResponder_ = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;

    bool needsLayout_ = true;
    bool subtreeNeedsLayout_ = true;
    bool translatesMask_ = true;
    LayoutPriority hugging_[2] = {layout_priority::defaultLow, layout_priority::defaultLow};
    LayoutPriority compression_[2] = {layout_priority::defaultHigh, layout_priority::defaultHigh};
    EdgeInsets additionalSafeAreaInsets_;
    EdgeInsets lastSafeAreaInsets_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_;
    std::vector<std::shared_ptr<LayoutGuide>> guides_;
    SemanticContentAttribute semantic_ = SemanticContentAttribute::unspecified;
    // The solver of the tree this view is the root of (made by the first layout pass).
    std::unique_ptr<LayoutEngine> engine_;
};

}  // namespace platform::ui
