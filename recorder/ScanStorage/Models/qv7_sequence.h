#pragma once
// QV7Sequence: one sequence folder of a recording and the ten files it receives:
//
//   <Documents>/QV7_Scans/<recording id>/<type raw value>/
//       rgb.mp4  depth.zip  first.jpg  userData.json  accelerometer.json  gyroscope.json
//       thermal.json  timestamps.txt  camera_parameters.json  version.json
//
// Construction computes the locations and creates the folder (a failure is ignored; the
// writes into it then fail where they happen), and removes the unfinished files that a
// killed recorder left in it (staged movies of processes that are gone). Only QV7ScanRecording
// makes sequences, after checking the recording id and the sequence name (see make). Fixed members;
// any thread.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/result.h"
#include "qv7/scan_recording.h"

namespace qv7 {

class QV7Sequence final : public ScanSequence {
  public:
    // Fails for a recording id that is not a UUID text or a type whose name cannot stand as
    // a folder name.
    static platform::Result<std::shared_ptr<QV7Sequence>> make(const std::string& recordingID,
                                                               const ScanSequenceType& type);

    const ScanSequenceType& type() const override { return type_; }
    const std::filesystem::path& rgb() const override { return rgb_; }
    const std::filesystem::path& firstFrame() const override { return firstFrame_; }

    const std::filesystem::path& baseURL() const { return baseURL_; }
    const std::filesystem::path& depth() const { return depth_; }
    // "userData.json", the subject's height.
    const std::filesystem::path& height() const { return height_; }
    const std::filesystem::path& accelerometer() const { return accelerometer_; }
    const std::filesystem::path& gyroscope() const { return gyroscope_; }
    const std::filesystem::path& thermal() const { return thermal_; }
    const std::filesystem::path& timestamps() const { return timestamps_; }
    const std::filesystem::path& calibrationInfo() const { return calibrationInfo_; }
    const std::filesystem::path& versionInfo() const { return versionInfo_; }

    // The entries directly inside the folder (hidden ones skipped), sorted; empty when the
    // folder cannot be listed.
    std::vector<std::filesystem::path> files() const;

    QV7Sequence(const std::filesystem::path& folder, ScanSequenceType type);

  private:
    ScanSequenceType type_;
    std::filesystem::path baseURL_;
    std::filesystem::path rgb_, depth_, firstFrame_, height_, accelerometer_, gyroscope_, thermal_,
        timestamps_, calibrationInfo_, versionInfo_;
};

// Folder names under the documents folder.
inline constexpr const char* kScansFolderName = "QV7_Scans";
inline constexpr const char* kArchivesFolderName = "QV7_Archives";
inline constexpr const char* kCacheFolderName = "QV7Cache";

}  // namespace qv7
