#pragma once
// DanceModel: one catalogue dance as the screens and the dance preparation see it: its
// identity, texts, staging, release date, analytics properties and four producers of its
// assets. Built on the main loop from a dance document of the live catalogue; building it
// records the dance's version in the object store and tells the producers whether files of
// an older version may lie in the cache. Two records are equal when their identifiers are;
// copies share the producers.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/downloads/image_operation.h"
#include "app/core/downloads/url_operation.h"
#include "app/core/internet_date.h"
#include "app/core/pe_analytics.h"
#include "app/core/uuid.h"
#include "app/core/version_manager.h"
#include "app/dance/document.h"

namespace korvane {

struct DanceModel {
    enum class DataSourceType { preset, server };

    Uuid identifier;   // the document's uuid: new with every snapshot
    std::string name;  // the document's id, also the key of its cached files
    std::optional<SceneParameters> sceneParameters;
    std::string titleLabel;
    std::optional<std::string> subtitleLabel;
    DataSourceType sourceType = DataSourceType::server;
    PeAnalytics::Properties analyticProperties;
    Date releaseDate;
    std::shared_ptr<URLOperationProtocol> soundOperation;
    std::shared_ptr<URLOperationProtocol> previewOperation;
    std::shared_ptr<URLOperationProtocol> animationOperation;
    std::shared_ptr<ImageOperationProtocol> backgroundOperation;

    // Main loop only. Fails only for a document whose id is not one safe file name.
    static platform::Result<DanceModel> initFromServer(const DanceDocument& document);

    bool operator==(const DanceModel& other) const { return identifier == other.identifier; }
};

std::string_view toString(DanceModel::DataSourceType type);
std::optional<DanceModel::DataSourceType> danceDataSourceTypeFromString(std::string_view text);

// Records `version` as the stored version of the dance `id` and says what was stored
// before. Main loop only. When the store cannot answer, or the version does not fit its 32
// bits, nothing is recorded and the answer is doesntExist (no cached file is removed).
OldVersionType recordAnimationVersion(const std::string& id, int64_t version);

}  // namespace korvane

template <>
struct std::hash<korvane::DanceModel> {
    size_t operator()(const korvane::DanceModel& dance) const noexcept {
        return std::hash<korvane::Uuid>()(dance.identifier);
    }
};
