/*
 * Builds a one-page screen that hands its address to an injected opener and reports the outcome in
 * a status line. viewDidLoad makes a full-size page view; only when an address is set does it ask
 * the opener to open it, record whether the opener accepted, and show a status label and a
 * copyable address label in a centred stack. openerEnded, bound weakly to the controller, later
 * rewrites the status line with success or the opener's error message.
 */
#include "app/ui/web_view_controller.h"

#include "app/core/palette.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/system/address_opener.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;

WebViewController::WebViewController(std::shared_ptr<platform::system::AddressOpener> opener,
                                     std::shared_ptr<Pasteboard> pasteboard)
    : opener_(std::move(opener)), pasteboard_(std::move(pasteboard)) {}

WebViewController::~WebViewController() = default;

void WebViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const ViewPtr& root = view();
    root->setBackgroundColor(Palette::black());

    // The page fills the root view.
    page_ = std::make_shared<View>();
    page_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(page_);
    pinEdgesToSuperview(*page_);
    // Without an address the labels are never made, so they stay null, and openerEnded then finds
    // no status line to rewrite.
    if (!url_) return;

    // opened_ is false both when no opener was given and when open reports failure. It picks the
    // first status text and the colour of the address.
    opened_ = opener_ &&
              opener_->open(*url_, platform::bindWeak(this, &WebViewController::openerEnded)).ok();

    statusLabel_ = std::make_shared<Label>();
    statusLabel_->setFont(Font::system(15, FontWeight::semibold));
    statusLabel_->setTextColor(Color::white().withAlpha(0.64f));
    statusLabel_->setTextAlignment(TextAlignment::center);
    statusLabel_->setNumberOfLines(0);
    statusLabel_->setText(opened_ ? "Opening in your browser…" : "This address cannot be opened");

    addressLabel_ = std::make_shared<CopyableLabel>(pasteboard_);
    addressLabel_->setFont(Font::system(17));
    addressLabel_->setTextColor(opened_ ? Palette::blue() : Color::white());
    addressLabel_->setTextAlignment(TextAlignment::center);
    addressLabel_->setNumberOfLines(0);
    addressLabel_->setText(*url_);

    auto stack = std::make_shared<StackView>(std::vector<ViewPtr>{statusLabel_, addressLabel_});
    stack->setAxis(LayoutAxis::vertical);
    stack->setSpacing(8);
    stack->setAlignment(StackView::Alignment::fill);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    page_->addSubview(stack);
    // Gives 24 points of margin on each side (negative for trailing, for the same edge-relative
    // reason) and centres the stack vertically; its height comes from the labels.
    LayoutConstraint::activate({
        stack->leadingAnchor().constraintEqualTo(page_->leadingAnchor(), 24),
        stack->trailingAnchor().constraintEqualTo(page_->trailingAnchor(), -24),
        stack->centerYAnchor().constraintEqualTo(page_->centerYAnchor()),
    });
}

void WebViewController::openerEnded(const platform::Result<void>& ended) {
    platform::dispatch::assertMainThread();
    if (!statusLabel_) return;
    // A successful result gives the fixed text; a failure appends the error's message in
    // parentheses.
    statusLabel_->setText(ended
                              ? std::string("Opened in your browser")
                              : "Your browser could not be opened (" + ended.error().message + ")");
}

}  // namespace korvane
