/*
 * Builds the avatar list's four kinds of tile and connects their controls to delegates. Cells with
 * actions are made through create(), which binds buttons and gestures once a shared_ptr owns the
 * cell. Each tap locks the weakly held delegate and passes it the current item's ids or folder,
 * and does nothing if either is gone. AvatarCell loads thumbnails asynchronously and drops results
 * that arrive for another use or item. ProcessingAvatarCell drives ProcessingAvatarProgress from a
 * 200 ms timer that it owns and drops on reconfigure and reuse.
 */
#include "app/avatars/screens/avatar_cells.h"

#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/filer.h"
#include "app/core/palette.h"
#include "app/ui/circle_progress.h"
#include "app/ui/theme_button.h"
#include "app/ui/vector_animations.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/timer.h"
#include "platform/storage/files.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/draw/gfx/assets.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/gestures/long_press_gesture_recognizer.h"
#include "platform/ui/host/pasteboard.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/media/vector_animation_view.h"

namespace korvane {

using namespace platform::ui;
using platform::Color;
using platform::system::localized;

namespace {

// Title: white, 15 pt semibold. Otherwise: white at 64 % alpha, 13 pt. Both are capped at two
// centered lines, so long localized texts wrap once and are then cut.
std::shared_ptr<Label> tileLabel(bool title) {
    auto label = std::make_shared<Label>();
    label->setTextColor(title ? Color::white() : Color::white().withAlpha(0.64f));
    label->setFont(title ? Font::system(15, FontWeight::semibold) : Font::system(13));
    label->setNumberOfLines(2);
    label->setTextAlignment(TextAlignment::center);
    return label;
}

// A circular medium button with only an image; callers attach its action in create().
std::shared_ptr<ThemeButton> iconButton(const char* image, ButtonBuilder::Theme theme) {
    auto button = ThemeButton::create();
    button->setImage(namedImage(image));
    button->setStyle(ButtonBuilder::Style::medium(ButtonBuilder::Style::CornerType::circle));
    button->setTheme(theme);
    return button;
}

}  // namespace

// --- SelectedAvatarCell ------------------------------------------------------------------------

SelectedAvatarCell::SelectedAvatarCell() {
    // Subclasses style this background view rather than the cell itself, so the rounded clip and
    // the selection border apply to each tile kind.
    const Config::UI ui;
    auto background = std::make_shared<View>();
    background->setCornerRadius(ui.cornerRadiusM);
    background->setClipsToBounds(true);
    setBackgroundView(background);
}

// setSelectedCell only stores the flag; this call must follow it for the border to change. The
// color is set on every call, so the width alone decides whether the border shows.
void SelectedAvatarCell::updateSelection() {
    backgroundView()->setBorderColor(Palette::primary());
    backgroundView()->setBorderWidth(isSelectedCell_ ? 4 : 0);
}

// --- AvatarCell --------------------------------------------------------------------------------

AvatarCell::AvatarCell(Key) {
    // The thumbnail fills the tile inset by horizontalInsetS on every side, cropped by aspect
    // fill. The remove button sits over it at the top-leading corner.
    const Config::UI ui;
    backgroundView()->setBackgroundColor(Palette::gray());
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    removeButton_ = iconButton("picTrash", ButtonBuilder::Theme::dark);
    addConstrainedSubviews(contentView(), {imageView_, removeButton_});
    pinEdgesToSuperview(*imageView_, {ui.horizontalInsetS, ui.horizontalInsetS, ui.horizontalInsetS,
                                      ui.horizontalInsetS});
    LayoutConstraint::activate({
        removeButton_->leadingAnchor().constraintEqualTo(contentView().leadingAnchor(),
                                                         ui.horizontalInsetS),
        removeButton_->topAnchor().constraintEqualTo(contentView().topAnchor(),
                                                     ui.horizontalInsetS),
    });
    // Read when the cell is made; a reused cell keeps its choice.
    hasShareButton_ =
        platform::storage::UserDefaults::standard().boolValue(debugEnableAvatarSharingKey);
    // The share button is created even when the flag is off, so create() can bind its action
    // unconditionally. It is added to the tile and laid out only when the flag is set.
    shareButton_ = iconButton("picShareVideo", ButtonBuilder::Theme::blur);
    if (hasShareButton_) {
        addConstrainedSubviews(contentView(), {shareButton_});
        LayoutConstraint::activate({
            shareButton_->trailingAnchor().constraintEqualTo(contentView().trailingAnchor(),
                                                             -ui.horizontalInsetS),
            shareButton_->bottomAnchor().constraintEqualTo(contentView().bottomAnchor(),
                                                           -ui.horizontalInsetS),
        });
    }
}

std::shared_ptr<AvatarCell> AvatarCell::create() {
    // The buttons are bound here rather than in the constructor, because binding needs the
    // shared_ptr that owns the cell.
    auto cell = std::make_shared<AvatarCell>(Key{});
    cell->removeButton_->addAction(ControlEvent::touchUpInside,
                                   platform::bindWeak(cell, &AvatarCell::tapRemove));
    cell->shareButton_->addAction(ControlEvent::touchUpInside,
                                  platform::bindWeak(cell, &AvatarCell::tapShare));
    return cell;
}

AvatarCell::~AvatarCell() {
    printConsoleLine("deinit AvatarCell");
}

void AvatarCell::configure(std::optional<AvatarModel> item,
                           std::weak_ptr<AvatarCellDelegate> delegate) {
    // The delegate and item are stored before the thumbnail is requested, so thumbnailLoaded
    // compares against the item that is now shown.
    delegate_ = std::move(delegate);
    item_ = std::move(item);
    // Hidden only for presets. An empty item leaves the button visible but inert, because
    // tapRemove needs an item.
    removeButton_->setHidden(item_ && item_->sourceType == AvatarModel::DataSourceType::preset);
    if (!item_) {
        // Clears the previous avatar's image at once; otherwise a reused cell would keep showing
        // it until its own thumbnail arrives.
        imageView_->setImage(std::nullopt);
        return;
    }
    loadThumbnail(*item_);
}

void AvatarCell::loadThumbnail(const AvatarModel& avatar) {
    // The use token is captured at request time so a result that arrives after the cell is reused
    // can be recognized as stale.
    const auto use = currentUse();
    auto operation = avatar.thumbnailOperation;
    operation.start(platform::bindWeak(this, &AvatarCell::thumbnailLoaded, avatar, use));
}

void AvatarCell::thumbnailLoaded(const AvatarModel& avatar, UseToken use,
                                 const platform::Result<platform::image::Image>& image) {
    // A result is dropped if the cell's use has changed, its item is no longer this avatar, or the
    // load failed. A failed load keeps whatever image is already shown.
    if (!isCurrentUse(use) || item_ != avatar || !image) return;
    imageView_->setImage(Image::fromBitmap(*image));
}

void AvatarCell::prepareForReuse() {
    SelectedAvatarCell::prepareForReuse();
    // Clears item, delegate and image through configure, so a reused cell starts with no image and
    // no delegate until configured again.
    configure(std::nullopt, {});
}

void AvatarCell::tapRemove() {
    auto delegate = delegate_.lock();
    // Finished avatars are removed by their identifier together with their analytics parameters;
    // failed ones use a different key.
    if (delegate && item_) delegate->showDeleteAlert(item_->identifier, item_->analyticParams);
}

void AvatarCell::tapShare() {
    auto delegate = delegate_.lock();
    if (!delegate || !item_) return;
    // The share folder is the avatar's identifier under avatarsDirectory(). It is created before
    // sharing so the delegate receives a path that exists when creation succeeds.
    const auto folder = avatarsDirectory() / item_->identifier;
    (void)platform::storage::createFolders(folder);  // a failure shows in the share sheet
    delegate->shareAvatar(folder);
}

// --- AddAvatarCell -----------------------------------------------------------------------------

AddAvatarCell::AddAvatarCell() {
    const Config::UI ui;
    // A fixed tile with no item or delegate: a tinted background with a centered image and title.
    // The stack is pinned 77 points from the top.
    backgroundView()->setBackgroundColor(Palette::primary().withAlpha(0.32f));
    imageView_ = std::make_shared<ImageView>(namedImage("picAddAvatar"));
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextColor(Palette::primary());
    titleLabel_->setFont(Font::system(15, FontWeight::semibold));
    // Zero lines lets the localized title wrap as far as it needs.
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setText(localized("avatarsCellCreateTitle"));
    stackView_ = std::make_shared<StackView>(std::vector<ViewPtr>{imageView_, titleLabel_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    stackView_->setSpacing(4);
    stackView_->setAlignment(StackView::Alignment::center);
    addConstrainedSubviews(contentView(), {stackView_});
    LayoutConstraint::activate({
        stackView_->leadingAnchor().constraintEqualTo(contentView().leadingAnchor(),
                                                      ui.horizontalInsetS),
        stackView_->trailingAnchor().constraintEqualTo(contentView().trailingAnchor(),
                                                       -ui.horizontalInsetS),
        stackView_->topAnchor().constraintEqualTo(contentView().topAnchor(), 77),
    });
}

// --- AvatarFailedCell --------------------------------------------------------------------------

AvatarFailedCell::AvatarFailedCell(Key) : pasteboard_(std::make_shared<SdlPasteboard>()) {
    // Starts with the desktop clipboard; setPasteboard can replace it.
    const Config::UI ui;
    backgroundView()->setBackgroundColor(Palette::gray());
    auto title = tileLabel(true);
    title->setText(localized("avatarsFailedCellTitle"));
    auto subtitle = tileLabel(false);
    subtitle->setText(localized("avatarsFailedCellSubtitle"));
    auto image = std::make_shared<ImageView>(namedImage("picFailedAvatar"));
    image->setContentMode(ContentMode::scaleAspectFit);
    // Title and subtitle stack 2 points apart. That pair sits 12 points below the failure image,
    // centered in the tile.
    auto titles = std::make_shared<StackView>(std::vector<ViewPtr>{title, subtitle});
    titles->setAxis(LayoutAxis::vertical);
    titles->setDistribution(StackView::Distribution::equalSpacing);
    titles->setSpacing(2);
    auto stack = std::make_shared<StackView>(std::vector<ViewPtr>{image, titles});
    stack->setAxis(LayoutAxis::vertical);
    stack->setDistribution(StackView::Distribution::equalSpacing);
    stack->setAlignment(StackView::Alignment::center);
    stack->setSpacing(12);
    removeButton_ = iconButton("picTrash", ButtonBuilder::Theme::dark);
    retakeButton_ = ThemeButton::create();
    retakeButton_->setTitle(localized("avatarsFailedCellRetakeButtonTitle"), ControlState::normal);
    retakeButton_->setImage(namedImage("picRetakePhoto"));
    retakeButton_->setTheme(ButtonBuilder::Theme::secondary);
    retakeButton_->setStyle(ButtonBuilder::Style::small(ButtonBuilder::Style::CornerType::rounded));
    addConstrainedSubviews(contentView(), {stack, retakeButton_, removeButton_});
    // The image is sized to the same diameter as the processing ring, so failed and processing
    // tiles line up.
    image->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& content = contentView();
    LayoutConstraint::activate({
        removeButton_->leadingAnchor().constraintEqualTo(content.leadingAnchor(),
                                                         ui.horizontalInsetS),
        removeButton_->topAnchor().constraintEqualTo(content.topAnchor(), ui.horizontalInsetS),
        image->widthAnchor().constraintEqualToConstant(ui.avatarCellCircleDiammeter),
        image->heightAnchor().constraintEqualToConstant(ui.avatarCellCircleDiammeter),
        stack->leadingAnchor().constraintEqualTo(content.leadingAnchor(), ui.horizontalInsetS),
        stack->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -ui.horizontalInsetS),
        stack->centerYAnchor().constraintEqualTo(content.centerYAnchor()),
        stack->topAnchor().constraintEqualTo(content.topAnchor(), 55),
        retakeButton_->topAnchor().constraintGreaterThanOrEqualTo(stack->bottomAnchor(),
                                                                  ui.bottomInsetS),
        retakeButton_->leadingAnchor().constraintEqualTo(content.leadingAnchor(),
                                                         ui.horizontalInsetS),
        retakeButton_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                          -ui.horizontalInsetS),
        retakeButton_->bottomAnchor().constraintLessThanOrEqualTo(content.bottomAnchor(),
                                                                  ui.bottomInsetS),
        // Between its two bounds the button sits at the tile's foot, clear of the texts.
        retakeButton_->bottomAnchor()
            .constraintEqualTo(content.bottomAnchor(), ui.bottomInsetS)
            ->withPriority(layout_priority::defaultLow),
    });
}

std::shared_ptr<AvatarFailedCell> AvatarFailedCell::create() {
    // Binds the remove and retake buttons and a long press on the content view to the cell. The
    // long press is what triggers copyInfo.
    auto cell = std::make_shared<AvatarFailedCell>(Key{});
    cell->removeButton_->addAction(ControlEvent::touchUpInside,
                                   platform::bindWeak(cell, &AvatarFailedCell::tapRemove));
    cell->retakeButton_->addAction(ControlEvent::touchUpInside,
                                   platform::bindWeak(cell, &AvatarFailedCell::tapRetake));
    cell->contentView().addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>(
        platform::bindWeak(cell, &AvatarFailedCell::copyInfo)));
    return cell;
}

void AvatarFailedCell::setPasteboard(std::shared_ptr<Pasteboard> pasteboard) {
    // Passing null turns copyInfo into a no-op.
    pasteboard_ = std::move(pasteboard);
}

void AvatarFailedCell::tapRemove() {
    auto delegate = delegate_.lock();
    // Failed creations are removed by their store key, with no analytics parameters.
    if (delegate && item_) delegate->showDeleteAlert(item_->coreDataKey, {});
}

void AvatarFailedCell::tapRetake() {
    // Needs no item: retaking does not depend on which failure is shown.
    if (auto delegate = delegate_.lock()) delegate->retake();
}

void AvatarFailedCell::copyInfo() {
    auto delegate = delegate_.lock();
    // Requires a delegate, an item and a pasteboard. The text is placed on the pasteboard before
    // the delegate is told, so the delegate acts after the copy is made.
    if (!delegate || !item_ || !pasteboard_) return;
    pasteboard_->setString("avatar: " + item_->avatarId + ", scan: " + item_->scanId);
    delegate->copyInfo();
}

// --- ProcessingAvatarCell ----------------------------------------------------------------------

ProcessingAvatarCell::ProcessingAvatarCell(ProcessingAvatarProgress::StoreReader reader)
    : progress_(std::move(reader)),
      processingTitle_(localized("avatarsCellProcessingTitle")),
      processingSubtitle_(localized("avatarsCellProcessingSubtitle")),
      downloadingTitle_(localized("avatarsCellDownloadingTitle")),
      downloadingSubtitle_(localized("avatarsCellDownloadingSubtitle")) {
    // The four texts are looked up once in the initializer list, and configure only switches
    // between them.
    const Config::UI ui;
    backgroundView()->setBackgroundColor(Palette::gray());
    circleProgress_ = std::make_shared<CircleProgress>();
    circleProgress_->setLineWidth(6);
    circleProgress_->label()->setFont(Font::system(13, FontWeight::semibold));
    downloadingAnimationView_ = makeDownloadingAnimationView();
    titleLabel_ = tileLabel(true);
    subtitleLabel_ = tileLabel(false);
    titleStackView_ =
        std::make_shared<StackView>(std::vector<ViewPtr>{titleLabel_, subtitleLabel_});
    titleStackView_->setAxis(LayoutAxis::vertical);
    titleStackView_->setDistribution(StackView::Distribution::equalSpacing);
    titleStackView_->setSpacing(2);
    // The stack holds both the animation and the ring; configure hides one of them, so the other
    // takes the same slot under the titles.
    stackView_ = std::make_shared<StackView>(
        std::vector<ViewPtr>{downloadingAnimationView_, circleProgress_, titleStackView_});
    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setDistribution(StackView::Distribution::equalSpacing);
    stackView_->setAlignment(StackView::Alignment::center);
    stackView_->setSpacing(8);
    addConstrainedSubviews(contentView(), {stackView_});
    circleProgress_->setTranslatesAutoresizingMaskIntoConstraints(false);
    downloadingAnimationView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& content = contentView();
    // The ring matches the failed tile's image diameter; the animation is fixed at 48 × 48.
    LayoutConstraint::activate({
        circleProgress_->widthAnchor().constraintEqualToConstant(ui.avatarCellCircleDiammeter),
        circleProgress_->heightAnchor().constraintEqualToConstant(ui.avatarCellCircleDiammeter),
        downloadingAnimationView_->widthAnchor().constraintEqualToConstant(48),
        downloadingAnimationView_->heightAnchor().constraintEqualToConstant(48),
        stackView_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), ui.horizontalInsetS),
        stackView_->trailingAnchor().constraintEqualTo(content.trailingAnchor(),
                                                       -ui.horizontalInsetS),
        stackView_->topAnchor().constraintEqualTo(content.topAnchor(), 55),
        stackView_->bottomAnchor().constraintLessThanOrEqualTo(content.bottomAnchor(),
                                                               ui.bottomInsetS),
    });
}

std::shared_ptr<View> ProcessingAvatarCell::makeDownloadingAnimationView() {
    auto view = makeVectorAnimationView("lottieDownloadingAvatar");
    // Loops so the animation keeps running for as long as the download lasts.
    view->setLoopMode(VectorLoopMode::loop);
    return view;
}

void ProcessingAvatarCell::playDownloadingAnimation(bool play) {
    // The cast assumes the member holds the view made by makeDownloadingAnimationView, which the
    // constructor sets.
    auto animation = std::static_pointer_cast<VectorAnimationView>(downloadingAnimationView_);
    if (play) {
        animation->play();
    } else {
        animation->stop();
    }
}

ProcessingAvatarCell::~ProcessingAvatarCell() {
    printConsoleLine("deinit ProcessingAvatarCell");
}

bool ProcessingAvatarCell::timerRunning() const {
    // False both before any processing configure and after the timer is dropped.
    return timer_ && timer_->isValid();
}

void ProcessingAvatarCell::configure(const std::string& identifier, bool downloading) {
    // The id is set first, so a new avatar's cached date and status are dropped before any tick;
    // the same id keeps them.
    progress_.setId(identifier);
    titleLabel_->setText(downloading ? downloadingTitle_ : processingTitle_);
    subtitleLabel_->setText(downloading ? downloadingSubtitle_ : processingSubtitle_);
    downloadingAnimationView_->setHidden(!downloading);
    circleProgress_->setHidden(downloading);
    // Any timer from an earlier configure is dropped before the mode is chosen, so a downloading
    // tile never receives ticks.
    timer_.reset();
    if (downloading) {
        // The subtitle may have been hidden by an earlier tick with no time text; the downloading
        // text must show.
        subtitleLabel_->setHidden(false);
        playDownloadingAnimation(true);
        return;
    }
    playDownloadingAnimation(false);
    // The timer is the cell's: it ends when the cell goes or is configured again.
    timer_ = platform::dispatch::Timer::repeating(std::chrono::milliseconds(200), [this] {
        updateProgress(std::chrono::system_clock::now());
    });
}

void ProcessingAvatarCell::updateProgress(std::chrono::system_clock::time_point now) {
    // No tick without an id leaves the views unchanged. A tick without progress leaves the ring at
    // its last value.
    auto tick = progress_.tick(now);
    if (!tick) return;
    if (tick->progress) circleProgress_->setProgressRate(*tick->progress);
    // While the tile falls back to the creation date there is no time text, so the processing
    // subtitle is hidden rather than left stale.
    subtitleLabel_->setHidden(!tick->timeText);
    if (tick->timeText) {
        std::string text = localized("avatarsCellProcessingLeftSubtitle");
        // Only the first "%@" is replaced. With time "2:05" and text "%@ left", this shows "2:05
        // left". A translation without the placeholder is shown unchanged.
        if (auto at = text.find("%@"); at != std::string::npos) {
            text.replace(at, 2, *tick->timeText);
        }
        subtitleLabel_->setText(text);
    }
}

void ProcessingAvatarCell::prepareForReuse() {
    SelectedAvatarCell::prepareForReuse();
    // Only the timer stops; the id and cached values stay until the next configure.
    timer_.reset();
}

}  // namespace korvane
