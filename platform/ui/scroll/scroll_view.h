#pragma once
// ScrollView: a view whose bounds origin is the content offset, so that its subviews (the
// content, contentSize large) slide under it. A finger drag (a pan on the view; the window
// host turns the mouse's left-button drag and its wheel into such drags) moves the content;
// releasing with speed decelerates it on the window's display tick, towards a target the
// delegate may change. Programmatic scrolling is immediate or a short animation.
//
// Offsets: contentOffset is the content point at the view's top-left corner. It ranges from
// (−inset.left, −inset.top) to (contentSize + inset.right/bottom − bounds size), at least the
// minimum. A drag past the ends follows the finger at a third of its speed when `bounces`
// (an axis bounces when its content is larger than the view, or when alwaysBounce… is on);
// the release springs back. Without `bounces` the drag stops at the ends. A drag that is over
// within a few milliseconds (a wheel notch from the window host) moves without gliding.
//
// The safe area adds to contentInset (adjustedContentInset), so content that fills a screen
// under a navigation bar, status bar or tab bar starts and ends clear of them. `automatic`
// adds the safe area's top and bottom, and its sides when the content scrolls sideways (a
// collection view: along its layout's axis only); `scrollableAxes` only on the axes whose
// content is larger than the view (or that always bounce); `always` on every edge; `never`
// not at all. The offset range and the collection layouts use the adjusted inset; a view
// resting at the start of its range when the adjustment changes (its first layout on screen)
// moves to the new start.
//
// Velocities handed to the delegate (and to collection layouts) are in points per
// millisecond, in content direction: positive when the offset grows.
//
// Deceleration: a release with velocity v (points/ms) would glide v · r ⁄ (1 − r) points,
// r being the decelerationRate per millisecond (normal 0.998, fast 0.99). The delegate's
// scrollViewWillEndDragging may move that target; the view then eases there and stops exactly
// on it (clamped to the offset range), then calls scrollViewDidEndDecelerating. A release
// without speed whose target is where the view already rests does not decelerate.
//
// A touch that lands while the content decelerates stops it where it is; that touch taps
// nothing: taps fail and the views under it hear a cancel. When it lifts without dragging the
// delegate hears scrollViewDidEndDecelerating; it may go on to drag instead. Past an end the
// content springs back all the same.
//
// Scroll indicators: while a finger drags or the content decelerates, a thin rounded bar on
// the trailing edge (vertical) and one on the bottom edge (horizontal) show where the visible
// part lies in the content, for each axis whose content is larger than the view and whose
// shows…ScrollIndicator flag is on; they fade out half a second after the scrolling stops.
// They are subviews kept in front, made on first use, and take no touches.
//
// Time runs on the window's clock: with a VirtualClock a test steps through a deceleration.
// A view outside a window jumps to its targets. A release's speed, and whether the finger
// rested before it or the drag was over at once, come from the touches' own timestamps (when
// the input happened), not from when the main loop handled them: a busy loop that handles a
// drag held still together with its release throws nothing.
//
// Thread: the main loop, like every view. The delegate is held weakly.
//
//   auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
//   scroll->setContentSize({390, 3000});
//   scroll->addSubview(content);
//   scroll->setDelegate(controller);   // a std::shared_ptr<ScrollViewDelegate>

#include <memory>

#include "platform/ui/view/view.h"

namespace platform::ui {

class GestureRecognizer;
class PanGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the content offset (drag, deceleration, animation, code).
    virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
    virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
    // The finger lifted: `velocity` in points/ms; `targetContentOffset` holds where the
    // deceleration would end and may be changed.
    virtual void scrollViewWillEndDragging(ScrollView& /*scrollView*/, Point /*velocity*/,
                                           Point& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
    // An animated setContentOffset reached its end.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
};

enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };

namespace deceleration_rate {
inline constexpr double normal = 0.998;
inline constexpr double fast = 0.99;
}  // namespace deceleration_rate

class ScrollView : public View {
  public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    // Sets the offset as given (not clamped), at once or as a 0.3 s animation.
    void setContentOffset(Point offset, bool animated = false);
    const Size& contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const {
        return insetAdjustment_;
    }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior);
    // contentInset plus what the safe area adds.
    EdgeInsets adjustedContentInset() const;

    // The range of resting offsets.
    Point minContentOffset() const;
    Point maxContentOffset() const;
    // The offset moved into that range.
    Point clampedOffset(Point offset) const;

    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    double decelerationRate() const { return decelerationRate_; }
    // A rate per millisecond in (0, 1); deceleration_rate::normal or ::fast.
    void setDecelerationRate(double rate);
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    // The indicator bars, once made (none before the first scroll that shows them).
    const std::shared_ptr<View>& verticalScrollIndicator() const { return indicators_[0]; }
    const std::shared_ptr<View>& horizontalScrollIndicator() const { return indicators_[1]; }

    // A finger is on the content and has moved it.
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Scrolls the least needed for `rect` (content coordinates) to show, within the range.
    void scrollRectToVisible(const Rect& rect, bool animated);

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    PanGestureRecognizer& panGestureRecognizer() { return *pan_; }

    // Stops a deceleration or scrolling animation where it is now.
    void stopScrolling();

  protected:
    // Where a release with `velocity` (points/ms) comes to rest before the delegate sees it.
    // Subclasses (the collection view asks its layout) may change it.
    virtual Point targetContentOffsetForRelease(Point naturalTarget, Point velocity);
    // Runs after each change of the offset, before the delegate's scrollViewDidScroll.
    virtual void contentOffsetDidChange() {}
    // The axes on which the `automatic` behaviour adds the safe area.
    struct Axes {
        bool horizontal = false;
        bool vertical = false;
    };
    virtual Axes automaticallyAdjustedAxes() const;
    // Runs when the adjusted inset changed (in a layout pass).
    virtual void adjustedContentInsetDidChange() {}
    void didMoveToWindow() override;
    void layoutSubviews() override;

  private:
    void handlePan();
    void applyOffset(Point offset);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point rubberBanded(Point offset) const;
    // Eases from the current offset to `target` over `duration`; `decay` (per second) picks
    // an exponential ease (0 is the standard ease in-out). `done` runs when it ends.
    void glide(Point target, double duration, double decay, bool decelerating);
    void finishGlide(bool decelerating);
    // A touch landed: stops a deceleration; whether it did.
    bool stopDecelerationForTouch();
    // The finger that stopped a deceleration lifted.
    void touchThatStoppedLifted();
    // What the safe area adds to contentInset now.
    EdgeInsets safeAreaAdjustment() const;
    void updateAdjustedContentInset();
    // Shows the indicators where the offset puts them, or only moves them.
    void showIndicators();
    void layoutIndicators();
    // Fades the indicators out after a short delay.
    void fadeIndicators();

    Size contentSize_;
    EdgeInsets contentInset_;
    ContentInsetAdjustmentBehavior insetAdjustment_ = ContentInsetAdjustmentBehavior::automatic;
    // The safe area's share of the adjusted inset as of the last layout pass.
    EdgeInsets appliedAdjustment_;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool scrollEnabled_ = true;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    double decelerationRate_ = deceleration_rate::normal;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool animatingScroll_ = false;
    // A finger stopped the deceleration and has not dragged since.
    bool stoppedByTouch_ = false;
    Point dragStartOffset_;
    double lastMoveTime_ = 0;
    double dragBeganTime_ = 0;
    // Bumped whenever a glide starts or is stopped, so that a stale glide's steps do nothing.
    unsigned long glideGeneration_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<GestureRecognizer> stopOnTouch_;
    // Vertical, horizontal.
    std::shared_ptr<View> indicators_[2];
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace platform::ui
