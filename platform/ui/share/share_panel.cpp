/*
 * Runs the share panel: a dimmed backdrop filling the container and a bottom card holding the
 * file's name, one button per offered activity and a Cancel button. create() binds the backdrop's
 * tap once a shared pointer owns the panel, then rebuild() fills the card; rebuild runs again
 * whenever the exclusion list changes. Buttons call perform(), which dispatches on the activity id
 * to the owner's services, and each handled activity ends in finish(). finish() marks the panel
 * finished, calls the completion and slides the card away before the panel leaves its superview.
 * While a video save is pending, busy_ holds off other choices and cancels.
 */
#include "platform/ui/share/share_panel.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/base/bind_weak.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/pasteboard.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"

namespace platform::ui {

namespace {
constexpr double kMargin = 16;
constexpr double kRowHeight = 52;
constexpr double kRowSpacing = 8;
constexpr double kTitleHeight = 22;
constexpr double kSlideDuration = 0.3;

// The fixed order of all activities, built once; activities() filters it, so the offered order
// always follows this list.
const std::vector<ShareActivity>& allActivities() {
    static const std::vector<ShareActivity> activities{
        {share_activity::saveToVideos, "Save to Videos"},
        {share_activity::copyFilePath, "Copy file path"},
        {share_activity::openFolder, "Open folder"},
    };
    return activities;
}

std::shared_ptr<Button> rowButton(const std::string& title, Color background) {
    auto button = std::make_shared<Button>();
    button->setTitle(title, ControlState::normal);
    button->setTitleColor(Color::white(), ControlState::normal);
    button->setBackgroundColor(background);
    button->setCornerRadius(12);
    button->titleLabel()->setFont(Font::system(17, FontWeight::semibold));
    return button;
}
}  // namespace

std::shared_ptr<SharePanel> SharePanel::create(std::filesystem::path file, ShareServices services) {
    auto panel = std::make_shared<SharePanel>(Key{}, std::move(file), std::move(services));
    // The tap binds weakly to the panel, which needs the shared pointer that create() now holds
    // rather than the constructor.
    panel->dim_->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>(bindWeak(panel, &SharePanel::dimTapped)));
    panel->rebuild();
    return panel;
}

SharePanel::SharePanel(Key, std::filesystem::path file, ShareServices services)
    : file_(std::move(file)), services_(std::move(services)) {
    dim_ = std::make_shared<View>();
    dim_->setBackgroundColor(Color::black().withAlpha(0.4f));
    addSubview(dim_);
    card_ = std::make_shared<View>();
    card_->setBackgroundColor(Color::fromRGBA8(28, 28, 30));
    card_->setCornerRadius(16, RectCorner::topLeft | RectCorner::topRight);
    addSubview(card_);
}

SharePanel::~SharePanel() = default;

void SharePanel::setExcludedActivities(std::vector<std::string> ids) {
    excluded_ = std::move(ids);
    rebuild();
}

std::vector<ShareActivity> SharePanel::activities() const {
    std::vector<ShareActivity> offered;
    for (const ShareActivity& a : allActivities())
        if (std::find(excluded_.begin(), excluded_.end(), a.id) == excluded_.end())
            offered.push_back(a);
    return offered;
}

void SharePanel::rebuild() {
    // Every old button and every card subview, title included, goes before the new ones are added,
    // so repeated rebuilds never duplicate rows.
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    while (!card_->subviews().empty()) card_->subviews().back()->removeFromSuperview();
    auto title = std::make_shared<Label>();
    title->setText(file_.filename().string());
    title->setFont(Font::system(15, FontWeight::medium));
    title->setTextColor(Color::white().withAlpha(0.7f));
    title->setAccessibilityIdentifier("share.file");
    // The title is the card's first subview; layoutSubviews finds it as subviews().front().
    card_->addSubview(title);
    for (const ShareActivity& a : activities()) {
        auto button = rowButton(a.title, Color::fromRGBA8(58, 58, 60));
        button->setAccessibilityIdentifier(a.id);
        // Each button carries its own id; perform() checks that id against the current offered
        // list again.
        button->addAction(ControlEvent::touchUpInside, bindWeak(this, &SharePanel::perform, a.id));
        card_->addSubview(button);
        buttons_.push_back(button);
    }
    auto cancelButton = rowButton("Cancel", Color::fromRGBA8(44, 44, 46));
    cancelButton->setAccessibilityIdentifier("cancel");
    cancelButton->addAction(ControlEvent::touchUpInside, bindWeak(this, &SharePanel::cancel));
    card_->addSubview(cancelButton);
    buttons_.push_back(cancelButton);
    setNeedsLayout();
}

void SharePanel::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    dim_->setFrame(b);
    // Cancel counts as a row, so three offered activities give four rows: 16 + 22 + 8 + 4 × 60 +
    // 16 = 302 points plus the bottom safe-area inset.
    double rows = static_cast<double>(buttons_.size());
    double height = kMargin + kTitleHeight + kRowSpacing + rows * (kRowHeight + kRowSpacing) +
                    kMargin + safeAreaInsets().bottom;
    card_->setFrame({0, b.height() - height, b.width(), height});
    double y = kMargin;
    // Guards front() on an empty card; after rebuild the first subview is the title.
    if (!card_->subviews().empty())
        card_->subviews().front()->setFrame({kMargin, y, b.width() - 2 * kMargin, kTitleHeight});
    y += kTitleHeight + kRowSpacing;
    for (auto& button : buttons_) {
        button->setFrame({kMargin, y, b.width() - 2 * kMargin, kRowHeight});
        y += kRowHeight + kRowSpacing;
    }
}

void SharePanel::present(View& container) {
    setFrame(container.bounds());
    container.addSubview(sharedView());
    // Lays out first so the card's height is known before the panel offsets it by that height.
    layoutIfNeeded();
    double h = card_->frame().height();
    // Puts the card one card-height below its resting place and the backdrop clear at once, so the
    // animation below slides the card up and fades the backdrop in.
    performWithoutAnimation([&] {
        card_->setTransform(AffineTransform::translation(0, h));
        dim_->setAlpha(0);
    });
    animate({.duration = kSlideDuration, .curve = TimingCurve::easeOut()}, [&] {
        card_->setTransform(AffineTransform::identity());
        dim_->setAlpha(1);
    });
}

void SharePanel::perform(const std::string& id) {
    dispatch::assertMainThread();
    // Choices are ignored once the panel has finished and while a video save is pending.
    if (finished_ || busy_) return;
    auto offered = activities();
    if (std::none_of(offered.begin(), offered.end(), [&](const auto& a) { return a.id == id; }))
        return;
    if (id == share_activity::saveToVideos) {
        if (!services_.saveVideo) {
            spdlog::warn("share: no video saver; \"Save to Videos\" did nothing");
            finish(id, false);
            return;
        }
        // Stays set until videoSaved runs, which also keeps cancel() from finishing the panel
        // mid-save.
        busy_ = true;
        services_.saveVideo(file_, bindWeak(this, &SharePanel::videoSaved, id));
        return;
    }
    if (id == share_activity::copyFilePath) {
        if (services_.pasteboard) services_.pasteboard->setString(file_.string());
        // Completion reports only whether a pasteboard was given.
        finish(id, services_.pasteboard != nullptr);
        return;
    }
    if (id == share_activity::openFolder) {
        if (!services_.openFolder) {
            spdlog::warn("share: no folder opener; \"Open folder\" did nothing");
            finish(id, false);
            return;
        }
        Status opened = services_.openFolder(file_.parent_path());
        if (!opened) spdlog::warn("share: opening the folder failed: {}", opened.error().message);
        // A failed open still finishes the panel, with completed = false.
        finish(id, static_cast<bool>(opened));
    }
}

void SharePanel::videoSaved(const std::string& id, const Status& saved) {
    // Clears busy_ before finishing, then reports the saver's result.
    busy_ = false;
    if (!saved) spdlog::warn("share: saving the video failed: {}", saved.error().message);
    finish(id, static_cast<bool>(saved));
}

void SharePanel::dimTapped(GestureRecognizer& tap) {
    // Only a recognised tap (state ended) cancels; other states are ignored.
    if (tap.state() == GestureState::ended) cancel();
}

void SharePanel::cancel() {
    if (finished_ || busy_) return;
    finish(std::nullopt, false);
}

void SharePanel::finish(std::optional<std::string> activity, bool completed) {
    finished_ = true;
    // The completion is moved out and cleared, so the panel keeps no handler after it has run.
    auto completion = std::move(completion_);
    completion_ = {};
    double h = card_->frame().height();
    animate(
        {.duration = kSlideDuration, .curve = TimingCurve::easeIn()},
        [&] {
            card_->setTransform(AffineTransform::translation(0, h));
            dim_->setAlpha(0);
        },
        bindWeak(this, &SharePanel::removeFromSuperview));
    if (completion) completion(std::move(activity), completed);
}

}  // namespace platform::ui
