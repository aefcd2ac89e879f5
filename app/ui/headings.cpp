/*
 * Builds white-text headers and dark chrome from lazily created parts. Each label and stack getter
 * creates and styles its view on the first call and returns the stored pointer after that. The
 * stack getters pull in the labels, title first and subtitle second. Views are made through
 * create(), which runs layout only after construction. HeadingView::make then restyles a created
 * heading's fonts and spacing for each named look. The controller builds its header in
 * viewDidLoad, and the navigation controller edits its bar appearance there.
 */
#include "app/ui/headings.h"

#include "app/core/palette.h"
#include "app/ui/view_helpers.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

// --- TitleView ---------------------------------------------------------------------------------

std::shared_ptr<TitleView> TitleView::create() {
    auto view = std::make_shared<TitleView>();
    // Layout runs after construction, so a subclass override of the virtual setupLayout is the one
    // called; a call from inside the constructor would reach only this class's version.
    view->setupLayout();
    return view;
}

const std::shared_ptr<Label>& TitleView::titleLabel() {
    // Created on first access; later calls return the same label without restyling it.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::system(22, FontWeight::bold));
        titleLabel_->setTextColor(Color::white());
        titleLabel_->setTextAlignment(TextAlignment::left);
    }
    return titleLabel_;
}

void TitleView::setupLayout() {
    const auto& label = titleLabel();
    addSubview(label);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Because the label is pinned on all four sides, its intrinsic size sets the title view's
    // size.
    LayoutConstraint::activate({
        label->leadingAnchor().constraintEqualTo(leadingAnchor()),
        label->topAnchor().constraintEqualTo(topAnchor()),
        label->bottomAnchor().constraintEqualTo(bottomAnchor()),
        label->trailingAnchor().constraintEqualTo(trailingAnchor()),
    });
}

// --- GradientView ------------------------------------------------------------------------------

GradientView::GradientView() {
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
    const Color black = Palette::black();
    // Colours and locations pair up: transparent at 0, 0.85 alpha at 0.53 of the height, and
    // opaque at 1.
    setGradient({{black.withAlpha(0), black.withAlpha(0.85f), black.withAlpha(1)}, {0, 0.53, 1}});
}

// --- HeadingView -------------------------------------------------------------------------------

std::shared_ptr<HeadingView> HeadingView::create() {
    auto view = std::make_shared<HeadingView>();
    view->setup();
    return view;
}

void HeadingView::setup() {
    setBackgroundColor(std::nullopt);
    const auto& stack = textStackView();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack);
    pinEdgesToSuperview(*stack, {}, true);
}

const std::shared_ptr<StackView>& HeadingView::textStackView() {
    if (!textStackView_) {
        // Calling the label getters here creates both labels if needed and fixes their order, with
        // the title on top.
        textStackView_ =
            std::make_shared<StackView>(std::vector<ViewPtr>{titleLabel(), subtitleLabel()});
        textStackView_->setAxis(LayoutAxis::vertical);
        textStackView_->setSpacing(12);
        textStackView_->setDistribution(StackView::Distribution::equalSpacing);
        textStackView_->setAlignment(StackView::Alignment::leading);
    }
    return textStackView_;
}

const std::shared_ptr<Label>& HeadingView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        // Zero lines lets the title wrap as far as it needs, while the subtitle stops at two
        // lines.
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setTextAlignment(TextAlignment::left);
        titleLabel_->setFont(Font::system(34, FontWeight::bold));
        titleLabel_->setTextColor(Color::white());
    }
    return titleLabel_;
}

const std::shared_ptr<Label>& HeadingView::subtitleLabel() {
    if (!subtitleLabel_) {
        subtitleLabel_ = std::make_shared<Label>();
        subtitleLabel_->setNumberOfLines(2);
        subtitleLabel_->setTextAlignment(TextAlignment::left);
        subtitleLabel_->setFont(Font::system(17));
        subtitleLabel_->setTextColor(Color::white());
    }
    return subtitleLabel_;
}

std::shared_ptr<HeadingView> HeadingView::make(FontWeight titleWeight, double spacing,
                                               double titleSize, double subtitleSize) {
    // Starts from the default 34/17 heading, then overrides the spacing and both fonts. The
    // subtitle gets regular weight. For example, mediumHeading gives a 28-point bold title over a
    // 17-point subtitle, 12 points apart.
    auto view = create();
    view->textStackView()->setSpacing(spacing);
    view->titleLabel()->setFont(Font::system(titleSize, titleWeight));
    view->titleLabel()->setTextColor(Color::white());
    view->subtitleLabel()->setFont(Font::system(subtitleSize));
    view->subtitleLabel()->setTextColor(Color::white());
    return view;
}

std::shared_ptr<HeadingView> HeadingView::mediumHeading() {
    return make(FontWeight::bold, 12, 28, 17);
}

std::shared_ptr<HeadingView> HeadingView::largeHeading() {
    return make(FontWeight::bold, 12, 34, 17);
}

std::shared_ptr<HeadingView> HeadingView::compactHeading() {
    // Zero spacing stacks the two lines directly against each other.
    return make(FontWeight::semibold, 0, 15, 13);
}

std::shared_ptr<HeadingView> HeadingView::bubbleHeading() {
    auto view = make(FontWeight::semibold, 0, 19, 19);
    view->titleLabel()->setTextColor(Color::white().withAlpha(0.48f));
    // make gives the subtitle regular weight; this turns it semibold to match the title, and the
    // title is dimmed to 0.48 alpha.
    view->subtitleLabel()->setFont(Font::system(19, FontWeight::semibold));
    return view;
}

std::shared_ptr<HeadingView> HeadingView::captionHeading() {
    // Here the small text is the title, 15-point regular at 0.64 alpha, over a 28-point subtitle
    // that is then made bold. Both labels get a shadow.
    auto view = make(FontWeight::regular, 4, 15, 28);
    view->titleLabel()->setTextColor(Color::white().withAlpha(0.64f));
    view->subtitleLabel()->setFont(Font::system(28, FontWeight::bold));
    addShadow(*view->titleLabel());
    addShadow(*view->subtitleLabel());
    return view;
}

std::shared_ptr<HeadingView> HeadingView::cellHeading() {
    // Gives a 13-point semibold title over an 11-point subtitle, which is made semibold and set to
    // 0.8 alpha.
    auto view = make(FontWeight::semibold, 4, 13, 11);
    view->subtitleLabel()->setFont(Font::system(11, FontWeight::semibold));
    view->subtitleLabel()->setTextColor(Color::white().withAlpha(0.8f));
    return view;
}

// --- TitleViewController -----------------------------------------------------------------------

const std::shared_ptr<StackView>& TitleViewController::textStackView() {
    if (!textStackView_) {
        // Uses the same lazy pattern as HeadingView, with textSpacing of 8 points between the
        // lines.
        textStackView_ =
            std::make_shared<StackView>(std::vector<ViewPtr>{titleLabel(), subtitleLabel()});
        textStackView_->setAxis(LayoutAxis::vertical);
        textStackView_->setSpacing(textSpacing);
        textStackView_->setAlignment(StackView::Alignment::leading);
        textStackView_->setDistribution(StackView::Distribution::equalSpacing);
    }
    return textStackView_;
}

const std::shared_ptr<Label>& TitleViewController::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::system(28, FontWeight::bold));
        titleLabel_->setTextColor(Color::white());
        titleLabel_->setNumberOfLines(1);
        titleLabel_->setMinimumScaleFactor(0.5);
        titleLabel_->setTextAlignment(TextAlignment::left);
        // The texts are fixed here rather than passed in.
        titleLabel_->setText("Preview");
    }
    return titleLabel_;
}

const std::shared_ptr<Label>& TitleViewController::subtitleLabel() {
    if (!subtitleLabel_) {
        subtitleLabel_ = std::make_shared<Label>();
        subtitleLabel_->setFont(Font::system(15));
        subtitleLabel_->setTextColor(Color::white());
        subtitleLabel_->setNumberOfLines(2);
        subtitleLabel_->setMinimumScaleFactor(0.5);
        subtitleLabel_->setAdjustsFontSizeToFitWidth(true);
        subtitleLabel_->setTextAlignment(TextAlignment::left);
        subtitleLabel_->setText("Check song and your photo");
    }
    return subtitleLabel_;
}

void TitleViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Layout comes after the base class has loaded the view, so view() is the loaded root.
    setupLayout();
}

void TitleViewController::setupLayout() {
    const ViewPtr& root = view();
    root->setBackgroundColor(Palette::black());
    const auto& stack = textStackView();
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stack);
    // Leading and trailing use the same inset, with the trailing one negated so it sits inside the
    // right edge. The top is 12 points below the safe area. With no bottom constraint, the stack's
    // height comes from its labels.
    LayoutConstraint::activate({
        stack->leadingAnchor().constraintEqualTo(root->leadingAnchor(), config_.horizontalInsetL),
        stack->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(), topSpacing),
        stack->trailingAnchor().constraintEqualTo(root->trailingAnchor(),
                                                  -config_.horizontalInsetL),
    });
}

// --- DefaultNavigationController ---------------------------------------------------------------

void DefaultNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    // The appearance is copied, edited and written back, so fields not set here keep the bar's
    // existing values.
    NavigationBarAppearance appearance = navigationBar()->appearance();
    appearance.barTintColor = Palette::black();
    appearance.tintColor = Palette::primary();
    appearance.titleColor = Color::white();
    appearance.translucent = true;
    navigationBar()->setAppearance(appearance);
}

}  // namespace korvane
