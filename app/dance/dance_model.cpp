/*
 * Converts the source type to and from text, records each dance's version in the object store, and
 * builds a DanceModel from a server dance document. initFromServer first checks that the id is one
 * safe path segment, because it becomes the key of cached files. It then records the version to
 * learn what the cache may still hold. With that answer it makes the animation, preview and sound
 * producers, plus a background producer from the document's address.
 */
#include "app/dance/dance_model.h"

#include <limits>

#include "app/core/core_data_container.h"
#include "app/core/core_data_model.h"
#include "app/core/downloads/storage_unzip_url_operation.h"
#include "app/core/downloads/video_storage_operation.h"
#include "app/core/logger.h"
#include "app/core/settings.h"
#include "platform/storage/files.h"

namespace korvane {

using platform::Result;

std::string_view toString(DanceModel::DataSourceType type) {
    return type == DanceModel::DataSourceType::preset ? "preset" : "server";
}

// Only the two exact lowercase names match; "Preset" or "" yields none.
std::optional<DanceModel::DataSourceType> danceDataSourceTypeFromString(std::string_view text) {
    if (text == "preset") return DanceModel::DataSourceType::preset;
    if (text == "server") return DanceModel::DataSourceType::server;
    return std::nullopt;
}

OldVersionType recordAnimationVersion(const std::string& id, int64_t version) {
    // The store keeps an int32, so 3000000000 (above 2147483647) is rejected before the store is
    // touched. This is why the casts below never change a value.
    if (version < std::numeric_limits<int32_t>::min() ||
        version > std::numeric_limits<int32_t>::max()) {
        KLOG_ERROR("Dance \"" + id + "\": version " + std::to_string(version) +
                   " does not fit the stored version");
        return OldVersionType::doesntExist();
    }
    auto context = persistentContainer().viewContext();
    OldVersionType state = OldVersionType::doesntExist();
    // performAndWait returns only after the block has run, so state is final when it is returned.
    context->performAndWait([&] {
        auto found = CoreDataAnimationVersion::fetch(id, *context);
        if (!found) {
            // Inserting now could make a second record of the dance: leave the store alone.
            KLOG_ERROR("Dance \"" + id +
                       "\": stored version unreadable: " + found.error().describe());
            return;
        }
        // found holds an optional record: none means the dance was never recorded.
        if (auto record = *found) {
            // Compares before overwriting. Stored 4 with new 5 gives existButNotSameAsNew(4);
            // stored 5 with new 5 gives sameAsNew. The record then holds the new version.
            state = record->version() == version
                        ? OldVersionType::sameAsNew()
                        : OldVersionType::existButNotSameAsNew(record->version());
            record->setVersion(static_cast<int32_t>(version));
        } else {
            // A first sighting keeps state at doesntExist.
            auto inserted = context->insert<CoreDataAnimationVersion>();
            inserted->setId(id);
            inserted->setVersion(static_cast<int32_t>(version));
        }
        // A failed save is only logged; the answer still reflects what was read.
        if (auto saved = context->save(); !saved) {
            KLOG_ERROR("Dance \"" + id + "\": version not saved: " + saved.error().describe());
        }
    });
    return state;
}

Result<DanceModel> DanceModel::initFromServer(const DanceDocument& document) {
    const auto& info = document.value;
    if (auto safe = platform::storage::checkSafePathSegment(document.id, "dance id"); !safe) {
        return platform::fail(safe.error());
    }
    // Recorded before the producers are made, so they learn the version stored before this
    // document. It stays recorded even if a producer below cannot be made.
    auto oldVersion = recordAnimationVersion(document.id, info.version);
    // Without the setting the password is empty.
    auto password = Settings::shared().textOr("/catalogue/animationArchivePassword", "");

    auto animation = StorageUnzipURLOperation::make(document.id, std::move(password), info.version,
                                                    oldVersion, "animations", FileType::animation,
                                                    FileType::animation_password_zip);
    auto preview = VideoStorageOperation::make(document.id, FileType::preview, "preview",
                                               info.version, oldVersion);
    auto sound = VideoStorageOperation::make(document.id, FileType::sound, "sound", info.version,
                                             oldVersion);
    // All three are made before any is checked; the first failure in the order animation, preview,
    // sound is returned.
    if (!animation) return platform::fail(animation.error());
    if (!preview) return platform::fail(preview.error());
    if (!sound) return platform::fail(sound.error());

    DanceModel dance;
    dance.identifier = document.uuid;
    dance.name = document.id;
    dance.sourceType = DataSourceType::server;
    dance.titleLabel = info.title;
    dance.subtitleLabel = info.subtitle;
    dance.sceneParameters = info.sceneParameters;
    // A missing release date becomes distantPast.
    dance.releaseDate = info.releaseDate.value_or(distantPast());
    dance.backgroundOperation = std::make_shared<ImageOperationURL>(info.backgroundUrl);
    dance.animationOperation = std::move(*animation);
    dance.previewOperation = std::move(*preview);
    dance.soundOperation = std::move(*sound);
    // Analytics carry the document id, the uuid and the text "server".
    dance.analyticProperties = {
        {PeAnalytics::PropertyKey::dance_name, document.id},
        {PeAnalytics::PropertyKey::dance_uuid, dance.identifier.uuidString()},
        {PeAnalytics::PropertyKey::dance_type, std::string(toString(DataSourceType::server))},
    };
    return dance;
}

}  // namespace korvane
