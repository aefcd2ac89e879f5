/*
 * Turns elapsed time into a ring value and remaining-time text for an avatar still being made.
 * ProcessingAvatarProgress caches the creation date and the partner's status for one id and reads
 * the store on every tick until a status appears. tick() prefers the partner's estimate, falls
 * back to the time since creation, and caps both at kMaxProcessingProgress.
 */
#include "app/avatars/processing_avatar_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "platform/storage/object_store_context.h"

namespace korvane {

namespace {

// Gives 0 at x = 0 and approaches 1 as x goes more negative, because 2^x tends to 0; positive x
// gives negative values, so callers negate the time.
double curve(double x) {
    return (1.0 / (std::pow(2.0, x) + 1.0) - 0.5) * 2.0;
}

// Each part is optional: a missing record or date, JSON that fails to parse (parsed without
// exceptions, so bad input is discarded) or a rejected response leaves that field empty.
ProcessingAvatarProgress::Stored readStore(const std::string& id) {
    ProcessingAvatarProgress::Stored stored;
    auto context = persistentContainer().viewContext();
    context->performAndWait([&] {
        if (auto avatar = CoreDataAvatar::fetch(id, *context); avatar && *avatar) {
            if (auto created = (*avatar)->createdDate()) stored.createdDate = *created;
        }
        if (auto info = CoreDataQuboAvatarCreationInfo::fetch(id, *context); info && *info) {
            if (auto data = (*info)->scanStatusResponse()) {
                auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
                if (!json.is_discarded()) {
                    if (auto response = ScanStatusResponse::fromJSON(json)) {
                        stored.scanStatusResponse = *response;
                    }
                }
            }
        }
    });
    return stored;
}

}  // namespace

// At elapsed = total, x = -3.2 / 0.8 = -4, 2^-4 = 0.0625 and 1 / 1.0625 ≈ 0.941, so (0.941 - 0.5)
// × 2 ≈ 0.88.
double estimatedProgress(double elapsedSeconds, double totalSeconds) {
    return curve((elapsedSeconds * -3.2) / (totalSeconds * 0.8));
}

double progressSinceCreation(double elapsedSeconds) {
    return curve(elapsedSeconds * -3.2 / 180.0);
}

std::optional<std::string> remainingTimeText(double remainingSeconds) {
    if (!std::isfinite(remainingSeconds)) return std::nullopt;
    const double rounded = std::nearbyint(remainingSeconds);  // halves to even
    // 2^63 is the first double outside the signed 64-bit range.
    if (rounded < 0 || rounded >= 9223372036854775808.0) return std::nullopt;
    // -0.4 rounds to -0.0, which passes the check and prints "0:00"; 125.4 gives "2:05".
    const auto whole = static_cast<long long>(rounded);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return std::string(text);
}

ProcessingAvatarProgress::ProcessingAvatarProgress(StoreReader reader)
    : reader_(reader ? std::move(reader) : StoreReader(readStore)) {}

void ProcessingAvatarProgress::setId(std::optional<std::string> id) {
    if (id != id_) {
        avatarCreatedDate_.reset();
        scanStatusResponse_.reset();
    }
    id_ = std::move(id);
}

std::optional<ProcessingAvatarProgress::Tick> ProcessingAvatarProgress::tick(SystemTime now) {
    if (!id_) return std::nullopt;
    // The store is read on every tick until a status is found; a date, once found, is kept even if
    // a later read lacks it.
    if (!scanStatusResponse_) {
        Stored stored = reader_(*id_);
        if (stored.createdDate) avatarCreatedDate_ = stored.createdDate;
        scanStatusResponse_ = std::move(stored.scanStatusResponse);
    }
    Tick tick;
    // Example: an estimate of 5 minutes with 120 s left gives total 300 and elapsed 180, so x =
    // -2.4 and progress ≈ 0.68, shown with "2:00".
    if (scanStatusResponse_ && scanStatusResponse_->etaMinutes) {
        if (auto remaining = scanStatusResponse_->remainingSeconds(now)) {
            const double total = *scanStatusResponse_->etaMinutes * 60.0;
            tick.progress =
                std::min(estimatedProgress(total - *remaining, total), kMaxProcessingProgress);
            tick.timeText = remainingTimeText(*remaining);
            return tick;
        }
    }
    if (avatarCreatedDate_) {
        // abs counts a creation date later than now as elapsed time. With no date, the tick
        // carries neither value.
        const double elapsed =
            std::abs(std::chrono::duration<double>(now - *avatarCreatedDate_).count());
        tick.progress = std::min(progressSinceCreation(elapsed), kMaxProcessingProgress);
    }
    return tick;
}

}  // namespace korvane
