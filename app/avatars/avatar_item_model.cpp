/*
 * Builds list entries from avatar records and gives each entry a hash consistent with its
 * equality. fromCoreData maps a record's status to a processing, downloading or failed entry. hash
 * mixes the variant's case index with the payload's own hash, and cellTypeName supplies the label
 * that analyticParams adds.
 */
#include "app/avatars/avatar_item_model.h"

#include <functional>

#include "app/avatars/avatar_status.h"
#include "app/core/core_data_model.h"
#include "app/core/hash_combine.h"

namespace korvane {

namespace {

size_t hashText(const std::string& text) {
    return std::hash<std::string>{}(text);
}

}  // namespace

size_t AvatarFailInfo::hash() const {
    // The three ids are mixed in a fixed order, so swapping avatarId and scanId generally changes
    // the hash.
    return hashCombine(hashCombine(hashText(coreDataKey), hashText(avatarId)), hashText(scanId));
}

std::optional<AvatarItemModel> AvatarItemModel::fromCoreData(const CoreDataAvatar& record) {
    auto id = record.id();
    if (!id) return std::nullopt;
    switch (avatarStatus(record)) {
        case CoreDataAvatarStatus::processing:
            return processing(*id);
        case CoreDataAvatarStatus::downloading:
            return downloading(*id);
        case CoreDataAvatarStatus::finished:
            return std::nullopt;
        case CoreDataAvatarStatus::failed: {
            // The partner ids start empty and stay empty when the record has no creation info or
            // the info lacks them.
            AvatarFailInfo info{*id, "", ""};
            if (auto quboInfo = record.quboInfo()) {
                info.avatarId = quboInfo->avatarId().value_or("");
                info.scanId = quboInfo->scanId().value_or("");
            }
            return failedAvatar(std::move(info));
        }
    }
    // Reached only when the status matches none of the cases above.
    return std::nullopt;
}

std::optional<std::string> AvatarItemModel::recordId() const {
    if (auto processing = std::get_if<Processing>(&payload_)) return processing->id;
    if (auto downloading = std::get_if<Downloading>(&payload_)) return downloading->id;
    return std::nullopt;
}

PeAnalytics::Properties AvatarItemModel::analyticParams() const {
    PeAnalytics::Properties properties;
    if (auto model = avatarModel()) properties = model->analyticParams;
    // This key is set after the model's properties are copied, so it overrides any
    // avatar_cell_type the model carried.
    properties[PeAnalytics::PropertyKey::avatar_cell_type] = std::string(cellTypeName(kind()));
    return properties;
}

size_t AvatarItemModel::hash() const {
    // Seeding with the case index separates entries whose payloads hash alike, such as processing
    // and downloading with the same id; the add-avatar entry hashes to the seed alone.
    size_t seed = std::hash<size_t>{}(payload_.index());
    if (auto model = avatarModel()) return hashCombine(seed, model->hash());
    if (auto info = failInfo()) return hashCombine(seed, info->hash());
    if (auto id = recordId()) return hashCombine(seed, hashText(*id));
    return seed;
}

std::string_view cellTypeName(AvatarItemModel::Kind kind) {
    switch (kind) {
        case AvatarItemModel::Kind::addAvatar:
            return "addAvatar";
        case AvatarItemModel::Kind::avatar:
            return "avatar";
        case AvatarItemModel::Kind::failedAvatar:
            return "failed";
        case AvatarItemModel::Kind::processing:
            return "processing";
        case AvatarItemModel::Kind::downloading:
            return "downloading";
    }
    // Reached only for a kind value outside the listed cases.
    return "addAvatar";
}

}  // namespace korvane
