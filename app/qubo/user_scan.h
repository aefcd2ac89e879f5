#pragma once
// The scan archive: the five photos of a capture with the camera calibration of the body
// and face photos, written as one ZIP at the avatar's archive address for the partner
// service. Entries, in order: body/<front>, body/<back>, body/<params>, head/<front>,
// head/<profile>, head/<profile alt>, head/<params>; photos as JPEG at quality 0.5, the
// calibration as compact JSON.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/camera_parameters.h"
#include "app/core/filer.h"
#include "platform/archive/zip_writer.h"
#include "platform/base/result.h"
#include "platform/image/image.h"

namespace korvane {

struct UserScan {
    platform::image::Image bodyFront;
    platform::image::Image bodyBack;
    CameraParameters bodyParams;
    platform::image::Image faceFront;
    platform::image::Image faceProfile;
    platform::image::Image faceProfileAlt;
    CameraParameters faceParams;
    std::string bodyFrontName;
    std::string bodyBackName;
    std::string faceFrontName;
    std::string faceProfileName;
    std::string faceProfileNameAlt;
    std::string paramsName;

    // The seven entries, each stamped with the time it was made; none when a photo has no
    // JPEG representation.
    std::optional<std::vector<platform::archive::ZipEntry>> archiveFiles() const;
};

class UserScanStorer {
  public:
    static constexpr const char* debugEnableDefaultScanKey = "debugEnableDefaultScan";

    explicit UserScanStorer(Filer filer) : filer_(std::move(filer)) {}

    // Writes the scan's archive for the avatar id and returns its address. With the
    // developer switch "debugEnableDefaultScan" on, the shipped default scan is copied there
    // instead (the resource itself is never written).
    platform::Result<std::filesystem::path> store(const UserScan& scan,
                                                  const std::string& id) const;

    const Filer& filer() const { return filer_; }

  private:
    Filer filer_;
};

// Documents/scans/<id>.zip (the scans folder is made when missing); fails for an id that is
// not one safe file name.
platform::Result<std::filesystem::path> scanArchiveURL(const std::string& id);
// Documents/avatars_downloaded_folder/<name>.fbx; fails for a name that is not safe.
platform::Result<std::filesystem::path> downloadedAvatarURL(const std::string& name);
// The folder of those models (not made here).
std::filesystem::path downloadedAvatarsFolder();
// The shipped default scan: resources/scanDefault.zip.
std::filesystem::path defaultScanResource();

}  // namespace korvane
