#pragma once
// Keyframe animation of one node property ("position", "orientation" or "scale"), the
// timing record shared by animations and the settings callers apply, and the player that
// runs an animation on a node.
//
// Timing model (one pass lasts `duration` seconds):
//   start   = scene time 0 when usesSceneTimeBase, else the time of the first evaluation
//   local   = (time - (start + beginTime)) * speed + timeOffset
//   a cycle is one pass, or a pass there and back when autoreverses;
//   the animation is active for repeatDuration when that is > 0, else for
//   repeatCount cycles (0 counts as 1; infinity loops for ever).
// Before and after the active span the fill mode decides whether the first or last value
// holds. Within a pass the timing function maps linear progress to keyframe progress.
// Fade-in and fade-out blend from the node's own value to the animated one.

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/scene/math.h"

namespace platform::scene {

enum class FillMode { removed, forwards, backwards, both };
enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut, systemDefault };

// Maps linear progress 0...1 through the timing function's curve.
float applyTimingFunction(TimingFunction function, float progress);

struct AnimationTiming {
    double beginTime = 0;
    double timeOffset = 0;
    float repeatCount = 0;
    double repeatDuration = 0;
    double duration = 0;
    float speed = 1;
    bool autoreverses = false;
    FillMode fillMode = FillMode::removed;
    bool removedOnCompletion = true;
    TimingFunction timingFunction = TimingFunction::linear;
    bool usesSceneTimeBase = false;
    double fadeInDuration = 0;
    double fadeOutDuration = 0;
};

class KeyframeAnimation;

// Told when an animation it is attached to starts and stops. Held weakly.
class AnimationDelegate {
  public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(const KeyframeAnimation& animation) = 0;
    virtual void animationDidStop(const KeyframeAnimation& animation, bool finished) = 0;
};

// A call wanted when playback passes a point of a pass (keyTime 0...1). Kept with the
// animation for callers that read it back; playback does not call it.
struct AnimationEvent {
    float keyTime = 0;
    std::function<void()> handler;
};

// What callers apply to the animations they add. The defaults loop the animation from the
// first evaluation and hold the last value.
struct AnimationSettings : AnimationTiming {
    std::weak_ptr<AnimationDelegate> delegate;
    std::vector<AnimationEvent> animationEvents;

    static AnimationSettings defaults();
};

// Values of a track: positions and scales as 3-vectors, orientations as quaternions
// stored (x, y, z, w). An empty variant means the track has no value list.
using KeyframeValues = std::variant<std::monostate, std::vector<Vec3>, std::vector<Vec4>>;

class KeyframeAnimation {
  public:
    KeyframeAnimation() = default;
    KeyframeAnimation(std::string keyPath, std::vector<float> keyTimes, KeyframeValues values,
                      double duration);

    std::string keyPath;
    // Fractions 0...1 of a pass, ascending, one per value; when the counts differ the values
    // are spread evenly.
    std::vector<float> keyTimes;
    KeyframeValues values;
    AnimationTiming timing;
    std::weak_ptr<AnimationDelegate> delegate;
    std::vector<AnimationEvent> animationEvents;

    // Number of values (0 without a value list).
    size_t keyframeCount() const;
    bool hasValues() const { return keyframeCount() > 0; }
    // The values read as 3-vectors / 4-vectors; empty when they are the other kind.
    std::vector<Vec3> vec3Values() const;
    std::vector<Vec4> vec4Values() const;

    // The value at `progress` (0...1 of a pass): linear for vectors, spherical for
    // orientations. None without values.
    std::optional<Vec3> sampleVector(float progress) const;
    std::optional<Quat> sampleOrientation(float progress) const;
};

using KeyframeAnimationPtr = std::shared_ptr<KeyframeAnimation>;

// Runs one animation on the node it was added to.
class AnimationPlayer {
  public:
    explicit AnimationPlayer(KeyframeAnimationPtr animation) : animation_(std::move(animation)) {}

    const KeyframeAnimationPtr& animation() const { return animation_; }

    struct Sample {
        bool active = false;    // false: the node keeps its own value
        bool finished = false;  // the active span is over
        float progress = 0;     // 0...1 of a pass, after the timing function
        float weight = 1;       // blend from the node's value (0) to the animated one (1)
    };
    // Where the animation stands at scene time `time`. The first call fixes the start.
    Sample sampleAt(double time);
    // Forgets the start so that the next evaluation starts the animation again.
    void restart() { startTime_.reset(); }

  private:
    KeyframeAnimationPtr animation_;
    std::optional<double> startTime_;
    bool started_ = false;
    bool stopped_ = false;
};

using AnimationPlayerPtr = std::shared_ptr<AnimationPlayer>;

}  // namespace platform::scene
