#pragma once
// Config: the app's constants (service keys from settings, layout metrics, the video size,
// the rating threshold, the catalogue's build version), the two developer switches kept in
// user defaults, and the kinds of catalogue media with their storage folders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/file_format.h"
#include "platform/base/geometry.h"
#include "platform/cloud/document_path.h"
#include "platform/cloud/storage_reference.h"

namespace korvane {

struct Config {
    struct Keys {
        std::string afDev;            // attribution developer key
        std::string appleId;          // the app's store id
        std::string mixPanelDebug;    // product-analytics token, builds with a sandbox receipt
        std::string mixPanelRelease;  // product-analytics token, store builds
    };

    struct UI {
        platform::Size avatarScreenShootSize{600, 1000};
        double videoPreviewRatio = 4.0 / 3.0;
        double videoGenerateRatio = 16.0 / 9.0;
        platform::EdgeInsets tagPaddingInsetS{3, 8, 3, 8};
        double largeButtonHeight = 56;
        double horizontalInsetL = 16;
        double horizontalInsetM = 12;
        double horizontalInsetS = 8;
        double verticalInsetL = 16;
        double verticalInsetM = 12;
        double videoPreviewCornerRadius = 10;
        double topInsetL = 16;
        double topInsetM = 12;
        double bottomInsetS = -8;
        double bottomInsetM = -12;
        double closeInset = 8;
        double largeButtonCornerRadius = 12;
        double cornerRadiusS = 12;
        double cornerRadiusM = 16;
        double cornerRadiusL = 24;
        double avatarCellCircleDiammeter = 48;
    };

    Keys keys;
    UI ui;
    std::string firebaseBuildVersion = "_v1_0_0";
    bool mayUseRate = true;
    platform::Size videoSize{720, 1280};
    int askRateAfterNumberOfRecordedVideo = 4;

    // Built once on first use; the keys come from the settings file.
    static const Config& shared();

    // Developer switches, read from user defaults on every use: "debug" → true,
    // "prod" → false, anything else or nothing → false.
    bool quboDebugMode() const;
    bool firebaseDebugMode() const;
};

// Kinds of catalogue media; the raw value is also the storage folder's name.
enum class FileType { cover, preview, sound, animation, animation_zip, animation_password_zip };

std::string_view toString(FileType type);
std::optional<FileType> fileTypeFromString(std::string_view text);
FileFormat fileFormatOf(FileType type);

// Remote catalogue layout. The root is "animations", "animations_debug" in debug mode.
std::string remoteRootName();
// animations/_v1_0_0
platform::cloud::StorageReference storageRootReference();
// animations/_v1_0_0/<type>/<name>.<format>
platform::cloud::StorageReference storageFileReference(FileType type, const std::string& name);
// animations/versions/_v1_0_0/location/<location>
platform::cloud::CollectionReference catalogueCollection(const std::string& locationPath);

}  // namespace korvane
