/*
 * Builds the dance catalogue's cells. DanceCell plays a dance's preview clip under a song heading,
 * and DanceAvatarProcessingCell shows the newest-avatar banner with a clear button. DanceCell's
 * configure starts the dance's preview operation and takes the file back on the main thread. It
 * plays the file only if the cell still shows that dance, and reuse puts it back into a black,
 * loading state. The banner cell follows two bool publishers on the main queue and redraws itself
 * from danceAvatarBannerLook on each change.
 */
#include "app/screens/dance_cells.h"

#include "app/core/palette.h"
#include "app/screens/dance_avatar_banner.h"
#include "app/screens/dance_view_model.h"
#include "app/ui/headings.h"
#include "app/ui/video_view_controller.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/text/text_case.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/media/player_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;
using platform::system::localized;

namespace {}  // namespace

// --- DanceCell ---------------------------------------------------------------------------------

DanceCell::DanceCell() {
    // The controller's view becomes the cell's preview area; it is made once here and kept for the
    // cell's life.
    vc_ = ViewController::create<VideoViewController>();
    songHeadingView_ = HeadingView::cellHeading();
    activityIndicator_ =
        std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::medium);
    activityIndicator_->setColor(Color::white());
    activityIndicator_->setHidesWhenStopped(true);
    // The black cover hides the video until a preview plays; the border is a faint white outline
    // over the video.
    blackView_ = std::make_shared<View>();
    blackView_->setBackgroundColor(Palette::black());
    borderView_ = std::make_shared<View>();
    borderView_->setBackgroundColor(Color::clear());
    borderView_->setBorderColor(Color::white().withAlpha(0.16f));
    borderView_->setBorderWidth(1);
    borderView_->setCornerRadius(ui_.cornerRadiusS);
    setupLayout();
}

DanceCell::~DanceCell() = default;

void DanceCell::setupLayout() {
    setBackgroundColor(Color::clear());
    const auto& videoView = vc_->view();
    auto& content = contentView();
    addConstrainedSubviews(content, {videoView, songHeadingView_, activityIndicator_});
    vc_->mainVideoPlayerView()->setVideoGravity(VideoGravity::resizeAspectFill);
    videoView->setCornerRadius(ui_.cornerRadiusS);
    videoView->setClipsToBounds(true);
    // Both are added after the video view is rounded and clipped, so they follow its corners and
    // sit over its existing content.
    addConstrainedSubviews(*videoView, {blackView_, borderView_});
    pinEdgesToSuperview(*blackView_);
    pinEdgesToSuperview(*borderView_);
    // The video takes the cell's width and a height of width × videoPreviewRatio. The heading
    // starts 10 points below it and may end above the content's bottom, leaving any spare height
    // empty.
    LayoutConstraint::activate({
        videoView->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        videoView->topAnchor().constraintEqualTo(content.topAnchor()),
        videoView->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        videoView->heightAnchor().constraintEqualTo(videoView->widthAnchor(), ui_.videoPreviewRatio,
                                                    0),
        songHeadingView_->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        songHeadingView_->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        songHeadingView_->topAnchor().constraintEqualTo(videoView->bottomAnchor(), 10),
        songHeadingView_->bottomAnchor().constraintLessThanOrEqualTo(content.bottomAnchor()),
        activityIndicator_->centerXAnchor().constraintEqualTo(videoView->centerXAnchor()),
        activityIndicator_->centerYAnchor().constraintEqualTo(videoView->centerYAnchor()),
    });
}

void DanceCell::configure(const std::optional<DanceModel>& dance) {
    item_ = dance;
    // No dance is the reuse state: the heading is cleared, playback stops and the spinner runs
    // until a dance arrives.
    if (!dance) {
        blackView_->setHidden(false);
        songHeadingView_->titleLabel()->setText(std::nullopt);
        songHeadingView_->subtitleLabel()->setText(std::nullopt);
        vc_->stopMain();
        // The next dance's clip plays once it is here, never the last one's meanwhile.
        vc_->mainURL.reset();
        activityIndicator_->startAnimating();
        return;
    }
    // The spinner runs until previewArrived accepts a file, so it keeps running when there is no
    // preview operation or the preview fails.
    activityIndicator_->startAnimating();
    const auto& subtitle = songHeadingView_->subtitleLabel();
    // An empty subtitle counts as missing, and its label is hidden rather than shown blank.
    if (dance->subtitleLabel && !dance->subtitleLabel->empty()) {
        subtitle->setText(uppercased(*dance->subtitleLabel));
        subtitle->setHidden(false);
    } else {
        subtitle->setText(std::nullopt);
        subtitle->setHidden(true);
    }
    songHeadingView_->titleLabel()->setText(dance->titleLabel);
    if (!dance->previewOperation) return;
    // The completion holds only a weak pointer, so a running preview does not keep the cell alive.
    // It also holds a copy of the requested dance to compare on arrival.
    std::weak_ptr<DanceCell> weak = std::static_pointer_cast<DanceCell>(shared_from_this());
    const DanceModel requested = *dance;
    dance->previewOperation->start(
        [weak, requested](const platform::Result<std::filesystem::path>& file) {
            if (!file) return;
            auto deliver = platform::bindWeak(weak, &DanceCell::previewArrived, requested, *file);
            // The completion may come on any thread; the UI work runs on the main thread, at once
            // when already there.
            if (platform::dispatch::isMainThread()) {
                deliver();
            } else {
                platform::dispatch::main().async(deliver);
            }
        });
}

void DanceCell::previewArrived(const DanceModel& dance, const std::filesystem::path& file) {
    // Uses DanceModel equality, so a file arriving after the cell was reset drops out as well.
    if (!item_ || !(*item_ == dance)) return;  // reused for another dance meanwhile
    // The file is set before playMain, so playback uses the new clip.
    vc_->mainURL = file;
    blackView_->setHidden(true);
    vc_->playMain();
    activityIndicator_->stopAnimating();
}

void DanceCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    // Reuse always falls back to the empty state, which stops playback and clears mainURL.
    configure(std::nullopt);
}

// --- DanceAvatarProcessingCell -----------------------------------------------------------------

std::shared_ptr<DanceAvatarProcessingCell> DanceAvatarProcessingCell::create() {
    // As with CommandCell, the clear action is bound only once a shared_ptr owns the cell, so
    // construction goes through create.
    auto cell = std::make_shared<DanceAvatarProcessingCell>(Key{});
    cell->clearButton_->addAction(ControlEvent::touchUpInside,
                                  platform::bindWeak(cell, &DanceAvatarProcessingCell::tapClear));
    return cell;
}

DanceAvatarProcessingCell::DanceAvatarProcessingCell(Key) {
    imageConteinerView_ = std::make_shared<View>();
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::center);
    imageView_->setTintColor(Color::white());
    headingView_ = HeadingView::compactHeading();
    clearButton_ = std::make_shared<Button>();
    clearButton_->setImage(namedImage("picClear"), ControlState::normal);
    clearButton_->setTintColor(Color::white().withAlpha(0.64f));
    stackView_ =
        std::make_shared<StackView>(std::vector<ViewPtr>{imageConteinerView_, headingView_});
    stackView_->setAxis(LayoutAxis::horizontal);
    stackView_->setSpacing(12);
    stackView_->setAlignment(StackView::Alignment::center);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    setupLayout();
    // Draws the banner from the current flags before any publisher is followed.
    update();
}

void DanceAvatarProcessingCell::setupLayout() {
    auto& content = contentView();
    // A corner radius of 19 on a 38-point box makes the icon's background a circle.
    imageConteinerView_->setCornerRadius(19);
    imageConteinerView_->setClipsToBounds(true);
    imageConteinerView_->setBackgroundColor(Palette::primary());
    content.setClipsToBounds(true);
    auto background = std::make_shared<View>();
    background->setBackgroundColor(Palette::secondary());
    background->setCornerRadius(ui_.cornerRadiusS);
    setBackgroundView(background);
    addConstrainedSubviews(*imageConteinerView_, {imageView_});
    pinEdgesToSuperview(*imageView_);
    addConstrainedSubviews(content, {stackView_, clearButton_});
    // The stack's top and bottom insets set the cell's height. The clear button stays at least
    // horizontalInsetM right of the stack and is pinned to the trailing edge.
    LayoutConstraint::activate({
        imageConteinerView_->widthAnchor().constraintEqualToConstant(38),
        imageConteinerView_->heightAnchor().constraintEqualToConstant(38),
        stackView_->leadingAnchor().constraintEqualTo(content.leadingAnchor(),
                                                      ui_.horizontalInsetM),
        stackView_->topAnchor().constraintEqualTo(content.topAnchor(), ui_.verticalInsetM),
        stackView_->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -ui_.verticalInsetM),
        clearButton_->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        clearButton_->leadingAnchor().constraintGreaterThanOrEqualTo(stackView_->trailingAnchor(),
                                                                     ui_.horizontalInsetM),
        clearButton_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                         -ui_.horizontalInsetM),
    });
}

void DanceAvatarProcessingCell::follow(platform::reactive::Publisher<bool> isReadyCell,
                                       platform::reactive::Publisher<bool> isFailedCell) {
    // Drops the subscriptions kept from an earlier follow call before adding the new pair.
    cancellable_.clear();
    using platform::reactive::observe;
    auto main = platform::dispatch::mainQueue();
    // Values are observed on the main queue because both handlers change views.
    cancellable_.insert(observe(isReadyCell, main, this, &DanceAvatarProcessingCell::readyChanged));
    cancellable_.insert(
        observe(isFailedCell, main, this, &DanceAvatarProcessingCell::failedChanged));
}

void DanceAvatarProcessingCell::readyChanged(bool ready) {
    isReady_ = ready;
    update();
}

void DanceAvatarProcessingCell::failedChanged(bool failed) {
    isFailed_ = failed;
    update();
}

void DanceAvatarProcessingCell::update() {
    // Failure wins over readiness: with isReady and isFailed both true, the failed title, message
    // and icon are shown.
    const auto look = danceAvatarBannerLook(isReady_, isFailed_);
    imageView_->setImage(namedImage(look.icon));
    headingView_->titleLabel()->setText(localized(look.titleKey));
    headingView_->subtitleLabel()->setText(localized(look.messageKey));
}

void DanceAvatarProcessingCell::tapClear() {
    // A tap with no delegate, or one already released, does nothing.
    if (auto delegate = delegate_.lock()) delegate->didTapClear();
}

}  // namespace korvane
