/*
 * Hashes and compares the records behind settings rows. A row type's hash mixes its variant index
 * with the record's hash, while a SettingsRow hashes by its identifier alone.
 */
#include "app/engagement/settings_items.h"

#include "app/core/hash_combine.h"

namespace korvane {

namespace {

size_t hashRowText(const std::string& text) {
    return std::hash<std::string>{}(text);
}

}  // namespace

size_t LinkToWebItem::hashValue() const {
    size_t seed = hashCombine(hashRowText(title), hashRowText(url));
    // Adding 1 keeps an event whose value is 0 apart from no event at all, which hashes as 0.
    return hashCombine(seed, event ? static_cast<size_t>(*event) + 1 : 0);
}

size_t SwitchItem::hashValue() const {
    return hashCombine(hashRowText(title), isSwitchOn ? 1 : 0);
}

bool SwitchItem::operator==(const SwitchItem& other) const {
    // Equality goes through the hash of title and state, so completions never affect it.
    return hashValue() == other.hashValue();
}

size_t CopybleItem::hashValue() const {
    // Only the plain strings are hashed, so items that differ only in colors hash alike but still
    // compare unequal below.
    return hashCombine(hashRowText(text.string()), hashRowText(copybleText));
}

bool CopybleItem::operator==(const CopybleItem& other) const {
    if (copybleText != other.copybleText || text.string() != other.text.string()) return false;
    const auto& mine = text.runs();
    const auto& theirs = other.text.runs();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        if (!(mine[i].range == theirs[i].range) || !(mine[i].attributes == theirs[i].attributes)) {
            return false;
        }
    }
    return true;
}

size_t SettingsItem::hashValue() const {
    return hashRowText(title);
}

size_t ActionItem::hashValue() const {
    return hashRowText(title);
}

size_t hashValue(const SettingsRowType& type) {
    const size_t record = std::visit([](const auto& item) { return item.hashValue(); }, type);
    // The index separates records with the same hash; for example, a SettingsItem and an
    // ActionItem both titled "Debug" differ by index 3 versus 4.
    return hashCombine(type.index(), record);
}

size_t SettingsRow::hashValue() const {
    return std::hash<Uuid>{}(identifier);
}

std::string SettingsRow::displayTitle() const {
    if (const auto* copy = std::get_if<CopybleItem>(&type)) return copy->text.string();
    return std::visit(
        [](const auto& item) -> std::string {
            if constexpr (requires { item.title; }) {
                return item.title;
            } else {
                return {};
            }
        },
        type);
}

}  // namespace korvane
