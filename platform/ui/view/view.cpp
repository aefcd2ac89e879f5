/*
 * View keeps two copies of its animatable layer state. Setters, geometry, hit testing and layout
 * read the model; drawing reads the presented copy, which animation steps move toward the model.
 * Animatable setters go through setAnimatable, which records a step in the current
 * AnimationTransaction, or else snaps the presented value and removes any running animation of
 * that key. Hierarchy changes hold the moved subtree strongly while firing the will and did
 * callbacks in a fixed order, then invalidate the LayoutEngine. Layout runs through layoutSubtree
 * with the engine owned by the root, and coordinate conversion goes through each view's transform
 * up to the root.
 */
#include "platform/ui/view/view.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include "platform/dispatch/sequence_checker.h"

#include "platform/ui/animation/animation_transaction.h"
#include "platform/ui/animation/animator.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/layout_engine.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

// Linear interpolation: t = 0 gives a and t = 1 gives b, e.g. mix(10, 20, 0.25) = 12.5.
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
float mix(float a, float b, double t) {
    return static_cast<float>(a + (b - a) * t);
}
Point mix(Point a, Point b, double t) {
    return {mix(a.x, b.x, t), mix(a.y, b.y, t)};
}
Rect mix(const Rect& a, const Rect& b, double t) {
    return {mix(a.x(), b.x(), t), mix(a.y(), b.y(), t), mix(a.width(), b.width(), t),
            mix(a.height(), b.height(), t)};
}
std::optional<Color> mix(const std::optional<Color>& a, const std::optional<Color>& b, double t) {
    // When both colours are absent there is nothing to interpolate, so the result stays absent.
    if (!a && !b) return std::nullopt;
    // No colour is the other colour fully transparent.
    Color from = a.value_or(b->withAlpha(0));
    Color to = b.value_or(a->withAlpha(0));
    Color result{mix(from.red, to.red, t), mix(from.green, to.green, t), mix(from.blue, to.blue, t),
                 mix(from.alpha, to.alpha, t)};
    // The final step returns b exactly, so an animation to no colour ends with no colour rather
    // than a transparent one.
    if (t >= 1) return b;
    return result;
}

// Transforms interpolate as translation, rotation and scale, so a turn does not shrink
// through zero.
struct Decomposed {
    double tx, ty, angle, sx, sy;
};
Decomposed decompose(const AffineTransform& m) {
    // sx is the length of the first column and angle is its direction. sy is the determinant
    // divided by sx, so a reflection shows up as a negative sy. A pure rotation by θ gives sx = 1,
    // angle = θ and sy = 1.
    double sx = std::hypot(m.a, m.b);
    double angle = std::atan2(m.b, m.a);
    double sy = sx != 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
    return {m.tx, m.ty, angle, sx, sy};
}
AffineTransform mix(const AffineTransform& a, const AffineTransform& b, double t) {
    if (t >= 1) return b;
    Decomposed da = decompose(a), db = decompose(b);
    // Wrapping delta into [-π, π] makes the turn take the short way: going from 170° to -170°
    // gives -340°, which wraps to +20°.
    double delta = db.angle - da.angle;
    while (delta > M_PI) delta -= 2 * M_PI;
    while (delta < -M_PI) delta += 2 * M_PI;
    // Rebuilds the transform from the interpolated scale, angle and translation. At t >= 1, b is
    // returned directly, as the early return above shows.
    return AffineTransform::scale(mix(da.sx, db.sx, t), mix(da.sy, db.sy, t))
        .concatenating(AffineTransform::rotation(da.angle + delta * t))
        .concatenating(AffineTransform::translation(mix(da.tx, db.tx, t), mix(da.ty, db.ty, t)));
}

}  // namespace

View::View(Rect frame) {
    // The bounds origin starts at zero and the frame's centre becomes center. The presented state
    // starts as a copy of the model, so the first draw involves no animation.
    model_.bounds = {0, 0, frame.width(), frame.height()};
    model_.center = frame.center();
    presented_ = model_;
}

View::~View() {
    // Constraints held by the other items would name a view that is gone.
    auto constraints = activeConstraints();
    for (const auto& c : constraints) c->setActive(false);
    for (const auto& guide : guides_) {
        auto list = guide->activeConstraints();
        for (const auto& c : list) c->setActive(false);
    }
    if (safeAreaGuide_) {
        auto list = safeAreaGuide_->activeConstraints();
        for (const auto& c : list) c->setActive(false);
    }
    // Clearing the subviews' back pointer stops their upward walks (window, tint, safe area,
    // responder chain) at themselves instead of at this destroyed view.
    for (const auto& sub : subviews_) sub->superview_ = nullptr;
}

// --- Geometry ------------------------------------------------------------------------------

Rect View::frame() const {
    // The bounds size is centred on the origin, transformed, then moved to center. For bounds
    // 100×50, centre (200, 100) and the identity transform, the frame is {150, 75, 100, 50}.
    const Rect& b = model_.bounds;
    Rect local{-b.width() / 2, -b.height() / 2, b.width(), b.height()};
    if (model_.transform.isIdentity()) return local.offsetBy(model_.center.x, model_.center.y);
    return model_.transform.applyToRect(local).offsetBy(model_.center.x, model_.center.y);
}

void View::setFrame(const Rect& frame) {
    // Only the frame's size reaches the bounds; the bounds origin, which holds a scroll offset, is
    // kept.
    setCenter(frame.center());
    setBounds({model_.bounds.origin, frame.size});
}

// Unlike setFrame this skips markLayoutChanged, so applying a solved frame does not invalidate the
// engine again. A size change still relayouts this view's subviews.
void View::setFrameFromLayout(const Rect& frame) {
    // The solver's result: a change here is no new input to the solver.
    Point center = frame.center();
    Rect bounds{model_.bounds.origin, frame.size};
    bool sizeChanged = bounds.size != model_.bounds.size;
    if (center != model_.center) setAnimatable("center", &LayerState::center, center);
    if (sizeChanged) {
        setAnimatable("bounds", &LayerState::bounds, bounds);
        setNeedsLayout();
    }
}

void View::markLayoutChanged() {
    // A view takes part in constraints when it does not translate its mask, has active
    // constraints, holds the engine, or has a constrained safe-area guide. Only then does a
    // geometry change invalidate the engine.
    bool inConstraints = !translatesMask_ || !activeConstraints().empty() || engine_ ||
                         (safeAreaGuide_ && !safeAreaGuide_->activeConstraints().empty());
    if (inConstraints) LayoutEngine::invalidate();
}

void View::setBounds(const Rect& bounds) {
    if (bounds == model_.bounds) return;
    bool sizeChanged = bounds.size != model_.bounds.size;
    setAnimatable("bounds", &LayerState::bounds, bounds);
    // Constraints see frames, not the bounds origin (a scroll view's offset): only a new size
    // is new to the solver.
    if (!sizeChanged) return;
    markLayoutChanged();
    setNeedsLayout();
    // The subviews' safe areas and guides follow the size.
    if (!subviews_.empty()) LayoutEngine::invalidate();
}

void View::setCenter(Point center) {
    // An unchanged centre returns early, so no animation is recorded and no redraw is requested.
    if (center == model_.center) return;
    setAnimatable("center", &LayerState::center, center);
    markLayoutChanged();
}

void View::setTransform(const AffineTransform& transform) {
    setAnimatable("transform", &LayerState::transform, transform);
}

// --- Appearance ----------------------------------------------------------------------------

template <class T>
void View::setAnimatable(const char* key, T LayerState::*field, T value) {
    // The model is written first in both branches, so getters and layout see the final value at
    // once.
    model_.*field = value;
    AnimationTransaction* transaction = AnimationTransaction::current();
    // weak_from_this is empty when the view is not owned by a shared_ptr; such a view never
    // animates and just snaps.
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(weak_from_this().lock());
    if (transaction && !weak.expired()) {
        // Starting from the presented value lets a new animation pick up mid-flight from what is
        // on screen.
        T from = presented_.*field;
        transaction->record(*this, key, [weak, field, from, value](double t) {
            if (auto view = weak.lock()) {
                // The last step writes value itself rather than an interpolation at t = 1.
                view->presented_.*field = t >= 1 ? value : mix(from, value, t);
                view->setNeedsDisplay();
            }
        });
    } else {
        // Removing a running animation of this key keeps its later steps from overwriting the
        // value that was just snapped.
        if (Window* w = window()) {
            std::string name(key);
            w->animator().remove(this, &name);
        }
        presented_.*field = value;
    }
    setNeedsDisplay();
}

// Lets a subclass animate its own state with a custom step. A false result means no transaction
// was active and the caller must apply the value itself, as ShapeView does.
bool View::animateProperty(const char* key, std::function<void(double)> step) {
    AnimationTransaction* transaction = AnimationTransaction::current();
    if (!transaction || weak_from_this().expired()) return false;
    transaction->record(*this, key, std::move(step));
    return true;
}

void View::removeAllAnimations() {
    if (Window* w = window()) w->animator().remove(this);
    // The presented state snaps back to the model after the view's animations are dropped.
    presented_ = model_;
    setNeedsDisplay();
}

void View::setAlpha(float alpha) {
    setAnimatable("alpha", &LayerState::alpha, std::clamp(alpha, 0.0f, 1.0f));
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    // The superview hears of the change first, then every view in the subtree gets
    // hiddenAncestryDidChange.
    if (superview_) superview_->subviewVisibilityDidChange(this);
    setNeedsDisplay();
    tellSubtreeHiddenAncestryChanged();
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

void View::tellSubtreeHiddenAncestryChanged() {
    hiddenAncestryDidChange();
    for (const auto& sub : subviews_) sub->tellSubtreeHiddenAncestryChanged();
}

void View::setBackgroundColor(std::optional<Color> color) {
    setAnimatable("backgroundColor", &LayerState::backgroundColor, color);
}

void View::setCornerRadius(double radius) {
    setAnimatable("cornerRadius", &LayerState::cornerRadius, std::max(0.0, radius));
}

void View::setCornerRadius(double radius, RectCorner corners) {
    setMaskedCorners(corners);
    setCornerRadius(radius);
}

void View::setMaskedCorners(RectCorner corners) {
    maskedCorners_ = corners;
    setNeedsDisplay();
}

void View::setBorderWidth(double width) {
    borderWidth_ = std::max(0.0, width);
    setNeedsDisplay();
}

void View::setBorderColor(Color color) {
    borderColor_ = color;
    setNeedsDisplay();
}

void View::setShadow(Shadow shadow) {
    shadow_ = std::move(shadow);
    setNeedsDisplay();
}

void View::setShadowColor(Color color) {
    shadow_.color = color;
    setNeedsDisplay();
}

void View::setShadowOpacity(float opacity) {
    shadow_.opacity = std::clamp(opacity, 0.0f, 1.0f);
    setNeedsDisplay();
}

void View::setShadowRadius(double radius) {
    shadow_.radius = std::max(0.0, radius);
    setNeedsDisplay();
}

void View::setShadowOffset(Size offset) {
    shadow_.offset = offset;
    setNeedsDisplay();
}

void View::setShadowPath(std::optional<BezierPath> path) {
    shadow_.path = std::move(path);
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    setNeedsDisplay();
}

void View::setMaskPath(std::optional<BezierPath> path) {
    maskPath_ = std::move(path);
    setNeedsDisplay();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    // The fixed default tint applies when neither this view nor any ancestor sets one.
    return Color::fromRGBA8(0, 122, 255);
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    // Every view that inherits its tint hears of the change.
    std::vector<View*> stack{this};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->tintColorDidChange();
        for (const auto& sub : v->subviews_)
            if (!sub->tintColor_) stack.push_back(sub.get());
    }
    setNeedsDisplay();
}

// --- Hierarchy -----------------------------------------------------------------------------

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Null unless the root of this view's tree is a window.
    return const_cast<View*>(v)->asWindow();
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (const auto& sub : subviews_)
        if (View* found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

void View::insertSubview(const ViewPtr& view, size_t index) {
    dispatch::assertMainThread();
    // Null, this view itself and any of its ancestors are rejected, since inserting an ancestor
    // would make a cycle.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    ViewPtr keep = view;
    // Reordering within the same parent fires no callbacks. An index past the current slot drops
    // by one after the erase: in [A, B, C], moving A to 3 gives current 0 and index 2, hence [B,
    // C, A].
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t current = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (index > current) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        setNeedsDisplay();
        return;
    }
    // Detaching from an old parent first runs its removal path, including constraint and animation
    // cleanup.
    if (view->superview_) view->removeFromSuperview();
    // The window is found through this view, the new parent, before the subtree is attached.
    Window* newWindow = window();
    // Held: the callbacks below may drop views of the subtree.
    std::vector<ViewPtr> subtree;
    for (std::vector<ViewPtr> stack{view}; !stack.empty();) {
        ViewPtr v = stack.back();
        stack.pop_back();
        for (const auto& sub : v->subviews_) stack.push_back(sub);
        subtree.push_back(std::move(v));
    }
    // Callback order: willMoveToSuperview, willMoveToWindow for each view of the subtree, attach,
    // didMoveToSuperview, didMoveToWindow for each, hiddenAncestryDidChange for each, then
    // didAddSubview.
    view->willMoveToSuperview(this);
    if (newWindow)
        for (const ViewPtr& v : subtree) v->willMoveToWindow(newWindow);
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    // A view that was the root of its own tree drops its engine, because layoutIfNeeded keeps the
    // engine at the root.
    view->engine_.reset();
    view->didMoveToSuperview();
    if (newWindow)
        for (const ViewPtr& v : subtree) v->didMoveToWindow();
    for (const ViewPtr& v : subtree) v->hiddenAncestryDidChange();
    didAddSubview(view.get());
    LayoutEngine::invalidate();
    // Every view of the moved subtree needs a fresh layout in its new place.
    view->markSubtreeNeedsLayout();
    setNeedsLayout();
    setNeedsDisplay();
}

void View::addSubview(const ViewPtr& view) {
    // Adding a view that is already a child moves it to the front instead of reinserting it.
    if (view && view->superview_ == this) {
        bringSubviewToFront(view.get());
        return;
    }
    insertSubview(view, subviews_.size());
}

void View::insertSubviewBelow(const ViewPtr& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const ViewPtr& v) { return v.get() == sibling; });
    // Inserting at the sibling's index puts the view just below it. An unknown sibling appends the
    // view on top.
    insertSubview(view, it == subviews_.end() ? subviews_.size()
                                              : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const ViewPtr& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const ViewPtr& v) { return v.get() == sibling; });
    insertSubview(view, it == subviews_.end() ? subviews_.size()
                                              : static_cast<size_t>(it - subviews_.begin()) + 1);
}

// Collects every view and guide of the subtree, then deactivates each active constraint that has
// an item owned by a view outside it. Deactivation waits until the scan ends so no list changes
// while it is being read. Constraints wholly inside the subtree stay active and move with it.
void View::deactivateCrossingConstraints(View& subtreeRoot) {
    std::unordered_set<const View*> inside;
    std::vector<LayoutItem*> items;
    for (std::vector<View*> stack{&subtreeRoot}; !stack.empty();) {
        View* v = stack.back();
        stack.pop_back();
        inside.insert(v);
        items.push_back(v);
        for (const auto& guide : v->guides_) items.push_back(guide.get());
        if (v->safeAreaGuide_) items.push_back(v->safeAreaGuide_.get());
        for (const auto& sub : v->subviews_) stack.push_back(sub.get());
    }
    std::vector<LayoutConstraintPtr> crossing;
    for (LayoutItem* item : items) {
        for (const auto& c : item->activeConstraints()) {
            for (const auto& other : {c->firstItem(), c->secondItem()}) {
                if (other && !inside.count(other->owningView())) {
                    crossing.push_back(c);
                    break;
                }
            }
        }
    }
    for (const auto& c : crossing) c->setActive(false);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // keep holds this view alive, because erasing it from the parent's list may drop its last
    // owner.
    ViewPtr keep = sharedView();
    deactivateCrossingConstraints(*this);
    Window* oldWindow = window();
    // Held: the callbacks below (an animation's completion among them) may drop views of the
    // subtree.
    std::vector<ViewPtr> subtree;
    for (std::vector<ViewPtr> stack{keep}; !stack.empty();) {
        ViewPtr v = stack.back();
        stack.pop_back();
        for (const auto& sub : v->subviews_) stack.push_back(sub);
        subtree.push_back(std::move(v));
    }
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) {
        for (const ViewPtr& v : subtree) v->willMoveToWindow(nullptr);
        // Animations are removed while the old window is still reachable, for the root and for
        // every view below it.
        oldWindow->animator().remove(this);
        for (const ViewPtr& v : subtree) oldWindow->animator().remove(v.get());
        oldWindow->setNeedsDisplayOfWindow();
    }
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow)
        for (const ViewPtr& v : subtree) v->didMoveToWindow();
    for (const ViewPtr& v : subtree) v->hiddenAncestryDidChange();
    LayoutEngine::invalidate();
    // The parent relayouts to fill the gap this view left.
    parent->setNeedsLayout();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const ViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    setNeedsDisplay();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const ViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    setNeedsDisplay();
}

// --- Touches -------------------------------------------------------------------------------

AffineTransform View::transformToSuperview() const {
    // Moves the bounds centre to the origin, applies the transform, then moves to center. For
    // bounds {0, 30, 100, 50} and centre (200, 100), the point (0, 30) maps to (150, 75), so a
    // bounds origin scrolls the content.
    const Rect& b = model_.bounds;
    return AffineTransform::translation(-(b.x() + b.width() / 2), -(b.y() + b.height() / 2))
        .concatenating(model_.transform)
        .concatenating(AffineTransform::translation(model_.center.x, model_.center.y));
}

namespace {

// Maps a view's bounds coordinates to those of the root of its tree.
AffineTransform toRoot(const View* view) {
    // Stops below the root, so root coordinates are the root's own bounds coordinates; the root's
    // own transform is never applied.
    AffineTransform t;
    for (const View* v = view; v && v->superview(); v = v->superview())
        t = t.concatenating(v->transformToSuperview());
    return t;
}

}  // namespace

Point View::convertPointTo(Point point, const View* other) const {
    Point inRoot = toRoot(this).apply(point);
    if (!other) return inRoot;
    auto inverse = toRoot(other).inverted();
    // A non-invertible target transform (zero scale) leaves the point in root coordinates.
    return inverse ? inverse->apply(inRoot) : inRoot;
}

Point View::convertPointFrom(Point point, const View* other) const {
    // A null other means the point is already in root coordinates.
    Point inRoot = other ? toRoot(other).apply(point) : point;
    auto inverse = toRoot(this).inverted();
    return inverse ? inverse->apply(inRoot) : inRoot;
}

Rect View::convertRectTo(const Rect& rect, const View* other) const {
    AffineTransform t = toRoot(this);
    if (other) {
        auto inverse = toRoot(other).inverted();
        if (inverse) t = t.concatenating(*inverse);
    }
    return t.applyToRect(rect);
}

Rect View::convertRectFrom(const Rect& rect, const View* other) const {
    AffineTransform t = other ? toRoot(other) : AffineTransform();
    auto inverse = toRoot(this).inverted();
    if (inverse) t = t.concatenating(*inverse);
    return t.applyToRect(rect);
}

bool View::pointInside(Point point, const TouchEvent*) const {
    return model_.bounds.contains(point);
}

ViewPtr View::hitTest(Point point, const TouchEvent* event) {
    // Hidden views, non-interactive views and views under 0.01 model alpha take no touches, and
    // neither do their subtrees. The model alpha is used, so a view fading out stops taking
    // touches at once.
    if (hidden_ || !userInteractionEnabled_ || model_.alpha < 0.01f) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Walks from the last subview, the one drawn on top, down to the first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        ViewPtr sub = *it;
        // A subview with a non-invertible transform cannot be hit.
        auto inverse = sub->transformToSuperview().inverted();
        if (!inverse) continue;
        if (ViewPtr hit = sub->hitTest(inverse->apply(point), event)) return hit;
    }
    // With no subview hit, this view takes the touch.
    return sharedView();
}

Responder* View::nextResponder() const {
    // An owning responder (a controller) comes before the superview in the chain.
    if (owningResponder_) return owningResponder_;
    return superview_;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer that is already attached is not added again.
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) !=
        gestureRecognizers_.end())
        return;
    gestureRecognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    gestureRecognizers_.erase(std::remove_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                                             [&](const auto& r) { return r.get() == recognizer; }),
                              gestureRecognizers_.end());
}

// --- Layout --------------------------------------------------------------------------------

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Marks each ancestor's subtree flag, stopping at the first view already marked.
    for (View* v = this; v && !v->subtreeNeedsLayout_; v = v->superview_)
        v->subtreeNeedsLayout_ = true;
    if (Window* w = window()) w->setNeedsDisplayOfWindow();
}

void View::markSubtreeNeedsLayout() {
    for (std::vector<View*> stack{this}; !stack.empty();) {
        View* v = stack.back();
        stack.pop_back();
        v->needsLayout_ = true;
        v->subtreeNeedsLayout_ = true;
        for (const auto& sub : v->subviews_) stack.push_back(sub.get());
    }
    setNeedsLayout();
}

void View::layoutSubtree(View& root) {
    // Returns early when neither this view nor anything below it needs layout.
    if (!subtreeNeedsLayout_ && !needsLayout_) return;
    if (needsLayout_) {
        needsLayout_ = false;
        // The root's engine runs before layoutSubviews, so this view's own layout code sees the
        // constrained frames.
        root.engine_->update(root);
        layoutSubviews();
        // Safe areas of the subviews follow from this view's layout.
        for (const auto& sub : subviews_) {
            // A changed safe area is recorded, reported, and relayouts that subview; if its guide
            // is constrained, the engine is invalidated as well.
            EdgeInsets insets = sub->safeAreaInsets();
            if (insets != sub->lastSafeAreaInsets_) {
                sub->lastSafeAreaInsets_ = insets;
                sub->safeAreaInsetsDidChange();
                if (sub->safeAreaGuide_ && !sub->safeAreaGuide_->activeConstraints().empty())
                    LayoutEngine::invalidate();
                sub->setNeedsLayout();
            }
        }
    }
    subtreeNeedsLayout_ = false;
    // Iterates over a copy; the superview check skips any view that an earlier layout moved out of
    // this view.
    auto subviews = subviews_;
    for (const auto& sub : subviews)
        if (sub->superview_ == this) sub->layoutSubtree(root);
}

void View::layoutIfNeeded() {
    dispatch::assertMainThread();
    View* root = this;
    while (root->superview_) root = root->superview_;
    // The engine lives at the root of the tree and is created on first layout.
    if (!root->engine_) root->engine_ = std::make_unique<LayoutEngine>();
    // Start at the outermost ancestor that needs layout, as its layout may move this view.
    View* start = this;
    for (View* v = superview_; v; v = v->superview_)
        if (v->needsLayout_) start = v;
    // At most 8 passes. A pass that neither bumped the engine's generation nor left layout pending
    // ends the loop; otherwise the engine runs again and the loop ends once nothing is marked.
    for (int pass = 0; pass < 8; ++pass) {
        uint64_t before = LayoutEngine::generation();
        root->engine_->update(*root);
        start->layoutSubtree(*root);
        if (LayoutEngine::generation() == before && !start->subtreeNeedsLayout_) break;
        root->engine_->update(*root);
        if (!start->subtreeNeedsLayout_ && !start->needsLayout_) break;
    }
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    if (translates == translatesMask_) return;
    translatesMask_ = translates;
    LayoutEngine::invalidate();
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

Size View::intrinsicContentSize() const {
    return {noIntrinsicMetric, noIntrinsicMetric};
}

double View::intrinsicHeightForWidth(double) const {
    return noIntrinsicMetric;
}

void View::invalidateIntrinsicContentSize() {
    LayoutEngine::invalidate();
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

LayoutPriority View::contentHuggingPriority(LayoutAxis axis) const {
    // Slot 0 holds the horizontal priority and slot 1 the vertical one.
    return hugging_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis) {
    hugging_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
    invalidateIntrinsicContentSize();
}

LayoutPriority View::contentCompressionResistancePriority(LayoutAxis axis) const {
    return compression_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentCompressionResistancePriority(LayoutPriority priority, LayoutAxis axis) {
    compression_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
    invalidateIntrinsicContentSize();
}

Size View::systemLayoutSizeFitting(Size target, LayoutPriority horizontal,
                                   LayoutPriority vertical) {
    return LayoutEngine::fittingSize(*this, target, horizontal, vertical);
}

Size View::sizeThatFits(Size) const {
    Size intrinsic = intrinsicContentSize();
    // Each axis without an intrinsic metric falls back to the current bounds size.
    return {intrinsic.width != noIntrinsicMetric ? intrinsic.width : model_.bounds.width(),
            intrinsic.height != noIntrinsicMetric ? intrinsic.height : model_.bounds.height()};
}

void View::sizeToFit() {
    Size size = sizeThatFits(model_.bounds.size);
    Rect f = frame();
    // The frame origin is kept and only the size changes.
    setFrame({f.origin, size});
}

EdgeInsets View::safeAreaInsets() const {
    // The safe rectangle in root coordinates, narrowed by each ancestor's extra insets.
    std::vector<const View*> chain;
    // The chain runs from the root down to this view; only a window root contributes device
    // insets.
    for (const View* v = this; v; v = v->superview_) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    const View* root = chain.front();
    Window* w = const_cast<View*>(root)->asWindow();
    EdgeInsets rootInsets = w ? w->deviceSafeAreaInsets() : EdgeInsets{};
    Rect safe = root->model_.bounds.inset(rootInsets);
    EdgeInsets result = rootInsets;
    for (const View* v : chain) {
        EdgeInsets insets = rootInsets;
        if (v != root) {
            Rect r = v->convertRectTo(v->model_.bounds, nullptr);
            // Each inset is how far the view's rectangle in root coordinates extends past the safe
            // rectangle on that side. With a safe rectangle of {0, 47, 390, 763} and a view at {0,
            // 20, 390, 300}, top is 47 - 20 = 27 and bottom is max(0, 320 - 810) = 0.
            insets = {std::max(0.0, safe.minY() - r.minY()), std::max(0.0, safe.minX() - r.minX()),
                      std::max(0.0, r.maxY() - safe.maxY()), std::max(0.0, r.maxX() - safe.maxX())};
        }
        const EdgeInsets& extra = v->additionalSafeAreaInsets_;
        insets = {insets.top + extra.top, insets.left + extra.left, insets.bottom + extra.bottom,
                  insets.right + extra.right};
        Rect r = v == root ? root->model_.bounds : v->convertRectTo(v->model_.bounds, nullptr);
        // Each level's additional insets narrow the safe rectangle that its descendants measure
        // against; the loop's last result is this view's.
        safe = r.inset(insets);
        result = insets;
    }
    return result;
}

void View::setAdditionalSafeAreaInsets(const EdgeInsets& insets) {
    if (insets == additionalSafeAreaInsets_) return;
    additionalSafeAreaInsets_ = insets;
    LayoutEngine::invalidate();
    // The whole subtree relayouts, because every descendant's safe area depends on these insets.
    markSubtreeNeedsLayout();
    EdgeInsets now = safeAreaInsets();
    if (now != lastSafeAreaInsets_) {
        lastSafeAreaInsets_ = now;
        safeAreaInsetsDidChange();
    }
}

LayoutGuide& View::safeAreaLayoutGuide() {
    // Created on first use and owned by this view.
    if (!safeAreaGuide_)
        safeAreaGuide_ = std::make_shared<LayoutGuide>(this, LayoutGuide::Kind::safeArea);
    return *safeAreaGuide_;
}

void View::addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
    if (guide && std::find(guides_.begin(), guides_.end(), guide) == guides_.end())
        guides_.push_back(guide);
}

void View::removeLayoutGuide(const LayoutGuide* guide) {
    auto it = std::find_if(guides_.begin(), guides_.end(),
                           [&](const auto& g) { return g.get() == guide; });
    if (it == guides_.end()) return;
    // keep holds the guide alive while its constraints are deactivated after it leaves the list.
    auto keep = *it;
    guides_.erase(it);
    auto constraints = keep->activeConstraints();
    for (const auto& c : constraints) c->setActive(false);
}

void View::setSemanticContentAttribute(SemanticContentAttribute attribute) {
    semantic_ = attribute;
    LayoutEngine::invalidate();
    setNeedsLayout();
}

LayoutDirection View::effectiveLayoutDirection() const {
    // The nearest ancestor that forces a direction wins; other settings pass the question upward,
    // and left to right is the default.
    for (const View* v = this; v; v = v->superview_) {
        if (v->semantic_ == SemanticContentAttribute::forceRightToLeft)
            return LayoutDirection::rightToLeft;
        if (v->semantic_ == SemanticContentAttribute::forceLeftToRight)
            return LayoutDirection::leftToRight;
    }
    return LayoutDirection::leftToRight;
}

// --- Drawing -------------------------------------------------------------------------------

void View::setNeedsDisplay() {
    // Marks the whole window for redrawing; a view outside a window does nothing.
    if (Window* w = window()) w->setNeedsDisplayOfWindow();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    // The rect is converted into the window's coordinates before the window is marked.
    if (Window* w = window()) w->setNeedsDisplayInRect(convertRectTo(rect, w));
}

// The base view draws no content of its own.
void View::draw(GraphicsContext&, const Rect&) {}

}  // namespace platform::ui
