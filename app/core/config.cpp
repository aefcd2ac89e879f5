/*
 * Builds the shared Config once from settings and maps each catalogue file kind to its name, its
 * format, and its remote storage and catalogue paths. The two debug switches are read from user
 * defaults on every call. The remote root, and every reference built from it, therefore follows
 * those switches during a run.
 */
#include "app/core/config.h"

#include <array>
#include <utility>

#include "app/core/name_table.h"
#include "app/core/settings.h"
#include "platform/storage/user_defaults.h"

namespace korvane {

namespace {

// The names are the enumerators spelled out, which are also the storage folder names.
constexpr NameTable<FileType, 6> kFileTypes{{
    {FileType::cover, "cover"},
    {FileType::preview, "preview"},
    {FileType::sound, "sound"},
    {FileType::animation, "animation"},
    {FileType::animation_zip, "animation_zip"},
    {FileType::animation_password_zip, "animation_password_zip"},
}};

bool readSwitch(const char* key) {
    constexpr bool kStoredDefault = false;
    auto text = platform::storage::UserDefaults::standard().text(key);
    if (!text) return kStoredDefault;
    if (*text == "debug") return true;
    if (*text == "prod") return false;
    // Unknown or absent text falls back to false, the same as "prod".
    return kStoredDefault;  // "notDeterminate" and anything else
}

}  // namespace

const Config& Config::shared() {
    // Built on the first call and never freed, so the reference stays valid until exit.
    // Function-local static initialisation runs the lambda only once, even with concurrent
    // callers.
    static const Config* config = [] {
        auto* built = new Config();
        auto& settings = Settings::shared();
        built->keys.afDev = settings.textOr("/attribution/developerKey", "");
        built->keys.appleId = settings.textOr("/attribution/appleId", "");
        built->keys.mixPanelDebug = settings.textOr("/productAnalytics/debugToken", "");
        built->keys.mixPanelRelease = settings.textOr("/productAnalytics/releaseToken", "");
        return built;
    }();
    return *config;
}

bool Config::quboDebugMode() const {
    return readSwitch("quboApiBuildMode");
}
bool Config::firebaseDebugMode() const {
    return readSwitch("firebaseBuildMode");
}

std::string_view toString(FileType type) {
    return nameIn(kFileTypes, type);
}

std::optional<FileType> fileTypeFromString(std::string_view text) {
    return valueNamed(kFileTypes, text);
}

FileFormat fileFormatOf(FileType type) {
    switch (type) {
        case FileType::cover:
            return FileFormat::png;
        case FileType::preview:
            return FileFormat::mp4;
        case FileType::sound:
            return FileFormat::mp4;
        case FileType::animation:
            return FileFormat::fbx;
        case FileType::animation_zip:
            return FileFormat::zip;
        case FileType::animation_password_zip:
            return FileFormat::zip;
    }
    // Reached only with a value outside the enumeration, since every enumerator returns above.
    return FileFormat::zip;
}

std::string remoteRootName() {
    // Re-evaluated on each call, so flipping firebaseBuildMode moves every path built afterwards.
    return Config::shared().firebaseDebugMode() ? "animations_debug" : "animations";
}

platform::cloud::StorageReference storageRootReference() {
    return platform::cloud::StorageReference(remoteRootName())
        .child(Config::shared().firebaseBuildVersion);
}

platform::cloud::StorageReference storageFileReference(FileType type, const std::string& name) {
    // Uses the kind's name as the folder and its format's name as the extension, under the root
    // and build version.
    return storageRootReference()
        .child(std::string(toString(type)))
        .child(name + "." + std::string(toString(fileFormatOf(type))));
}

// With debug mode off and the location "eu", this gives animations/versions/_v1_0_0/location/eu.
platform::cloud::CollectionReference catalogueCollection(const std::string& locationPath) {
    return platform::cloud::CollectionReference(remoteRootName())
        .document("versions")
        .collection(Config::shared().firebaseBuildVersion)
        .document("location")
        .collection(locationPath);
}

}  // namespace korvane
