/*
 * Derives the hint cell's three published flags from the avatar store's records and a hide time
 * stored in user defaults. make starts the store's listening and subscribes update on the main
 * queue. update picks the record with the latest creation date and compares that date with the
 * hide time.
 */
#include "app/avatars/avatar_cell_status_shower.h"

#include <algorithm>
#include <chrono>

#include "app/avatars/avatar_manager.h"
#include "app/avatars/avatar_status.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

using platform::storage::Date;

namespace {

// A record without a date counts as made in the distant past.
Date createdOrDistantPast(const CoreDataAvatar& record) {
    return record.createdDate().value_or(Date::min());
}

Date lastHideTime() {
    // A missing value reads as 0 seconds, the 1970 epoch, so any avatar dated after it shows the
    // cell.
    double seconds = platform::storage::UserDefaults::standard()
                         .number(AvatarCellStatusShower::lastTimeTapHideHintAvatarKey)
                         .value_or(0);
    // The seconds arrive as a double and are converted to Date's own tick length.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

std::shared_ptr<AvatarCellStatusShower> AvatarCellStatusShower::make(
    std::shared_ptr<AvatarManager> avatarManager) {
    std::shared_ptr<AvatarCellStatusShower> shower(
        new AvatarCellStatusShower(std::move(avatarManager)));
    shower->avatarManager_->startListen();
    shower->cancellable_.insert(platform::reactive::observe(
        shower->avatarManager_->itemsPublisher(), platform::dispatch::mainQueue(), shower,
        &AvatarCellStatusShower::update));
    return shower;
}

AvatarCellStatusShower::AvatarCellStatusShower(std::shared_ptr<AvatarManager> avatarManager)
    : avatarManager_(std::move(avatarManager)) {}

void AvatarCellStatusShower::update() {
    platform::dispatch::assertMainThread();
    auto records = avatarManager_->items();
    if (records.empty()) {
        // Nothing left to hint about.
        showCell_.set(false);
        isReadyCell_.set(false);
        isFailedCell_.set(false);
        return;
    }
    // The stable sort keeps records with equal dates in their store order, and undated records
    // sort last.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return createdOrDistantPast(*a) > createdOrDistantPast(*b);
    });
    const auto& newest = *records.front();
    // The cell is shown unless the hide time is strictly later, so a hide time equal to the
    // creation date still shows the cell.
    showCell_.set(!(lastHideTime() > createdOrDistantPast(newest)));
    auto status = avatarStatus(newest);
    isReadyCell_.set(status == CoreDataAvatarStatus::downloading ||
                     status == CoreDataAvatarStatus::finished);
    isFailedCell_.set(status == CoreDataAvatarStatus::failed);
}

}  // namespace korvane
