#pragma once
// Bubbles: rounded panels (corner radius 24) that the progress screen floats over its video.
// - BubbleView: the plain panel;
// - ProcessingBubbleView: on "secondary", a two-line heading ("We generate a video" dimmed over
//   "We’ll make a video in 5 sec") beside a 48-point progress ring with a 6-point stroke and a
//   13-point label; the owner sets progressView()->setProgressRate();
// - SimpleBubbleView: on "secondary", the one-line notice "Don’t close the app" with a pistol
//   emoji after it.
// The heading (or the notice) takes the free width; the content sits 16 from the top, bottom
// and leading edges and 28 (30 for the notice) from the trailing edge. Make them with create()
// (two-phase: set-up runs after construction). They take no touches of their own. Main loop only.

#include <memory>

#include "app/core/config.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class Label;
class StackView;
}  // namespace platform::ui

namespace korvane {

class CircleProgress;
class HeadingView;

class BubbleView : public platform::ui::View {
  public:
    static constexpr double panelCornerRadius = 24;
    explicit BubbleView(platform::Rect frame = {});
};

class ProcessingBubbleView : public BubbleView {
  public:
    static constexpr double trailingInset = 28;
    static constexpr double ringSide = 48;

    static std::shared_ptr<ProcessingBubbleView> create(platform::Rect frame = {});

    const std::shared_ptr<HeadingView>& headingView();
    const std::shared_ptr<CircleProgress>& progressView();
    const std::shared_ptr<platform::ui::StackView>& stackView();

  protected:
    virtual void setupLayout();

  private:
    Config::UI config_ = Config::shared().ui;
    std::shared_ptr<HeadingView> headingView_;
    std::shared_ptr<CircleProgress> progressView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

class SimpleBubbleView : public BubbleView {
  public:
    static constexpr double trailingInset = 30;

    static std::shared_ptr<SimpleBubbleView> create(platform::Rect frame = {});

    const std::shared_ptr<platform::ui::Label>& titleLabel();
    const std::shared_ptr<platform::ui::Label>& emojiLabel();
    const std::shared_ptr<platform::ui::StackView>& stackView();

  protected:
    virtual void setupLayout();

  private:
    Config::UI config_ = Config::shared().ui;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> emojiLabel_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

}  // namespace korvane
