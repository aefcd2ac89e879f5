#pragma once
// AvatarModel: one avatar as the app passes it around (lists, selection, thumbnails, the
// dance scene). An immutable value made from a finished avatar record or from a preset
// avatar shipped with the app. Two models are the same avatar when their identifier and
// source agree; files, thumbnail producer and analytics properties do not count.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/downloads/image_operation.h"
#include "app/core/pe_analytics.h"

namespace korvane {

class CoreDataAvatar;

class AvatarModel {
  public:
    enum class DataSourceType { preset, server };

    // A finished record's avatar; none for a record without id, one that is not finished,
    // or one whose id cannot name a folder. Makes sure the avatar's folder exists. Main loop
    // (the view context's records).
    static std::optional<AvatarModel> fromCoreData(const CoreDataAvatar& record);
    // A preset avatar from the app's resources: "thumbnail.png" (shared by every preset)
    // and "<identifier>.fbx".
    static AvatarModel preset(const std::string& identifier);
    // The A-pose animation every avatar is posed with for its thumbnail.
    static std::filesystem::path aPoseAnimationURL();

    std::string identifier;
    DataSourceType sourceType = DataSourceType::server;
    ImageLocalOperationURL thumbnailOperation{std::filesystem::path()};
    std::filesystem::path bodyURL;
    std::filesystem::path thumbnailUrl;
    PeAnalytics::Properties analyticParams;

    bool operator==(const AvatarModel& other) const {
        return identifier == other.identifier && sourceType == other.sourceType;
    }
    size_t hash() const;
};

// "preset" / "server".
std::string_view toString(AvatarModel::DataSourceType type);
// "preset" and "server" give their type; any other text (also "Preset") gives none.
std::optional<AvatarModel::DataSourceType> dataSourceTypeFromText(std::string_view text);

}  // namespace korvane

template <>
struct std::hash<korvane::AvatarModel> {
    size_t operator()(const korvane::AvatarModel& model) const { return model.hash(); }
};
