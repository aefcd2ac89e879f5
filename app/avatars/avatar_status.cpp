/*
 * Maps CoreDataAvatarStatus to and from the text an avatar record stores, and reads a record's
 * status through that mapping.
 */
#include "app/avatars/avatar_status.h"

#include "app/core/core_data_model.h"

namespace korvane {

std::string_view toString(CoreDataAvatarStatus status) {
    switch (status) {
        case CoreDataAvatarStatus::processing:
            return "processing";
        case CoreDataAvatarStatus::downloading:
            return "downloading";
        case CoreDataAvatarStatus::finished:
            return "finished";
        case CoreDataAvatarStatus::failed:
            return "failed";
    }
    // Reached only for a value outside the four enumerators, which falls back to processing.
    return "processing";
}

CoreDataAvatarStatus avatarStatusFromText(const std::optional<std::string>& text) {
    if (!text) return CoreDataAvatarStatus::processing;
    // processing is not tested because every unmatched text returns it anyway; matching is exact
    // and case-sensitive, so "Finished" reads as processing.
    for (auto status : {CoreDataAvatarStatus::downloading, CoreDataAvatarStatus::finished,
                        CoreDataAvatarStatus::failed}) {
        if (*text == toString(status)) return status;
    }
    return CoreDataAvatarStatus::processing;
}

CoreDataAvatarStatus avatarStatus(const CoreDataAvatar& record) {
    return avatarStatusFromText(record.avatarStatus());
}

}  // namespace korvane
