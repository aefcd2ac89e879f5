/*
 * Writes the scan archive under a freshly made UUID first and only then records an avatar with
 * that id, so a failed write leaves no record pointing at missing files.
 */
#include "app/qubo/avatar_storer.h"

#include <cstdio>

#include "app/avatars/avatar_manager.h"
#include "platform/system/device.h"

namespace korvane {

AvatarStorer::AvatarStorer(std::shared_ptr<AvatarManager> avatarManager,
                           UserScanStorer userScanStorer)
    : avatarManager_(std::move(avatarManager)), userScanStorer_(std::move(userScanStorer)) {}

platform::Result<std::string> AvatarStorer::store(const UserScan& scan) {
    std::string id = platform::system::makeUUIDString();
    if (auto stored = userScanStorer_.store(scan, id); !stored) {
        std::printf("AvatarStorer error: %s\n", stored.error().describe().c_str());
        std::fflush(stdout);
        return platform::fail(stored.error());
    }
    // Passes false where the importer passes true after it has placed a finished model.
    avatarManager_->saveAvatar(id, false);
    return id;
}

}  // namespace korvane
