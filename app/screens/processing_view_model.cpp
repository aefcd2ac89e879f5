/*
 * Implements the model behind the processing screen. make() builds it on the main thread and fills
 * any empty production service with the production's own start() or cancel(). bind() subscribes
 * once to the production's progress and finish, with both delivered on the main queue, and only
 * then starts the production. A finish becomes one of two things. It is a failure alert whose OK
 * cancels, or a count increment under numberOfRecordedVideoKey followed by a shareView segue.
 * cancelProcessing sets cancelled_, which silences every later progress and finish delivery, and
 * publishes close.
 */
#include "app/screens/processing_view_model.h"

#include "app/core/console_line.h"
#include "app/dance/video_generation_model.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace dispatch = platform::dispatch;

namespace {}  // namespace

std::shared_ptr<ProcessingViewModel> ProcessingViewModel::make(
    std::shared_ptr<VideoGenerationModel> videoGeneration, PeAnalytics::Properties sharingAnalytics,
    Services services) {
    // The constructor is private, so std::make_shared cannot reach it, but new inside a member
    // can. The object is owned by a shared_ptr from the first moment, as enable_shared_from_this
    // needs.
    return std::shared_ptr<ProcessingViewModel>(new ProcessingViewModel(
        std::move(videoGeneration), std::move(sharingAnalytics), std::move(services)));
}

ProcessingViewModel::ProcessingViewModel(std::shared_ptr<VideoGenerationModel> videoGeneration,
                                         PeAnalytics::Properties sharingAnalytics,
                                         Services services)
    : sharingAnalytics_(std::move(sharingAnalytics)),
      videoGeneration_(std::move(videoGeneration)),
      services_(std::move(services)) {
    dispatch::assertMainThread();
    // insert_or_assign replaces any screen_name the caller passed, so the sharing analytics always
    // carry "processing".
    sharingAnalytics_.insert_or_assign(PeAnalytics::PropertyKey::screen_name,
                                       std::string(screenName));
    // After these defaults, bind() and cancelProcessing() can call both services without checking
    // them.
    if (!services_.startProduction)
        services_.startProduction = [](VideoGenerationModel& model) { model.start(); };
    if (!services_.cancelProduction)
        services_.cancelProduction = [](VideoGenerationModel& model) { model.cancel(); };
    // The permission hook is copied as it is, empty or not.
    asker_.requestPermission = services_.requestPermission;
}

ProcessingViewModel::~ProcessingViewModel() {
    printConsoleLine("deinit ProcessingViewModel");
}

void ProcessingViewModel::bind() {
    dispatch::assertMainThread();
    // A second call, or a model without a production, does nothing, so the subscriptions never
    // double up.
    if (bound_ || !videoGeneration_) return;
    bound_ = true;
    using platform::reactive::observe;
    cancellable_.insert(observe(videoGeneration_->currentProgress.publisher(),
                                dispatch::mainQueue(), this,
                                &ProcessingViewModel::progressChanged));
    // The filter passes only true, so the initial false never counts as a finish.
    cancellable_.insert(observe(videoGeneration_->isFinished.publisher().filter(
                                    [](const bool& finished) { return finished; }),
                                dispatch::mainQueue(), this,
                                &ProcessingViewModel::generationFinished));
    // The start comes after both subscriptions, so the first progress and the finish always have a
    // subscriber.
    services_.startProduction(*videoGeneration_);
}

void ProcessingViewModel::progressChanged(double progress) {
    // Progress deliveries still queued after a cancel neither move the ring nor trigger the
    // permission request.
    if (cancelled_) return;
    currentProgress = progress;
    // For example, 0.25 does nothing and 0.31 calls askIfNeeded. Every later update above 0.3
    // calls it again, so the asker alone decides whether to ask.
    if (progress > 0.3) asker_.askIfNeeded();
}

void ProcessingViewModel::generationFinished() {
    if (cancelled_) return;
    // A production that failed made no video: the person is told why and led back.
    if (auto failure = videoGeneration_->error.get()) {
        Alert failed;
        failed.title = platform::system::localized("alertProcessingFailedTitle");
        failed.message = failure->describe();
        failed.style = Alert::Style::alert;
        failed.first = Alert::Action{
            platform::system::localized("alertButtonOk"), Alert::Action::Style::defaultStyle,
            platform::bindWeak(this, &ProcessingViewModel::cancelProcessing)};
        alert = failed;
        return;
    }
    // The count is raised only for a production without an error, e.g. a stored 2 becomes 3. The
    // result of set is ignored.
    auto& defaults = platform::storage::UserDefaults::standard();
    (void)defaults.set(numberOfRecordedVideoKey,
                       defaults.integerValue(numberOfRecordedVideoKey) + int64_t{1});
    segueType = SegueType::shareView;
}

std::optional<std::filesystem::path> ProcessingViewModel::movie() const {
    if (!videoGeneration_) return std::nullopt;
    auto own = videoGeneration_->ownMovie();
    if (!own) return std::nullopt;
    return *own;
}

void ProcessingViewModel::tapClose() {
    dispatch::assertMainThread();
    Alert confirm;
    confirm.title = platform::system::localized("alertCloseProcessingTitle");
    confirm.message = platform::system::localized("alertCloseProcessingSubtitle");
    confirm.style = Alert::Style::actionSheet;
    confirm.first = Alert::Action{platform::system::localized("alertButtonCancelProcessing"),
                                  Alert::Action::Style::defaultStyle,
                                  platform::bindWeak(this, &ProcessingViewModel::cancelProcessing)};
    confirm.second = Alert::Action{platform::system::localized("alertButtonContinueProcessing"),
                                   Alert::Action::Style::defaultStyle, nullptr};
    alert = confirm;
}

void ProcessingViewModel::cancelProcessing() {
    dispatch::assertMainThread();
    // The cancel service runs at most once and never on a finished production. The flag and the
    // close segue are set in every case.
    if (!cancelled_ && videoGeneration_ && !videoGeneration_->isFinished.get()) {
        services_.cancelProduction(*videoGeneration_);
    }
    cancelled_ = true;
    segueType = SegueType::close;
}

}  // namespace korvane
