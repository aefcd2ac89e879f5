#pragma once
// File kinds and their extensions.

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class FileFormat { json, txt, png, svg, mov, gif, mp4, msgpack, zip, dae, fbx };

// The extension text ("mp4").
std::string_view toString(FileFormat format);
// Exactly one of the eleven extension texts, case-sensitive; none otherwise.
std::optional<FileFormat> fileFormatFromString(std::string_view text);

}  // namespace korvane
