#pragma once
// Where an avatar's files live: Documents/avatars/<identifier>/ holds its model
// "model_T.fbx" and its picture "thumbnail.png". The folder outlives the avatar.

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

inline constexpr const char* kAvatarModelFileName = "model_T.fbx";
inline constexpr const char* kAvatarThumbnailFileName = "thumbnail.png";

// The avatar's folder, created when missing (a failure to create it is ignored). None when
// the identifier cannot stand as one folder name: no file of such an avatar is touched.
std::optional<std::filesystem::path> avatarFolder(const std::string& identifier);

}  // namespace korvane
