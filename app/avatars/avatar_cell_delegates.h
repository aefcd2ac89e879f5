#pragma once
// What the avatar list's cells report to the list's view model. Main loop.

#include <filesystem>
#include <string>

#include "app/core/pe_analytics.h"

namespace korvane {

class AvatarCellDelegate {
  public:
    virtual ~AvatarCellDelegate() = default;
    // Asks to confirm, then delete, the avatar with this local id.
    virtual void showDeleteAlert(const std::string& id,
                                 const PeAnalytics::Properties& analyticParams) = 0;
    // Offers an avatar's folder to the share sheet.
    virtual void shareAvatar(const std::filesystem::path& folder) = 0;
};

class AvatarFailedCellDelegate {
  public:
    virtual ~AvatarFailedCellDelegate() = default;
    virtual void showDeleteAlert(const std::string& id,
                                 const PeAnalytics::Properties& analyticParams) = 0;
    // Starts a new capture.
    virtual void retake() = 0;
    // A long press on the tile; the tile itself copies the partner ids.
    virtual void copyInfo() {}
};

}  // namespace korvane
