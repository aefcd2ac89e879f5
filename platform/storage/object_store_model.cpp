/*
 * Validates an object model before a store uses it and answers name lookups on it. validate checks
 * every entity name first, then each entity's attributes and relationships through validateEntity,
 * and stops at the first failure with a message that names it. valueFits also serves to check
 * default values. Lookups are linear scans that return the first match.
 */
#include "platform/storage/object_store_model.h"

#include <set>

namespace platform::storage {

namespace {

// The primary-key column every table has.
constexpr const char* kReservedColumn = "Z_PK";

// Accepts 1 to 64 ASCII letters, digits and underscores that do not start with a digit, so "2x"
// and "a-b" both fail.
bool isIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    for (char c : name) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The caller's set collects names across calls, so a repeat is caught only among names checked
// with the same set.
Status checkName(const std::string& name, const std::string& what, std::set<std::string>& seen) {
    if (!isIdentifier(name) || name == kReservedColumn)
        return fail("invalid " + what + " name \"" + name + "\"");
    if (!seen.insert(name).second) return fail("repeated " + what + " name \"" + name + "\"");
    return {};
}

Status validateEntity(const ObjectModel& model, const EntityDescription& entity) {
    // Attributes and relationships share this set, so a relationship may not reuse an attribute's
    // name.
    std::set<std::string> names;
    for (const auto& attribute : entity.attributes) {
        if (auto checked = checkName(attribute.name, "attribute", names); !checked) return checked;
        if (!valueFits(attribute.type, attribute.defaultValue)) {
            return fail("default of " + entity.name + "." + attribute.name + " has the wrong type");
        }
    }
    for (const auto& relationship : entity.relationships) {
        if (auto checked = checkName(relationship.name, "relationship", names); !checked)
            return checked;
        const auto* destination = model.entity(relationship.destinationEntity);
        if (!destination)
            return fail("relationship " + entity.name + "." + relationship.name +
                        " has no destination");
        // Both sides must agree. If Note.folder points at Folder with inverse notes, then
        // Folder.notes must point back at Note with inverse folder.
        auto inverse = destination->relationshipIndex(relationship.inverseName);
        if (!inverse || destination->relationships[*inverse].destinationEntity != entity.name ||
            destination->relationships[*inverse].inverseName != relationship.name) {
            return fail("relationship " + entity.name + "." + relationship.name +
                        " has no matching inverse");
        }
    }
    return {};
}

}  // namespace

bool valueFits(AttributeType type, const AttributeValue& value) {
    // Nil fits every type here, whether the attribute is optional or not.
    if (std::holds_alternative<std::monostate>(value)) return true;
    switch (type) {
        case AttributeType::text:
        case AttributeType::url:
            return std::holds_alternative<std::string>(value);
        case AttributeType::integer:
            return std::holds_alternative<int64_t>(value);
        // integer32 values are held as int64_t and fit only within the 32-bit range, so 3000000000
        // fails.
        case AttributeType::integer32: {
            const auto* number = std::get_if<int64_t>(&value);
            return number && *number >= INT32_MIN && *number <= INT32_MAX;
        }
        case AttributeType::decimal:
            return std::holds_alternative<double>(value);
        case AttributeType::boolean:
            return std::holds_alternative<bool>(value);
        case AttributeType::date:
            return std::holds_alternative<Date>(value);
        case AttributeType::bytes:
            return std::holds_alternative<Blob>(value);
    }
    return false;
}

// The names follow AttributeValue's alternative order, so the variant index picks the matching
// text.
const char* describeKind(const AttributeValue& value) {
    static constexpr const char* kNames[] = {"nil",     "text", "integer", "decimal",
                                             "boolean", "date", "bytes"};
    return kNames[value.index()];
}

std::optional<size_t> EntityDescription::attributeIndex(const std::string& attribute) const {
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attribute) return i;
    }
    return std::nullopt;
}

std::optional<size_t> EntityDescription::relationshipIndex(const std::string& relationship) const {
    for (size_t i = 0; i < relationships.size(); ++i) {
        if (relationships[i].name == relationship) return i;
    }
    return std::nullopt;
}

const EntityDescription* ObjectModel::entity(const std::string& entityName) const {
    for (const auto& entity : entities) {
        if (entity.name == entityName) return &entity;
    }
    return nullptr;
}

Status ObjectModel::validate() const {
    if (!isIdentifier(name)) return fail("invalid model name \"" + name + "\"");
    std::set<std::string> entityNames;
    // All entity names are checked before any relationship is, so the destination lookups in
    // validateEntity never meet a repeated entity name.
    for (const auto& entity : entities) {
        if (auto checked = checkName(entity.name, "entity", entityNames); !checked) return checked;
    }
    for (const auto& entity : entities) {
        if (auto checked = validateEntity(*this, entity); !checked) return checked;
    }
    return {};
}

}  // namespace platform::storage
