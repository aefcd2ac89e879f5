#pragma once
// The rows of the settings list and of the developer menu, as plain values.
//
// Five kinds of row, each with its record:
//   LinkToWebItem  a web page (title, address, the event logged on a tap)
//   SwitchItem     a switch showing a stored value; `completion` stores the new state
//   CopybleItem    a text whose long press copies `copybleText`
//   SettingsItem   a nested list; `generator` builds its rows
//   ActionItem     a button-like row running `completion`
// Records hash and compare as the table in each struct says; actions never take part.
// SettingsRowType holds one record and hashes as its case number followed by the record's
// hash. A SettingsRow pairs a kind with a fresh identifier: rows hash by identifier alone and
// equal only when kind and identifier both are, so two builds of one list share no row.
//
// SettingsItemGenerator builds the rows anew on every call of items(), reading whatever
// stored state they show at that moment. Plain values; screens use them on the main loop.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/pe_analytics.h"
#include "app/core/uuid.h"
#include "platform/ui/draw/text/attributed_string.h"

namespace korvane {

class SettingsItemGenerator;

// Hashing and equality over all three fields.
struct LinkToWebItem {
    std::string title;
    std::string url;
    std::optional<PeAnalytics::Event> event;

    bool operator==(const LinkToWebItem&) const = default;
    size_t hashValue() const;
};

// Over title and isSwitchOn.
struct SwitchItem {
    std::string title;
    bool isSwitchOn = false;
    std::function<void(bool)> completion;

    bool operator==(const SwitchItem& other) const;
    size_t hashValue() const;
};

// Over both fields; the attributed text compares with its attributes.
struct CopybleItem {
    platform::ui::AttributedString text;
    std::string copybleText;

    bool operator==(const CopybleItem& other) const;
    size_t hashValue() const;
};

// Over title only.
struct SettingsItem {
    std::string title;
    std::shared_ptr<const SettingsItemGenerator> generator;

    bool operator==(const SettingsItem& other) const { return title == other.title; }
    size_t hashValue() const;
};

// Over title only.
struct ActionItem {
    std::string title;
    std::function<void()> completion;

    bool operator==(const ActionItem& other) const { return title == other.title; }
    size_t hashValue() const;
};

// linkToWeb, switchQuality, contactUs, settings, action — in that case order.
using SettingsRowType =
    std::variant<LinkToWebItem, SwitchItem, CopybleItem, SettingsItem, ActionItem>;

size_t hashValue(const SettingsRowType& type);

struct SettingsRow {
    SettingsRowType type;
    Uuid identifier = Uuid::random();

    bool operator==(const SettingsRow& other) const {
        return identifier == other.identifier && type == other.type;
    }
    size_t hashValue() const;

    // The row's title as the list shows it (the text for a copy row).
    std::string displayTitle() const;
};

class SettingsItemGenerator {
  public:
    virtual ~SettingsItemGenerator() = default;
    virtual std::vector<SettingsRow> items() const = 0;
};

}  // namespace korvane

template <>
struct std::hash<korvane::SettingsRow> {
    size_t operator()(const korvane::SettingsRow& row) const { return row.hashValue(); }
};
