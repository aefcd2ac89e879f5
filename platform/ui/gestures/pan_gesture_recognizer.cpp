/*
 * Measures a pan in window points. start_ is where tracking began, samples_ holds recent location
 * and time pairs, and offset_ shifts the reported translation so setTranslation can re-base it.
 * Conversion into a view's coordinates happens only when a value is read.
 */
#include "platform/ui/gestures/pan_gesture_recognizer.h"

#include <cmath>

#include "platform/ui/gestures/window_coordinates.h"

namespace platform::ui {

namespace {
// Velocity is measured over the moves of the last 50 ms.
constexpr double kVelocityWindow = 0.05;
}  // namespace

Point PanGestureRecognizer::translationIn(const View* view) const {
    if (samples_.empty()) return windowVectorToView(view, offset_);
    return windowVectorToView(view, samples_.back().location - start_ + offset_);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // Work in window points: find the window vector that reads as `translation` in `view`.
    Point unit = windowVectorToView(view, {1, 0});
    Point unitY = windowVectorToView(view, {0, 1});
    // det belongs to the 2×2 map from window vectors to view vectors, built from the images of the
    // two unit vectors. For a view scaled by 2, det is 4 and a view translation of (10,0) becomes
    // (5,0) in window points. A singular map takes the translation as window points.
    double det = unit.x * unitY.y - unitY.x * unit.y;
    Point window = translation;
    if (std::abs(det) > 1e-12) {
        window = {(translation.x * unitY.y - translation.y * unitY.x) / det,
                  (unit.x * translation.y - unit.y * translation.x) / det};
    }
    Point current = samples_.empty() ? Point{} : samples_.back().location - start_;
    // This makes translationIn return exactly `translation` at the current sample, since current
    // plus offset_ equals window.
    offset_ = window - current;
}

Point PanGestureRecognizer::velocityIn(const View* view) const {
    if (samples_.size() < 2) return {};
    const Sample& last = samples_.back();
    const Sample* first = &samples_.front();
    for (const Sample& sample : samples_) {
        // The earliest sample within 50 ms of the last starts the measurement. With samples at 0,
        // 0.1 and 0.12 s, the 0.1 sample is used and dt is 0.02. If only the last qualifies, the
        // one before it is used.
        if (last.time - sample.time <= kVelocityWindow) {
            first = &sample;
            break;
        }
    }
    if (first == &last) first = &samples_[samples_.size() - 2];
    double dt = last.time - first->time;
    if (dt <= 0) return {};
    Point perSecond = (last.location - first->location) * (1.0 / dt);
    return windowVectorToView(view, perSecond);
}

void PanGestureRecognizer::addSample(const Touch& touch) {
    samples_.push_back({touch.location(nullptr), touch.timestamp()});
    // Samples more than 200 ms older than the newest are dropped, but the last two always stay.
    while (samples_.size() > 2 &&
           samples_.back().time - samples_.front().time > 4 * kVelocityWindow) {
        samples_.pop_front();
    }
}

void PanGestureRecognizer::touchBegan(const Touch& touch) {
    timestamp_ = touch.timestamp();
    GestureRecognizer::touchBegan(touch);
    // A touch that begins during tracking keeps the first touch's start and samples.
    if (state() != GestureState::possible || tracking_) return;
    tracking_ = true;
    start_ = touch.location(nullptr);
    offset_ = {};
    samples_.clear();
    addSample(touch);
}

void PanGestureRecognizer::touchMoved(const Touch& touch) {
    timestamp_ = touch.timestamp();
    GestureRecognizer::touchMoved(touch);
    if (!tracking_) return;
    addSample(touch);
    if (state() == GestureState::possible) {
        Point moved = touch.location(nullptr) - start_;
        if (std::hypot(moved.x, moved.y) > minimumDistance) setState(GestureState::began);
        return;
    }
    if (state() == GestureState::began || state() == GestureState::changed) {
        setState(GestureState::changed);
    }
}

void PanGestureRecognizer::touchEnded(const Touch& touch) {
    timestamp_ = touch.timestamp();
    GestureRecognizer::touchEnded(touch);
    if (!tracking_) return;
    tracking_ = false;
    if (state() == GestureState::possible) {
        setState(GestureState::failed);
    } else if (state() == GestureState::began || state() == GestureState::changed) {
        // The lift itself is no move: the velocity stays that of the last moves.
        setState(GestureState::ended);
    }
}

void PanGestureRecognizer::touchCancelled(const Touch& touch) {
    timestamp_ = touch.timestamp();
    tracking_ = false;
    GestureRecognizer::touchCancelled(touch);
}

void PanGestureRecognizer::reset() {
    tracking_ = false;
    samples_.clear();
    offset_ = {};
    GestureRecognizer::reset();
}

}  // namespace platform::ui
