#pragma once
// Animator: runs the property animations of one window on its display tick. Each animation
// has a start time (the block's time plus its delay), a duration and a curve, and steps a
// property of a view; animations of one block form a group whose completion runs once, when
// the last of them ends (finished = true) or is removed (finished = false). Completions run
// after the tick's steps, in the order their groups ended. Main loop only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/animation/timing_curve.h"

namespace platform::ui {

class Clock;
class View;

class Animator {
  public:
    struct Group;
    using Completion = std::function<void(bool finished)>;

    explicit Animator(std::shared_ptr<Clock> clock);
    ~Animator();

    // A group for the animations of one block.
    std::shared_ptr<Group> makeGroup(double duration, double delay, TimingCurve curve,
                                     Completion completion);
    // Adds an animation of `key` on `view`; it replaces a running animation of the same key
    // on the same view (whose group counts it as finished). `step` gets eased progress.
    void add(const std::shared_ptr<Group>& group, const std::shared_ptr<View>& view,
             std::string key, std::function<void(double)> step);
    // Ends the group: when it holds no animation its completion runs at the next tick.
    void seal(const std::shared_ptr<Group>& group);
    // Removes the animations of `view` (of `key` only, when given): they jump to their end
    // and their groups hear finished = false.
    void remove(const View* view, const std::string* key = nullptr);

    // Steps every animation to the clock's time. Answers whether any ran.
    bool tick();
    bool isAnimating() const;
    size_t animationCount() const;

  private:
    struct Running;
    void finishGroupIfDone(const std::shared_ptr<Group>& group,
                           std::vector<std::shared_ptr<Group>>& ended);

    std::shared_ptr<Clock> clock_;
    std::vector<std::unique_ptr<Running>> running_;
    std::vector<std::shared_ptr<Group>> pendingEmpty_;
};

}  // namespace platform::ui
