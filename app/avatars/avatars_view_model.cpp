/*
 * Drives the avatar list from three publishers: presets, user avatars and unfinished records. Each
 * replaces one member vector, and updateItems() then rebuilds the published list. Thumbnails work
 * as a queue. While the screen is shown, server avatars without a thumbnail file go to
 * nextElementManager_, and each new head is published as a ScreenshotRequest with a timeout.
 * saveThumbnail, thumbnailNotRendered or the timeout advance the queue only while that avatar is
 * still the head. Only make() builds the model, starting the service listeners and subscriptions
 * after construction.
 */
#include "app/avatars/avatars_view_model.h"

#include <algorithm>
#include <atomic>

#include "app/avatars/avatar_available_models.h"
#include "app/avatars/avatar_files.h"
#include "app/avatars/avatar_manager.h"
#include "app/avatars/selected_avatar_model_manager.h"
#include "app/core/console_line.h"
#include "app/dance/virtual_object.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/files.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace fs = std::filesystem;
using Key = PeAnalytics::PropertyKey;

namespace {

std::vector<AvatarItemModel> asAvatarItems(const std::vector<AvatarModel>& models) {
    std::vector<AvatarItemModel> items;
    for (const auto& model : models) items.push_back(AvatarItemModel::avatar(model));
    return items;
}

// The entries of the records that are not finished, in the store's order.
std::vector<AvatarItemModel> unfinishedItems(const AvatarManager::Records& records) {
    std::vector<AvatarItemModel> items;
    for (const auto& record : records) {
        if (auto item = AvatarItemModel::fromCoreData(*record)) items.push_back(*item);
    }
    return items;
}

// This is the default TimeoutScheduler. The posted closure stays queued after cancel, but the
// shared flag turns it into a no-op.
platform::Cancellable mainLoopTimeout(std::chrono::milliseconds delay, std::function<void()> task) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    platform::dispatch::main().asyncAfter(delay, [live, task] {
        if (live->load()) task();
    });
    return platform::Cancellable([live] { live->store(false); });
}

// Writes the picture over the avatar's thumbnail in one step: the old picture stays until the
// new one is complete, and stays when there is no new one.
platform::Status storeThumbnail(const platform::image::Image& image, const AvatarModel& avatar) {
    auto folder = avatarFolder(avatar.identifier);
    if (!folder) return platform::fail("the avatar's folder cannot be made");
    auto png = image.encodePNG();
    if (!png) return platform::fail("the picture gives no PNG data");
    // This is the same path AvatarModel::fromCoreData gives as thumbnailUrl, so once this succeeds
    // handOutThumbnailCandidates no longer lists the avatar.
    return platform::storage::writeAtomically(*folder / kAvatarThumbnailFileName, *png);
}

bool contains(const std::vector<AvatarItemModel>& items, const AvatarItemModel& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

std::shared_ptr<AvatarsViewModel> AvatarsViewModel::make(Screen screen,
                                                         PeAnalytics::Properties sharingAnalytics,
                                                         Services services) {
    platform::dispatch::assertMainThread();
    std::shared_ptr<AvatarsViewModel> model(
        new AvatarsViewModel(screen, std::move(sharingAnalytics), std::move(services)));
    model->services_.avatarManager->startListen();
    model->services_.avatarAvailableModels->startListen();
    model->subscribe();
    // Runs after subscribing so the first published list already holds the add-avatar entry and
    // the presets from Services, since part updates arrive only on a later main-loop turn.
    model->updateItems();
    return model;
}

AvatarsViewModel::AvatarsViewModel(Screen screen, PeAnalytics::Properties sharingAnalytics,
                                   Services services)
    : screen_(screen),
      isHiddenMainButton_(screen != Screen::afterPreview),
      enableGlobalSelection_(screen == Screen::afterPreview),
      services_(std::move(services)),
      importFBXFromFilesManager_(services_.avatarManager),
      sharingAnalytics_(std::move(sharingAnalytics)),
      presetItems_(asAvatarItems(services_.defaultPreset)) {
    // tabBar gives "avatars:tab" and afterPreview gives "avatars", overriding any screen_name in
    // the properties passed in.
    sharingAnalytics_[Key::screen_name] =
        std::string(screen == Screen::tabBar ? "avatars:tab" : "avatars");
}

AvatarsViewModel::~AvatarsViewModel() {
    printConsoleLine("deinit AvatarsViewModel");
}

void AvatarsViewModel::subscribe() {
    using platform::reactive::observe;
    auto main = platform::dispatch::mainQueue();
    const auto& available = services_.avatarAvailableModels;

    // Each part of the list, delivered on a later turn, replaces its part and the list.
    auto follow = [&](Publisher<std::vector<AvatarItemModel>> source, ItemsPart part) {
        // Every part goes through partChanged with its member pointer as the extra argument, so
        // the three parts share one handler; the subscriptions are held in cancellable_ for the
        // model's lifetime.
        cancellable_.insert(observe(source, main, this, &AvatarsViewModel::partChanged, part));
    };
    follow(available->presetItemsPublisher().map(asAvatarItems), &AvatarsViewModel::presetItems_);
    follow(available->userItemsPublisher().map(asAvatarItems), &AvatarsViewModel::userItems_);
    follow(services_.avatarManager->itemsPublisher().map(unfinishedItems),
           &AvatarsViewModel::processingItems_);
    // Only a new, present head of the queue starts a render; removeDuplicates drops a repeated
    // head, comparing by AvatarModel's identifier and source.
    cancellable_.insert(
        observe(nextElementManager_.nextElementPublisher().removeDuplicates().filter(
                    [](const std::optional<AvatarModel>& next) { return next.has_value(); }),
                main, this, &AvatarsViewModel::nextElementChanged));
    // The latest available avatars together with whether the screen is showing; both
    // change on the main loop, so this runs at once.
    cancellable_.insert(available->itemsPublisher().sink(
        platform::bindWeak(this, &AvatarsViewModel::availableModelsChanged)));
    cancellable_.insert(viewDidAppeared_.publisher().sink(
        platform::bindWeak(this, &AvatarsViewModel::handOutThumbnailCandidates)));
}

void AvatarsViewModel::partChanged(ItemsPart part, const std::vector<AvatarItemModel>& items) {
    // part points at presetItems_, userItems_ or processingItems_, and the whole vector is
    // replaced rather than merged.
    this->*part = items;
    updateItems();
}

void AvatarsViewModel::nextElementChanged(const std::optional<AvatarModel>& next) {
    prepareScreenshotObject(*next);
}

void AvatarsViewModel::updateItems() {
    // For example, 2 presets, 1 unfinished record and 3 user avatars give 7 entries, with the
    // add-avatar entry first.
    std::vector<AvatarItemModel> all{AvatarItemModel::addAvatar()};
    for (const auto* part : {&presetItems_, &processingItems_, &userItems_}) {
        all.insert(all.end(), part->begin(), part->end());
    }
    // A selection whose entry has left the list (its avatar was deleted) must not be
    // chosen by the main button.
    if (selectedItem_ && !contains(all, *selectedItem_)) selectedItem_.reset();
    // A highlight that has left the list is cleared together with the main button; a stale
    // selectedItem_ is only dropped.
    if (auto highlighted = highlightedItem_.get(); highlighted && !contains(all, *highlighted)) {
        highlightedItem_.set(std::nullopt);
        mainButtonIsEnabled_.set(false);
    }
    items_.set(all);
}

void AvatarsViewModel::didSelect(const AvatarItemModel& item) {
    platform::dispatch::assertMainThread();
    PeAnalytics::log(PeAnalytics::Event::did_tap_avatar_cell, item.analyticParams());
    // Every kind becomes the selection, including the add-avatar entry and unfinished entries;
    // tapMain later ignores selections without an avatar model.
    selectedItem_ = item;
    switch (item.kind()) {
        case AvatarItemModel::Kind::avatar:
            mainButtonIsEnabled_.set(true);
            highlightedItem_.set(item);
            break;
        case AvatarItemModel::Kind::failedAvatar:
        case AvatarItemModel::Kind::processing:
        case AvatarItemModel::Kind::downloading:
            mainButtonIsEnabled_.set(false);
            highlightedItem_.set(std::nullopt);
            break;
        case AvatarItemModel::Kind::addAvatar:
            segueType_.set(SegueType::addNewAvatar());
            mainButtonIsEnabled_.set(false);
            highlightedItem_.set(std::nullopt);
            break;
    }
}

void AvatarsViewModel::tapMain() {
    platform::dispatch::assertMainThread();
    if (!selectedItem_) return;
    const AvatarModel* avatar = selectedItem_->avatarModel();
    if (!avatar) return;
    // Copied so the calls below do not depend on selectedItem_ after select() runs.
    const AvatarModel chosen = *avatar;
    services_.selectedAvatarModelManager->select(chosen);
    PeAnalytics::log(PeAnalytics::Event::did_select_item, chosen.analyticParams);
    segueType_.set(SegueType::preview(chosen));
}

void AvatarsViewModel::showDeleteAlert(const std::string& id,
                                       const PeAnalytics::Properties& analyticParams) {
    platform::dispatch::assertMainThread();
    Alert alert;
    alert.title = platform::system::localized("alertDeleteAvatarTitle");
    alert.style = Alert::Style::actionSheet;
    // Once the list is gone nothing is deleted, so nothing is reported.
    alert.first = {
        platform::system::localized("alertDeleteButtonTitle"), Alert::Action::Style::defaultStyle,
        platform::bindWeak(this, &AvatarsViewModel::deleteConfirmed, id, analyticParams)};
    alert.second =
        Alert::Action{platform::system::localized("cancel"), Alert::Action::Style::defaultStyle,
                      [] { printConsoleLine("dontDelete"); }};
    alert_.set(alert);
}

void AvatarsViewModel::deleteConfirmed(const std::string& id,
                                       const PeAnalytics::Properties& analyticParams) {
    PeAnalytics::log(PeAnalytics::Event::did_remove_item, analyticParams);
    // A failure is printed by the store and the avatar's entry stays in the list.
    (void)services_.avatarManager->deleteAvatar(id);
}

void AvatarsViewModel::retake() {
    platform::dispatch::assertMainThread();
    // Same state as tapping the add-avatar entry, except that selectedItem_ is left as it was.
    mainButtonIsEnabled_.set(false);
    highlightedItem_.set(std::nullopt);
    segueType_.set(SegueType::addNewAvatar());
}

void AvatarsViewModel::shareAvatar(const fs::path& folder) {
    platform::dispatch::assertMainThread();
    shareAvatarURL_.set(folder);
}

void AvatarsViewModel::setViewDidAppeared(bool appeared) {
    platform::dispatch::assertMainThread();
    viewDidAppeared_.set(appeared);
}

void AvatarsViewModel::availableModelsChanged(const std::vector<AvatarModel>& models) {
    availableModels_ = models;
    handOutThumbnailCandidates();
}

void AvatarsViewModel::handOutThumbnailCandidates() {
    // Nothing is queued while the screen is hidden; setViewDidAppeared(true) runs this again
    // through the viewDidAppeared_ subscription.
    if (!viewDidAppeared_.get()) return;
    std::vector<AvatarModel> missing;
    for (const auto& model : availableModels_) {
        // A preset's picture ships with the app.
        if (model.sourceType == AvatarModel::DataSourceType::preset) continue;
        // The file is checked on disk on each call, so an avatar whose thumbnail has been saved
        // drops out of the next candidate list.
        if (!platform::storage::fileExists(model.thumbnailUrl)) missing.push_back(model);
    }
    // The whole waiting list is replaced on each call, with an empty one when nothing is missing.
    nextElementManager_.setWaitingItems(std::move(missing));
}

void AvatarsViewModel::prepareScreenshotObject(const AvatarModel& avatar) {
    // Each request carries a new VirtualObject for the avatar's body file, which the renderer
    // loads itself.
    makeScreenshotForObjet_.set(ScreenshotRequest{avatar, VirtualObject::make(avatar.bodyURL)});
    auto schedule = services_.scheduleTimeout ? services_.scheduleTimeout : mainLoopTimeout;
    // The new handle replaces renderTimeout_. If an earlier timer still fires, it finds another
    // head and does nothing.
    renderTimeout_ = schedule(services_.thumbnailTimeout,
                              platform::bindWeak(this, &AvatarsViewModel::renderTimedOut, avatar));
}

void AvatarsViewModel::renderTimedOut(const AvatarModel& avatar) {
    // A timeout for an avatar that is no longer the head, because it was already saved or skipped,
    // is ignored so that it cannot skip the current one.
    if (nextElementManager_.nextElement() != avatar) return;
    printConsoleLine("No thumbnail came for avatar " + avatar.identifier + "; going on");
    nextElementManager_.moveToNext();
}

void AvatarsViewModel::thumbnailNotRendered(const AvatarModel& avatar) {
    platform::dispatch::assertMainThread();
    // Uses the same head check as renderTimedOut. The pending timer is cancelled before advancing
    // because it is no longer needed.
    if (nextElementManager_.nextElement() != avatar) return;
    renderTimeout_.cancel();
    nextElementManager_.moveToNext();
}

platform::Status AvatarsViewModel::saveThumbnail(const platform::image::Image& image,
                                                 const AvatarModel& avatar) {
    platform::dispatch::assertMainThread();
    platform::Status stored = storeThumbnail(image, avatar);
    if (!stored) {
        printConsoleLine("Could not store the thumbnail of avatar " + avatar.identifier + ": " +
                         stored.error().describe());
    }
    // The cell is refreshed even when storing failed, so it shows whatever thumbnail is on disk.
    updateThubnalImageCell_.set(avatar);
    // A picture that comes after its render was given up must not skip the one now in work.
    if (nextElementManager_.nextElement() == avatar) {
        renderTimeout_.cancel();
        nextElementManager_.moveToNext();
    }
    return stored;
}

}  // namespace korvane
