#pragma once
// CoreDataAvatarStatus: the status texts of an avatar record. Readers count a missing or
// unknown text as processing.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class CoreDataAvatar;

enum class CoreDataAvatarStatus { processing, downloading, finished, failed };

// "processing", "downloading", "finished", "failed".
std::string_view toString(CoreDataAvatarStatus status);
// The status a record's text stands for; none and unknown texts read as processing.
CoreDataAvatarStatus avatarStatusFromText(const std::optional<std::string>& text);
CoreDataAvatarStatus avatarStatus(const CoreDataAvatar& record);

}  // namespace korvane
