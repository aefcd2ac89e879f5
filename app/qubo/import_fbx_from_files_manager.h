#pragma once
// ImportFBXFromFilesManager: adds a ready-made avatar from a ZIP archive the user picked:
// unpacks it into a new avatar folder, moves the model ("model_T.fbx" inside the archive's
// one top-level folder) to where the avatar library expects it, and saves a finished avatar
// record. Archives with entries that would land outside the folder (absolute names, "..",
// links) are refused whole.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/result.h"

namespace korvane {

class AvatarManager;

class ImportFBXFromFilesManager {
  public:
    // The records go to this avatar store.
    explicit ImportFBXFromFilesManager(std::shared_ptr<AvatarManager> avatarManager);

    // Runs on the caller's thread. A failure is printed ("error <description>") and returned;
    // files already unpacked stay and no record is saved.
    platform::Status importModel(const std::string& id,
                                 const std::filesystem::path& archiveURL) const;

  private:
    const std::shared_ptr<AvatarManager> avatarManager_;
};

}  // namespace korvane
