/*
 * Runs property animations as Running entries, each holding a shared Group that counts its live
 * animations. add() first ends any entry for the same view address and key, seal() marks a group
 * as taking no more entries, and tick() steps each entry by its group's start, delay, duration and
 * curve. A group's completion fires once, when its count is zero after sealing; the done flag
 * keeps it from being queued twice. Groups sealed with no animations wait in pendingEmpty_ for the
 * next tick. Completions run only after running_ has been updated, so they may start or remove
 * animations.
 */
#include "platform/ui/animation/animator.h"

#include <algorithm>

#include "platform/ui/animation/clock.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

struct Animator::Group {
    double start = 0;
    double duration = 0;
    double delay = 0;
    TimingCurve curve;
    Completion completion;
    size_t running = 0;
    bool sealed = false;
    // Stays true unless remove() takes out one of the group's animations; the completion reports
    // it.
    bool finished = true;
    bool done = false;
};

struct Animator::Running {
    std::shared_ptr<Group> group;
    std::weak_ptr<View> view;
    // Kept beside the weak pointer so add() and remove() match entries by address even after the
    // view has expired.
    const View* viewPointer = nullptr;
    std::string key;
    std::function<void(double)> step;
};

Animator::Animator(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
Animator::~Animator() = default;

std::shared_ptr<Animator::Group> Animator::makeGroup(double duration, double delay,
                                                     TimingCurve curve, Completion completion) {
    auto group = std::make_shared<Group>();
    // Every animation of the block shares this start: start 10, delay 0.5, duration 0.2 steps from
    // 10.5 to 10.7.
    group->start = clock_->now();
    // A negative duration becomes zero, which tick() treats as reaching the end at once.
    group->duration = std::max(0.0, duration);
    group->delay = std::max(0.0, delay);
    group->curve = curve;
    group->completion = std::move(completion);
    return group;
}

void Animator::add(const std::shared_ptr<Group>& group, const std::shared_ptr<View>& view,
                   std::string key, std::function<void(double)> step) {
    std::vector<std::shared_ptr<Group>> ended;
    // A new animation of the same property takes over from where the old one stands.
    for (auto it = running_.begin(); it != running_.end();) {
        if ((*it)->viewPointer == view.get() && (*it)->key == key) {
            auto old = (*it)->group;
            // The replaced animation is not stepped again, and its group's finished flag stays
            // true.
            it = running_.erase(it);
            --old->running;
            finishGroupIfDone(old, ended);
        } else {
            ++it;
        }
    }
    auto running = std::make_unique<Running>();
    running->group = group;
    running->view = view;
    running->viewPointer = view.get();
    running->key = std::move(key);
    running->step = std::move(step);
    ++group->running;
    running_.push_back(std::move(running));
    // Ended groups' completions run only after the new entry is in place.
    for (auto& g : ended)
        if (g->completion) g->completion(g->finished);
}

void Animator::seal(const std::shared_ptr<Group>& group) {
    group->sealed = true;
    // An empty sealed group has no entry whose end would finish it, so tick() runs its completion.
    if (group->running == 0) pendingEmpty_.push_back(group);
}

void Animator::finishGroupIfDone(const std::shared_ptr<Group>& group,
                                 std::vector<std::shared_ptr<Group>>& ended) {
    if (group->running == 0 && group->sealed && !group->done) {
        group->done = true;
        ended.push_back(group);
    }
}

void Animator::remove(const View* view, const std::string* key) {
    std::vector<std::shared_ptr<Group>> ended;
    std::vector<std::unique_ptr<Running>> removed;
    for (auto it = running_.begin(); it != running_.end();) {
        // A null key matches every key of the view.
        if ((*it)->viewPointer == view && (!key || (*it)->key == *key)) {
            // Entries leave running_ before any step runs, so steps see the list without them.
            removed.push_back(std::move(*it));
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& r : removed) {
        // The property jumps to its end value.
        r->step(1.0);
        // One removal marks the whole group unfinished, even if its other animations later end
        // normally.
        r->group->finished = false;
        --r->group->running;
        finishGroupIfDone(r->group, ended);
    }
    for (auto& g : ended)
        if (g->completion) g->completion(false);
}

bool Animator::tick() {
    double now = clock_->now();
    bool any = !running_.empty();
    // Groups sealed empty end on this tick; marking them done keeps finishGroupIfDone from adding
    // them again.
    std::vector<std::shared_ptr<Group>> ended = std::move(pendingEmpty_);
    // A moved-from vector is valid but unspecified, so it is emptied explicitly.
    pendingEmpty_.clear();
    for (auto& g : ended) g->done = true;
    // Steps may start or end animations (a completion's new block): work on a snapshot.
    std::vector<Running*> snapshot;
    for (auto& r : running_) snapshot.push_back(r.get());
    std::vector<Running*> finishedNow;
    for (Running* r : snapshot) {
        const Group& g = *r->group;
        double begin = g.start + g.delay;
        // Before its begin time an animation is not stepped at all.
        if (now < begin) continue;
        // Begin 10.5, duration 0.2, now 10.6 gives t = 0.5, eased by the curve; zero duration
        // gives 1 at once.
        double t = g.duration > 0 ? (now - begin) / g.duration : 1.0;
        // Clock steps in decimal seconds do not add up exactly in binary.
        if (t >= 1.0 - 1e-9) {
            // Exactly 1.0 rather than the curve's value, so the property lands on its end value.
            r->step(1.0);
            finishedNow.push_back(r);
        } else {
            r->step(g.curve.progress(t));
        }
    }
    for (Running* r : finishedNow) {
        auto it = std::find_if(running_.begin(), running_.end(),
                               [&](const auto& p) { return p.get() == r; });
        // Entries already erased while stepping are skipped.
        if (it == running_.end()) continue;
        auto group = (*it)->group;
        running_.erase(it);
        --group->running;
        finishGroupIfDone(group, ended);
    }
    for (auto& g : ended)
        if (g->completion) g->completion(g->finished);
    // True when entries existed at the start or a group ended, so the caller knows the frame
    // changed.
    return any || !ended.empty();
}

bool Animator::isAnimating() const {
    // Empty sealed groups count too, since their completion still needs a tick.
    return !running_.empty() || !pendingEmpty_.empty();
}

size_t Animator::animationCount() const {
    return running_.size();
}

}  // namespace platform::ui
