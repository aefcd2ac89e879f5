#pragma once
// AvatarItemModel: one entry of the avatar list, and its identity there. The add-avatar
// entry, a finished or preset avatar, a failed avatar, or one still being computed or
// downloaded. Two items are the same entry when they are the same case with equal payloads
// (an avatar by identifier and source only), so a cell survives a new thumbnail but is
// replaced when its record moves from processing to downloading.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "app/avatars/avatar_model.h"
#include "app/core/pe_analytics.h"

namespace korvane {

class CoreDataAvatar;

// What the failed-avatar entry carries: the record's local id and its partner ids (empty
// texts when there are none).
struct AvatarFailInfo {
    std::string coreDataKey;
    std::string avatarId;
    std::string scanId;

    bool operator==(const AvatarFailInfo&) const = default;
    size_t hash() const;
};

class AvatarItemModel {
  public:
    enum class Kind { addAvatar, avatar, failedAvatar, processing, downloading };

    static AvatarItemModel addAvatar() { return AvatarItemModel(Payload()); }
    static AvatarItemModel avatar(AvatarModel model) {
        return AvatarItemModel(Payload(std::move(model)));
    }
    static AvatarItemModel failedAvatar(AvatarFailInfo info) {
        return AvatarItemModel(Payload(std::move(info)));
    }
    static AvatarItemModel processing(std::string id) {
        return AvatarItemModel(Payload(Processing{std::move(id)}));
    }
    static AvatarItemModel downloading(std::string id) {
        return AvatarItemModel(Payload(Downloading{std::move(id)}));
    }

    // The entry of an unfinished record: processing (also for a missing or unknown status),
    // downloading or failed. None for a finished record (those come in as avatars) and for a
    // record without id. Main loop (the view context's records).
    static std::optional<AvatarItemModel> fromCoreData(const CoreDataAvatar& record);

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // The payload of the matching case, else none.
    const AvatarModel* avatarModel() const { return std::get_if<AvatarModel>(&payload_); }
    const AvatarFailInfo* failInfo() const { return std::get_if<AvatarFailInfo>(&payload_); }
    // The record id of a processing or downloading entry.
    std::optional<std::string> recordId() const;

    // avatar_cell_type, and for an avatar also its own analytics properties.
    PeAnalytics::Properties analyticParams() const;

    bool operator==(const AvatarItemModel& other) const { return payload_ == other.payload_; }
    size_t hash() const;

  private:
    struct Processing {
        std::string id;
        bool operator==(const Processing&) const = default;
    };
    struct Downloading {
        std::string id;
        bool operator==(const Downloading&) const = default;
    };
    // The alternatives in case order.
    using Payload =
        std::variant<std::monostate, AvatarModel, AvatarFailInfo, Processing, Downloading>;

    explicit AvatarItemModel(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

// "addAvatar", "avatar", "failed", "processing", "downloading": the avatar_cell_type value.
std::string_view cellTypeName(AvatarItemModel::Kind kind);

}  // namespace korvane

template <>
struct std::hash<korvane::AvatarFailInfo> {
    size_t operator()(const korvane::AvatarFailInfo& info) const { return info.hash(); }
};
template <>
struct std::hash<korvane::AvatarItemModel> {
    size_t operator()(const korvane::AvatarItemModel& item) const { return item.hash(); }
};
