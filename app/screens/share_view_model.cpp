/*
 * The result screen's model: make() builds it and then subscribes it to its own mute choice, its
 * own visibility and the scene's return to the foreground. The choice and the visibility both end
 * in updateMute, so isVideoMuted is always recomputed from both. save() and shareTapped() only
 * publish a Share request for the screen to carry out, and saveFinished() takes back how the save
 * ended: a stored copy and isSaved, or an alert.
 */
#include "app/screens/share_view_model.h"

#include "app/core/console_line.h"
#include "app/dance/record_settings.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace dispatch = platform::dispatch;
using Key = PeAnalytics::PropertyKey;

std::shared_ptr<ShareViewModel> ShareViewModel::make(PeAnalytics::Properties sharingAnalytics,
                                                     Services services) {
    std::shared_ptr<ShareViewModel> model(
        new ShareViewModel(std::move(sharingAnalytics), std::move(services)));
    // Subscribing here rather than in the constructor means every model handed out by make() is
    // already subscribed.
    model->subscribe();
    return model;
}

ShareViewModel::ShareViewModel(PeAnalytics::Properties sharingAnalytics, Services services)
    : sharingAnalytics_(std::move(sharingAnalytics)), services_(std::move(services)) {
    dispatch::assertMainThread();
    sharingAnalytics_.insert_or_assign(Key::screen_name, std::string(screenName));
    // A movie given in the services wins; otherwise the video settings' output file is used, or an
    // empty path when that has no value.
    selectedItem_.url =
        services_.movie ? *services_.movie : RecordSettings::video().outputURL().valueOr({});
    videoUrl = selectedItem_.url;
}

ShareViewModel::~ShareViewModel() {
    printConsoleLine("deinit ShareViewModel");
}

void ShareViewModel::subscribe() {
    using platform::reactive::observe;
    auto main = dispatch::mainQueue();
    cancellable_.insert(
        observe(userTapToMuteVideo.publisher(), main, this, &ShareViewModel::updateMute));
    cancellable_.insert(
        observe(viewIsAppeared.publisher(), main, this, &ShareViewModel::appearedChanged));
    cancellable_.insert(dispatch::NotificationCenter::defaultCenter().addObserver(
        platform::system::Application::sceneWillEnterForegroundNotification,
        platform::bindWeak(this, &ShareViewModel::enteredForeground), main));
}

void ShareViewModel::appearedChanged(bool shown) {
    // Runs on hiding as well as showing, so leaving the screen mutes the video again; askRate is
    // only ever set to true here, never reset.
    updateMute();
    if (shown) askRate = true;
}

void ShareViewModel::enteredForeground() {
    // The visibility subscription passes this on to appearedChanged, so the video follows the
    // person's choice again after a return from the background.
    viewIsAppeared = true;
}

void ShareViewModel::updateMute() {
    // Example: visible with the choice unmuted (false) gives false; not visible gives true
    // whatever the choice.
    isVideoMuted = viewIsAppeared.get() ? userTapToMuteVideo.get() : true;
}

void ShareViewModel::save() {
    dispatch::assertMainThread();
    // A copy, so shareType stays out of sharingAnalytics_, which shareTapped logs as it stands.
    auto params = sharingAnalytics_;
    params.insert_or_assign(Key::shareType, std::string("default"));
    if (services_.log) services_.log(PeAnalytics::Event::tap_save, params);
    share = Share{selectedItem_.url, params, Share::ActionType::save};
}

void ShareViewModel::shareTapped() {
    dispatch::assertMainThread();
    if (services_.log) services_.log(PeAnalytics::Event::tap_share, sharingAnalytics_);
    share = Share{sharedFile(), sharingAnalytics_, Share::ActionType::share};
}

std::filesystem::path ShareViewModel::sharedFile() const {
    std::error_code error;
    // The error_code overload does not throw; a copy that is gone or unreadable falls back to the
    // movie.
    if (savedCopy_ && std::filesystem::is_regular_file(*savedCopy_, error)) return *savedCopy_;
    return selectedItem_.url;
}

void ShareViewModel::toggleMute() {
    dispatch::assertMainThread();
    isTappedMuteButton = true;
    // The new choice reaches isVideoMuted through the subscription to userTapToMuteVideo.
    const bool muted = !userTapToMuteVideo.get();
    userTapToMuteVideo = muted;
    auto params = sharingAnalytics_;
    params.insert_or_assign(Key::status, muted);
    if (services_.log) services_.log(PeAnalytics::Event::sound_button_clicked, params);
}

void ShareViewModel::saveFinished(bool success, const std::optional<std::string>& reason,
                                  const std::optional<std::filesystem::path>& saved) {
    dispatch::assertMainThread();
    if (success) {
        // A success without a path keeps any copy recorded earlier.
        if (saved) savedCopy_ = saved;
        isSaved = true;
        return;
    }
    // A failure leaves isSaved as it was; an empty reason gives an alert without a message.
    Alert failed;
    failed.title = platform::system::localized("alertSaveFailedTitle");
    failed.message = reason;
    failed.style = Alert::Style::alert;
    failed.first = Alert::Action{platform::system::localized("alertButtonOk"),
                                 Alert::Action::Style::defaultStyle, nullptr};
    alert = failed;
}

}  // namespace korvane
