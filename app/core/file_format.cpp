#include "app/core/file_format.h"

#include <array>
#include <utility>

namespace korvane {

namespace {
constexpr std::array<std::pair<FileFormat, std::string_view>, 11> kFormats{{
    {FileFormat::json, "json"},
    {FileFormat::txt, "txt"},
    {FileFormat::png, "png"},
    {FileFormat::svg, "svg"},
    {FileFormat::mov, "mov"},
    {FileFormat::gif, "gif"},
    {FileFormat::mp4, "mp4"},
    {FileFormat::msgpack, "msgpack"},
    {FileFormat::zip, "zip"},
    {FileFormat::dae, "dae"},
    {FileFormat::fbx, "fbx"},
}};
}  // namespace

std::string_view toString(FileFormat format) {
    for (const auto& [value, text] : kFormats) {
        if (value == format) return text;
    }
    return {};
}

std::optional<FileFormat> fileFormatFromString(std::string_view text) {
    for (const auto& [value, name] : kFormats) {
        if (name == text) return value;
    }
    return std::nullopt;
}

}  // namespace korvane
