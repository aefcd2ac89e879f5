#pragma once
// The developer import of an avatar model archive ("debugEnableAvatarImporting"): on Linux
// there is no document picker; the archive comes as a file dropped on the window (the
// window's drop handler, handleDroppedFile in app/core/shell/app_startup.h). Only a ZIP archive is
// taken (its name ends in ".zip" and it starts with a ZIP signature); it is imported under a
// new random id by ImportFBXFromFilesManager, and the new avatar reaches the list through the
// avatar store. Main loop (the store's save).

#include <filesystem>
#include <functional>
#include <string>

#include "app/qubo/import_fbx_from_files_manager.h"
#include "platform/base/result.h"

namespace korvane {

// Gives the new avatar's id, or why the file was not imported.
platform::Result<std::string> importAvatarArchive(const ImportFBXFromFilesManager& importer,
                                                  const std::filesystem::path& file,
                                                  const std::function<std::string()>& makeId = {});

}  // namespace korvane
