#pragma once
// Constant tables that give each value of an enum its name (in files, settings or a peer's
// answers), looked up both ways:
//
//   constexpr std::array<std::pair<FileFormat, std::string_view>, 2> kFormats{{...}};
//   std::string_view text = nameIn(kFormats, FileFormat::png);
//   std::optional<FileFormat> format = valueNamed(kFormats, "png");

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace korvane {

template <class Value, std::size_t N>
using NameTable = std::array<std::pair<Value, std::string_view>, N>;

// The name of `value`; empty for a value the table does not hold.
template <class Value, std::size_t N>
std::string_view nameIn(const NameTable<Value, N>& table, Value value) {
    for (const auto& [entry, name] : table) {
        if (entry == value) return name;
    }
    return {};
}

// The value whose name is `name` exactly, or none.
template <class Value, std::size_t N>
std::optional<Value> valueNamed(const NameTable<Value, N>& table, std::string_view name) {
    for (const auto& [entry, entryName] : table) {
        if (entryName == name) return entry;
    }
    return std::nullopt;
}

}  // namespace korvane
