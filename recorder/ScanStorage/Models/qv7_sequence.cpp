/*
 * Makes a sequence's folder and file locations, and lists what that folder holds. make checks the
 * recording id and the type name, then builds <Documents>/QV7_Scans/<id>/<raw value>. The
 * constructor derives every file location from that folder, creates the folder, and clears staged
 * files left behind by processes that are gone.
 */
#include "recorder/ScanStorage/Models/qv7_sequence.h"

#include <spdlog/spdlog.h>

#include "platform/storage/files.h"
#include "platform/storage/stale_files.h"
#include "recorder/Core/environment.h"
#include "recorder/Core/names.h"

namespace qv7 {

namespace fs = std::filesystem;

platform::Result<std::shared_ptr<QV7Sequence>> QV7Sequence::make(const std::string& recordingID,
                                                                 const ScanSequenceType& type) {
    if (!isRecordingID(recordingID)) return platform::fail("the recording id is not a UUID");
    if (!type.isUsableName()) return platform::fail("the sequence name cannot be a folder name");
    // Both checks have passed, so the raw value is a single path part and cannot climb out of the
    // recording folder.
    fs::path folder = documentsFolder() / kScansFolderName / recordingID / type.rawValue();
    return std::make_shared<QV7Sequence>(folder, type);
}

QV7Sequence::QV7Sequence(const fs::path& folder, ScanSequenceType type)
    : type_(std::move(type)),
      baseURL_(folder),
      rgb_(folder / "rgb.mp4"),
      depth_(folder / "depth.zip"),
      firstFrame_(folder / "first.jpg"),
      height_(folder / "userData.json"),
      accelerometer_(folder / "accelerometer.json"),
      gyroscope_(folder / "gyroscope.json"),
      thermal_(folder / "thermal.json"),
      timestamps_(folder / "timestamps.txt"),
      calibrationInfo_(folder / "camera_parameters.json"),
      versionInfo_(folder / "version.json") {
    (void)platform::storage::createFolders(folder);
    // A recording that was killed half-way left its unfinished movie behind; the process
    // that wrote it is gone, so nothing will finish or remove it.
    if (auto removed = platform::storage::removeStaleStagedFiles(folder); !removed) {
        // A failure to clear the folder is only logged, and construction still succeeds.
        spdlog::warn("recorder: cannot clear {}: {}", folder.string(), removed.error().message);
    }
}

std::vector<fs::path> QV7Sequence::files() const {
    auto listed = platform::storage::listFolder(baseURL_);
    // A folder that cannot be listed gives the same result as an empty one.
    if (!listed) return {};
    std::vector<fs::path> result;
    for (auto& entry : *listed) {
        // Names starting with "." are skipped, for example ".tmp".
        if (entry.filename().string().starts_with(".")) continue;
        result.push_back(std::move(entry));
    }
    return result;
}

ScanSequence::~ScanSequence() = default;

}  // namespace qv7
