#pragma once
// DottedView: a row of page dots (onboarding). Each dot is an 8-point circle, 12 points apart;
// the dot at `currentIndex` takes `selectedDotColor` (white), the others `notSelectedDotColor`
// (white at 0.48). Setting `dotsCount` rebuilds the row (keeping the highlight on
// `currentIndex`); an index outside the dots highlights none. Takes no touches of its own.
// Main loop only.
//
//   auto dots = std::make_shared<DottedView>();
//   dots->setDotsCount(3);
//   dots->setCurrentIndex(page);

#include <memory>

#include "platform/ui/view/view.h"

namespace platform::ui {
class StackView;
}

namespace korvane {

class DottedView : public platform::ui::View {
  public:
    static constexpr double dotSize = 8;
    static constexpr double dotSpacing = 12;

    explicit DottedView(platform::Rect frame = {});

    platform::Color selectedDotColor() const { return selectedDotColor_; }
    void setSelectedDotColor(platform::Color color);
    platform::Color notSelectedDotColor() const { return notSelectedDotColor_; }
    void setNotSelectedDotColor(platform::Color color);
    int dotsCount() const { return dotsCount_; }
    void setDotsCount(int count);
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index);

    const std::shared_ptr<platform::ui::StackView>& stackView() const { return stackView_; }

  private:
    void setup();
    void setupDots();
    void updateSelectedDot();

    platform::Color selectedDotColor_ = platform::Color::white();
    platform::Color notSelectedDotColor_ = platform::Color::white().withAlpha(0.48f);
    int dotsCount_ = 0;
    int currentIndex_ = 0;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

}  // namespace korvane
