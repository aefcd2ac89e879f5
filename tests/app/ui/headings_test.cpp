// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/palette.h"
#include "app/ui/headings.h"
#include "platform/image/image.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/stack_view.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using platform::Color;
using platform::Rect;

// Each row pairs a factory function with the exact spacing, fonts, colours and shadow of the
// heading it makes.
TEST(HeadingViewTest, TheSixLooks) {
    const Color white = Color::white();
    struct Case {
        const char* name;
        std::shared_ptr<HeadingView> (*make)();
        double spacing;
        Font title;
        Color titleColor;
        Font subtitle;
        Color subtitleColor;
        bool shadow;
    };
    // Caption is the only look with a shadow, and its title is smaller than its subtitle. Bubble
    // uses the same font for both labels and dims only the title.
    const Case cases[] = {
        {"medium", &HeadingView::mediumHeading, 12, Font::system(28, FontWeight::bold), white,
         Font::system(17), white, false},
        {"large", &HeadingView::largeHeading, 12, Font::system(34, FontWeight::bold), white,
         Font::system(17), white, false},
        {"compact", &HeadingView::compactHeading, 0, Font::system(15, FontWeight::semibold), white,
         Font::system(13), white, false},
        {"bubble", &HeadingView::bubbleHeading, 0, Font::system(19, FontWeight::semibold),
         white.withAlpha(0.48f), Font::system(19, FontWeight::semibold), white, false},
        {"caption: small text above the large one", &HeadingView::captionHeading, 4,
         Font::system(15), white.withAlpha(0.64f), Font::system(28, FontWeight::bold), white, true},
        {"cell", &HeadingView::cellHeading, 4, Font::system(13, FontWeight::semibold), white,
         Font::system(11, FontWeight::semibold), white.withAlpha(0.8f), false},
    };
    // Every look starts with no title text and leading alignment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto heading = c.make();
        EXPECT_EQ(heading->textStackView()->spacing(), c.spacing);
        EXPECT_EQ(heading->titleLabel()->font(), c.title);
        EXPECT_EQ(heading->titleLabel()->textColor(), c.titleColor);
        EXPECT_EQ(heading->subtitleLabel()->font(), c.subtitle);
        EXPECT_EQ(heading->subtitleLabel()->textColor(), c.subtitleColor);
        // A shadow counts as present when its opacity is above 0, and both labels must agree.
        EXPECT_EQ(heading->titleLabel()->shadow().opacity > 0, c.shadow);
        EXPECT_EQ(heading->subtitleLabel()->shadow().opacity > 0, c.shadow);
        EXPECT_FALSE(heading->titleLabel()->text().has_value());
        EXPECT_EQ(heading->textStackView()->alignment(), StackView::Alignment::leading);
    }
}

TEST(HeadingViewTest, TitleWrapsAsFarAsNeededSubtitleStopsAtTwoLines) {
    korvane::test::UiFixture ui;
    auto heading = HeadingView::largeHeading();
    const std::string words =
        "Dance like nobody is watching, then share it with everybody you know";
    heading->titleLabel()->setText(words);
    heading->subtitleLabel()->setText(words + ", " + words + ", " + words);
    // Autoresizing is turned off so that the constraints below set the frame: the width is fixed
    // at 300 and the height comes from the content.
    heading->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui.root->view()->addSubview(heading);
    LayoutConstraint::activate({
        heading->leadingAnchor().constraintEqualTo(ui.root->view()->leadingAnchor(), 16),
        heading->widthAnchor().constraintEqualToConstant(300),
        heading->topAnchor().constraintEqualTo(ui.root->view()->topAnchor(), 100),
    });
    ui.surface.tick();
    // Line heights are estimated at 1.25 × font size. For the large look, that is 42.5 for the
    // title and 21.25 for the subtitle.
    const double titleLine = heading->titleLabel()->font().size * 1.25;
    const double subtitleLine = heading->subtitleLabel()->font().size * 1.25;
    // Taller than 2.5 title lines means the title took at least three lines without truncating.
    // Shorter than 2.5 subtitle lines means the subtitle stopped at two lines.
    EXPECT_GT(heading->titleLabel()->frame().height(), 2.5 * titleLine);
    EXPECT_FALSE(heading->titleLabel()->isTruncated());
    EXPECT_LT(heading->subtitleLabel()->frame().height(), 2.5 * subtitleLine);
    EXPECT_TRUE(heading->subtitleLabel()->isTruncated());
    // Subtitle 12 points under the title; the heading as tall as both.
    EXPECT_NEAR(heading->subtitleLabel()->frame().minY() - heading->titleLabel()->frame().maxY(),
                12, 0.5);
    // The heading's height ends at the subtitle's bottom, so it adds no padding below it.
    EXPECT_NEAR(heading->frame().height(), heading->subtitleLabel()->frame().maxY(), 0.5);
}

TEST(TitleViewControllerTest, FixedTextsUnderTheSafeArea) {
    korvane::test::UiFixture ui;
    auto header = ViewController::create<TitleViewController>();
    // The header is presented without animation, then the fixture runs briefly so that layout can
    // settle.
    ASSERT_TRUE(ui.root->present(header, false));
    ui.run(0.05);
    EXPECT_EQ(header->view()->backgroundColor(), Palette::black());
    EXPECT_EQ(header->titleLabel()->text(), std::optional<std::string>("Preview"));
    EXPECT_EQ(header->subtitleLabel()->text(),
              std::optional<std::string>("Check song and your photo"));
    // Only the subtitle shrinks to fit, and it shrinks to half its size at most.
    EXPECT_FALSE(header->titleLabel()->adjustsFontSizeToFitWidth());
    EXPECT_TRUE(header->subtitleLabel()->adjustsFontSizeToFitWidth());
    EXPECT_EQ(header->subtitleLabel()->minimumScaleFactor(), 0.5);
    Rect stack = header->textStackView()->frame();
    EXPECT_DOUBLE_EQ(stack.minX(), 16);
    // The stack sits topSpacing below a fixed 47-point offset. Its width of 390 − 32 shows a
    // 16-point margin on each side.
    EXPECT_DOUBLE_EQ(stack.minY(), 47 + TitleViewController::topSpacing);
    EXPECT_DOUBLE_EQ(stack.width(), 390 - 32);
    EXPECT_NEAR(header->subtitleLabel()->frame().minY() - header->titleLabel()->frame().maxY(),
                TitleViewController::textSpacing, 0.5);
}

TEST(GradientViewTest, FadesToBlackAndNeverTakesTouches) {
    korvane::test::UiFixture ui;
    // The window and root view are white, so a pixel's red channel shows how much of the white
    // shows through the fade.
    ui.surface.window().setBackgroundColor(Color::white());
    auto fade = std::make_shared<korvane::GradientView>();
    fade->setFrame({0, 100, 390, 200});
    ui.root->view()->setBackgroundColor(Color::white());
    ui.root->view()->addSubview(fade);
    ui.surface.tick();
    ui.surface.render();
    auto grey = [&](double y) { return ui.surface.pixelAt({195, 100 + y}).red; };
    EXPECT_NEAR(grey(0.2), 1.0, 0.02);          // transparent at the top
    // Black at 0.85 over white leaves 1 − 0.85 = 0.15.
    EXPECT_NEAR(grey(0.53 * 200), 0.15, 0.03);  // black at 0.85 at 53 %
    EXPECT_NEAR(grey(199.6), 0.0, 0.03);        // opaque at the bottom
    // A point inside the fade hits the root view, not the fade.
    EXPECT_EQ(ui.window().hitTest({195, 200}, nullptr).get(), ui.root->view().get());

    // Resized, the gradient follows.
    fade->setFrame({0, 100, 390, 400});
    // At a height of 400, the 53 % point moves to 212, which shows that the gradient follows the
    // new frame.
    ui.surface.tick();
    ui.surface.render();
    EXPECT_NEAR(grey(0.53 * 400), 0.15, 0.03);
}

TEST(DefaultNavigationControllerTest, DarkTranslucentBarWithPrimaryItemsAndLightStatusBar) {
    korvane::test::UiFixture ui;
    auto navigation = ViewController::create<DefaultNavigationController>(
        ViewController::create<ViewController>());
    // The view is loaded before the navigation bar's appearance is read.
    navigation->loadViewIfNeeded();
    const auto& appearance = navigation->navigationBar()->appearance();
    EXPECT_EQ(appearance.barTintColor, Palette::black());
    EXPECT_EQ(appearance.tintColor, Palette::primary());
    EXPECT_EQ(appearance.titleColor, Color::white());
    EXPECT_TRUE(appearance.translucent);
    EXPECT_EQ(navigation->preferredStatusBarStyle(), StatusBarStyle::lightContent);
}
