/*
 * Keeps the stack of open animation blocks, lets views record property steps into the innermost
 * animating block, and turns a closed block into one Animator group on the window of the first
 * recorded view that is alive and in a window. performWithoutAnimation pushes a non-animating
 * block so current() is null for the changes inside it.
 */
#include "platform/ui/animation/view_animation.h"

#include <map>
#include <utility>
#include <vector>
#include "platform/dispatch/sequence_checker.h"

#include "platform/ui/animation/animation_transaction.h"
#include "platform/ui/animation/animator.h"
#include "platform/ui/view/view.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

// The open blocks; main loop only.
std::vector<AnimationTransaction>& openBlocks() {
    static std::vector<AnimationTransaction> blocks;
    return blocks;
}

}  // namespace

AnimationTransaction* AnimationTransaction::current() {
    auto& blocks = openBlocks();
    // A non-animating innermost block hides any outer animating ones, so views change at once.
    if (blocks.empty() || !blocks.back().animates) return nullptr;
    return &blocks.back();
}

void AnimationTransaction::record(View& view, std::string key, std::function<void(double)> step) {
    // The view must be owned by a shared_ptr for shared_from_this to succeed.
    auto shared = std::static_pointer_cast<View>(view.shared_from_this());
    // The last change of a property within one block wins.
    for (auto& r : records) {
        if (r.view.lock() == shared && r.key == key) {
            r.step = std::move(step);
            return;
        }
    }
    records.push_back({shared, std::move(key), std::move(step)});
}

AnimationScope::AnimationScope(AnimationParameters parameters, bool animates) {
    AnimationTransaction t;
    t.parameters = parameters;
    t.animates = animates;
    // Pushing can reallocate the vector, so a pointer from current() must not be kept across a
    // nested block.
    openBlocks().push_back(std::move(t));
}

AnimationScope::~AnimationScope() {
    // After close() the block is already popped; otherwise, as when changes throws, it is popped
    // here.
    if (open_) openBlocks().pop_back();
}

AnimationTransaction AnimationScope::close() {
    open_ = false;
    // Inner scopes are destroyed before this one, so back() is this scope's block.
    AnimationTransaction t = std::move(openBlocks().back());
    openBlocks().pop_back();
    return t;
}

void animate(const AnimationParameters& parameters, const std::function<void()>& changes,
             std::function<void(bool)> completion) {
    dispatch::assertMainThread();
    // With zero duration and delay nothing is recorded, no window is found, and the completion
    // runs with true before return.
    bool animates = parameters.duration > 0 || parameters.delay > 0;
    AnimationScope scope(parameters, animates);
    if (changes) changes();
    AnimationTransaction block = scope.close();

    Window* window = nullptr;
    for (const auto& r : block.records) {
        auto view = r.view.lock();
        // The first live view in a window picks the window for the whole block.
        if (view && (window = view->window())) break;
    }
    if (!window) {
        // Nothing on screen to animate: the changes stand as made.
        for (auto& r : block.records) r.step(1.0);
        if (completion) completion(true);
        return;
    }
    Animator& animator = window->animator();
    auto group = animator.makeGroup(parameters.duration, parameters.delay, parameters.curve,
                                    std::move(completion));
    for (auto& r : block.records) {
        auto view = r.view.lock();
        if (!view) continue;
        // Views in another window take their end value at once.
        if (view->window() != window) {
            r.step(1.0);
            continue;
        }
        animator.add(group, view, r.key, std::move(r.step));
    }
    // Sealed after all adds, so a group that got nothing queues its completion for the next tick.
    animator.seal(group);
    // Asks for a display so the animator's tick runs.
    window->setNeedsDisplayOfWindow();
}

void animate(double duration, const std::function<void()>& changes,
             std::function<void(bool)> completion) {
    AnimationParameters parameters;
    parameters.duration = duration;
    // Delay and curve keep the AnimationParameters defaults.
    animate(parameters, changes, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
    AnimationScope scope({}, false);
    // The non-animating block is popped when scope ends.
    if (changes) changes();
}

}  // namespace platform::ui
