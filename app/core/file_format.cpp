/*
 * Converts between FileFormat values and their extension texts using one constant table, so the
 * two directions cannot disagree. Both lookups are linear scans over the table's eleven entries.
 */
#include "app/core/file_format.h"

#include "app/core/name_table.h"

namespace korvane {

namespace {
constexpr NameTable<FileFormat, 11> kFormats{{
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
    return nameIn(kFormats, format);
}

std::optional<FileFormat> fileFormatFromString(std::string_view text) {
    return valueNamed(kFormats, text);
}

}  // namespace korvane
