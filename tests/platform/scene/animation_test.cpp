// ctest-label: scene
#include <gtest/gtest.h>

#include <cmath>

#include "platform/scene/node.h"

namespace scene = platform::scene;
using scene::FillMode;
using scene::KeyframeAnimation;
using scene::Vec3;
using scene::Vec4;

namespace {

std::shared_ptr<KeyframeAnimation> slide(double duration = 2.0) {
    // x: 0 at the start, 2 a quarter into the pass, 4 at its end.
    return std::make_shared<KeyframeAnimation>("position", std::vector<float>{0, 0.25f, 1},
                                               std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}},
                                               duration);
}

// The node's presentation x after the animation was added and first evaluated at 100 s.
float xAt(scene::Node& node, double secondsIn) {
    // The first call fixes the animation's start at 100 s, and the second samples secondsIn later;
    // one call alone would only start it.
    node.evaluateAnimations(100.0);
    node.evaluateAnimations(100.0 + secondsIn);
    return node.presentationPosition().x;
}

}  // namespace

TEST(KeyframeAnimation, PositionsAreLinearBetweenKeyTimes) {
    const auto animation = slide();
    // 0.125 is half of the first segment, halfway from 0 to 2 gives 1; 0.625 is halfway between
    // 0.25 and 1, giving 3; -1 and 2 lie outside the pass and take the end keys.
    EXPECT_FLOAT_EQ(animation->sampleVector(0.125f)->x, 1.0f);
    EXPECT_FLOAT_EQ(animation->sampleVector(0.625f)->x, 3.0f);
    EXPECT_FLOAT_EQ(animation->sampleVector(-1)->x, 0.0f);
    EXPECT_FLOAT_EQ(animation->sampleVector(2)->x, 4.0f);
    EXPECT_EQ(animation->keyframeCount(), 3u);
    EXPECT_FALSE(animation->sampleOrientation(0.5f)) << "positions are no orientations";
    // Without key times the values are spread evenly.
    KeyframeAnimation even("scale", {}, std::vector<Vec3>{{1, 1, 1}, {3, 3, 3}, {5, 5, 5}}, 1.0);
    EXPECT_FLOAT_EQ(even.sampleVector(0.75f)->x, 4.0f);
}

TEST(KeyframeAnimation, OrientationsAreSphericalAndTakeTheShortWay) {
    // Interpolating from identity towards the negated quarter turn naively would go the long way
    // round; the midpoint must instead be 45° about y, and abs of the dot accepts either sign of
    // the result.
    const scene::Quat quarter = glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0));
    // The second key is stored in the far hemisphere: the same rotation, negated.
    KeyframeAnimation turn("orientation", {0, 1},
                           std::vector<Vec4>{{0, 0, 0, 1}, -scene::toXYZW(quarter)}, 1.0);
    const scene::Quat half = *turn.sampleOrientation(0.5f);
    EXPECT_NEAR(std::abs(glm::dot(half, glm::angleAxis(glm::radians(45.0f), Vec3(0, 1, 0)))), 1.0f,
                1e-5f);
}

// At 0.25 s into a 2 s pass the fraction is 0.125, so x is 1. At 105 s the pass is long over;
// forwards fill holds the last key, 4, and removedOnCompletion false keeps the animation on the
// node.
TEST(AnimationPlayer, StartsAtItsFirstEvaluationAndHoldsWithForwardsFill) {
    auto node = scene::Node::make();
    auto animation = slide();
    animation->timing.fillMode = FillMode::forwards;
    animation->timing.removedOnCompletion = false;
    node->addAnimation(animation, "slide");
    EXPECT_FLOAT_EQ(xAt(*node, 0.25), 1.0f);
    EXPECT_FLOAT_EQ(node->position().x, 0.0f) << "model values stay";
    node->evaluateAnimations(105.0);
    EXPECT_FLOAT_EQ(node->presentationPosition().x, 4.0f);
    EXPECT_EQ(node->animationKeys().size(), 1u);
}

TEST(AnimationPlayer, TimingSettingsShapeThePlayback) {
    struct Case {
        const char* name;
        std::function<void(scene::AnimationTiming&)> set;
        double secondsIn;
        float x;
    };
    const float easedQuarter =
        scene::applyTimingFunction(scene::TimingFunction::easeInEaseOut, 0.25f);
    // Each case runs slide() (2 s pass) from 100 s. Removed: at 3 s the pass is over, so x falls
    // back to the model's 0. Loops: 2.25 s is 0.25 s into the second pass, x 1. Begins later: 0.5
    // s in, fraction 0.25, x 2. Speed 2: 0.25 s is 0.5 s of animation, x 2. Offset 1 s: fraction
    // 0.5, x = 2 + 2·(0.25/0.75) = 8/3.
    const Case cases[] = {
        {"removed after one pass", [](auto&) {}, 3.0, 0.0f},
        {"loops", [](auto& t) { t.repeatCount = std::numeric_limits<float>::infinity(); }, 2.25,
         1.0f},
        {"begins later", [](auto& t) { t.beginTime = 1.0; }, 1.5, 2.0f},
        {"runs faster", [](auto& t) { t.speed = 2; }, 0.25, 2.0f},
        {"starts with an offset", [](auto& t) { t.timeOffset = 1.0; }, 0.0, 8.0f / 3},
        {"comes back",
         [](auto& t) {
             // Forward in 2 s and back in 2 s; 3.75 s is 0.25 s before the return ends, fraction
             // 0.125, x 1.
             t.autoreverses = true;
             t.fillMode = FillMode::forwards;
             t.removedOnCompletion = false;
         },
         3.75, 1.0f},
        {"stops after its repeat duration",
         [](auto& t) {
             // The repeat duration stops playback at 1 s, fraction 0.5, x 8/3; forwards fill holds
             // that value at 5 s.
             t.repeatDuration = 1.0;
             t.fillMode = FillMode::forwards;
             t.removedOnCompletion = false;
         },
         5.0, 8.0f / 3},
        {"eases", [](auto& t) { t.timingFunction = scene::TimingFunction::easeInEaseOut; }, 0.5,
         easedQuarter * 8},
        {"fades in", [](auto& t) { t.fadeInDuration = 1.0; }, 0.25, 0.25f},
        {"scene time",
         [](auto& t) {
             // The local time is the scene time itself, 100.5 s; looping a 2 s pass leaves 0.5 s,
             // fraction 0.25, x 2. Easing: 0.5 s is fraction 0.25, eased below 0.2, which stays in
             // the first segment where x = 8 × fraction. Fade-in: the 1 from 0.25 s, weighted 0.25
             // against the model's 0, gives 0.25.
             t.usesSceneTimeBase = true;
             t.repeatCount = std::numeric_limits<float>::infinity();
         },
         0.5, 2.0f},
    };
    EXPECT_LT(easedQuarter, 0.2f) << "easing in starts slowly";
    for (const Case& c : cases) {
        auto node = scene::Node::make();
        auto animation = slide();
        // A fresh node and animation for each case, so no timing setting carries over from the
        // case before.
        c.set(animation->timing);
        node->addAnimation(animation, "slide");
        EXPECT_NEAR(xAt(*node, c.secondsIn), c.x, 1e-4f) << c.name;
    }
}

// With default timing the animation is removed once its 2 s pass ends, so at 3 s the node has no
// keys left.
TEST(AnimationPlayer, FinishedAnimationsThatAreRemovedOnCompletionGoAway) {
    auto node = scene::Node::make();
    node->addAnimation(slide(), "slide");
    xAt(*node, 3.0);
    EXPECT_TRUE(node->animationKeys().empty());
}

TEST(AnimationPlayer, DelegateHearsStartAndStop) {
    struct Recorder : scene::AnimationDelegate {
        int started = 0, stopped = 0;
        void animationDidStart(const KeyframeAnimation&) override { ++started; }
        void animationDidStop(const KeyframeAnimation&, bool finished) override {
            stopped += finished ? 1 : 0;
        }
    };
    auto recorder = std::make_shared<Recorder>();
    auto node = scene::Node::make();
    auto animation = slide();
    animation->delegate = recorder;
    node->addAnimation(animation, "slide");
    // The first evaluation at 0 starts the animation, and at 3 s the 2 s pass has finished;
    // stopped counts only stops reported as finished.
    node->evaluateAnimations(0);
    node->evaluateAnimations(1);
    node->evaluateAnimations(3);
    EXPECT_EQ(recorder->started, 1);
    EXPECT_EQ(recorder->stopped, 1);
}

TEST(AnimationSettings, DefaultsLoopAndHold) {
    const auto settings = scene::AnimationSettings::defaults();
    EXPECT_TRUE(std::isinf(settings.repeatCount));
    EXPECT_EQ(settings.fillMode, FillMode::forwards);
    EXPECT_FALSE(settings.removedOnCompletion);
    EXPECT_EQ(settings.speed, 1.0f);
    EXPECT_FALSE(settings.usesSceneTimeBase);
    EXPECT_TRUE(settings.animationEvents.empty());
    EXPECT_TRUE(settings.delegate.expired());
}
