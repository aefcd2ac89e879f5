/*
 * Builds AvatarModel values from two sources: a finished avatar record, whose files live in the
 * avatar's own folder, and a preset, whose files come from the app's resource folder. Both
 * factories fill the same fields and derive the thumbnail producer from the thumbnail path they
 * have just set, so thumbnailUrl must be assigned before thumbnailOperation. The source type
 * round-trips through text, and hashing uses the same two fields as equality.
 */
#include "app/avatars/avatar_model.h"

#include <functional>

#include "app/avatars/avatar_files.h"
#include "app/avatars/avatar_status.h"
#include "app/core/core_data_model.h"
#include "app/core/hash_combine.h"
#include "platform/storage/app_folders.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kPresetThumbnailResource = "thumbnail.png";
inline constexpr const char* kAPoseAnimationResource = "mirtan_A_pose_fixed.fbx";

// Joins a file name to the current app folders' resources directory; nothing here checks that the
// file exists.
fs::path resource(const std::string& fileName) {
    return platform::storage::AppFolders::current().resources / fileName;
}

}  // namespace

// Any value other than preset reads as "server", so for both members this is the inverse of
// dataSourceTypeFromText.
std::string_view toString(AvatarModel::DataSourceType type) {
    return type == AvatarModel::DataSourceType::preset ? "preset" : "server";
}

std::optional<AvatarModel::DataSourceType> dataSourceTypeFromText(std::string_view text) {
    if (text == "preset") return AvatarModel::DataSourceType::preset;
    if (text == "server") return AvatarModel::DataSourceType::server;
    return std::nullopt;
}

std::optional<AvatarModel> AvatarModel::fromCoreData(const CoreDataAvatar& record) {
    auto id = record.id();
    if (!id) return std::nullopt;
    // Records that are processing, downloading or failed are rejected here, and so are records
    // whose status text is missing or unknown, because avatarStatus reads those as processing.
    if (avatarStatus(record) != CoreDataAvatarStatus::finished) return std::nullopt;
    auto folder = avatarFolder(*id);
    if (!folder) return std::nullopt;

    AvatarModel model;
    model.identifier = *id;
    model.sourceType = DataSourceType::server;
    model.thumbnailUrl = *folder / kAvatarThumbnailFileName;
    model.thumbnailOperation = ImageLocalOperationURL(model.thumbnailUrl);
    model.bodyURL = *folder / kAvatarModelFileName;
    std::string partnerId;
    // partnerId stays empty when the record has no quboInfo or that info has no avatar id, and the
    // analytics property then holds an empty string.
    if (auto info = record.quboInfo()) partnerId = info->avatarId().value_or("");
    model.analyticParams = {{PeAnalytics::PropertyKey::avatar_source_type, std::string("server")},
                            {PeAnalytics::PropertyKey::avatar_id, partnerId}};
    return model;
}

AvatarModel AvatarModel::preset(const std::string& identifier) {
    AvatarModel model;
    model.identifier = identifier;
    model.sourceType = DataSourceType::preset;
    model.thumbnailUrl = resource(kPresetThumbnailResource);
    model.thumbnailOperation = ImageLocalOperationURL(model.thumbnailUrl);
    // A preset's body file is named after its identifier; for example, identifier "x" gives
    // "<resources>/x.fbx".
    model.bodyURL = resource(identifier + ".fbx");
    model.analyticParams = {{PeAnalytics::PropertyKey::avatar_source_type, std::string("preset")},
                            {PeAnalytics::PropertyKey::avatar_id, identifier}};
    return model;
}

fs::path AvatarModel::aPoseAnimationURL() {
    return resource(kAPoseAnimationResource);
}

// Mixes the same two fields that operator== compares, so equal models hash alike and the std::hash
// specialisation can key unordered containers.
size_t AvatarModel::hash() const {
    return hashCombine(std::hash<std::string>{}(identifier),
                       std::hash<std::string_view>{}(toString(sourceType)));
}

}  // namespace korvane
