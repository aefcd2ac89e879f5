#pragma once
// AvatarStorer: turns a finished capture into a new avatar: a new local id, the scan
// archive written for it, and a "processing" avatar record in the avatar library (which the
// uploader then creates at the partner service).

#include <memory>
#include <string>

#include "app/qubo/user_scan.h"
#include "platform/base/result.h"

namespace korvane {

class AvatarManager;

class AvatarStorer {
  public:
    AvatarStorer(std::shared_ptr<AvatarManager> avatarManager, UserScanStorer userScanStorer);

    // Runs on the caller's thread. Gives the new avatar's id, or the archive's error (then no
    // record is made and the caller still holds the photos).
    platform::Result<std::string> store(const UserScan& scan);

    const std::shared_ptr<AvatarManager>& avatarManager() const { return avatarManager_; }

  private:
    std::shared_ptr<AvatarManager> avatarManager_;
    UserScanStorer userScanStorer_;
};

}  // namespace korvane
