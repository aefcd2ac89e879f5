#pragma once
// TagView: a capsule tag: a 13-point semibold text with an optional icon before it, padded 3
// points above and below and 8 at the sides, its corners always half its height. A TagModel
// gives text, icon (a named image of the app's resources; none hides the icon and it takes no
// space) and colours (TagStyle). Make it with create() (two-phase: set-up runs after
// construction). Main loop only.
//
//   auto tag = TagView::create(TagModel{"New", std::nullopt, TagStyle::yellow});

#include <memory>
#include <optional>
#include <string>

#include "app/core/config.h"
#include "platform/ui/view/view.h"

namespace platform::ui {
class ImageView;
class Label;
class StackView;
}  // namespace platform::ui

namespace korvane {

// Stored as 0, 1, 2.
enum class TagStyle { primary = 0, yellow = 1, dark = 2 };

struct TagModel {
    std::string text;
    std::optional<std::string> imageName;
    TagStyle style = TagStyle::primary;
};

class TagView : public platform::ui::View {
  public:
    // A tag with no content yet.
    static std::shared_ptr<TagView> create();
    // A tag showing `tag`.
    static std::shared_ptr<TagView> create(const TagModel& tag);

    const std::shared_ptr<platform::ui::Label>& label();
    const std::shared_ptr<platform::ui::ImageView>& imageView();
    const std::shared_ptr<platform::ui::StackView>& stackView();

    virtual void applyStyle(TagStyle style);
    virtual void configure(const TagModel& tag);

  protected:
    virtual void setupLayout();
    void layoutSubviews() override;

  private:
    Config::UI config_ = Config::shared().ui;
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::StackView> stackView_;
};

}  // namespace korvane
