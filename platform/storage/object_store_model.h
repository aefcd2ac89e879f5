#pragma once
// The object store's data model: named entities with typed attributes (optional or not,
// with defaults) and to-one relationships that keep their inverse. A model is written in
// code by its owner and checked once when a store opens it; every table and column name
// the store uses comes from a checked model, never from values.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace platform::storage {

class ManagedObject;

// Times are kept to the microsecond.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using Blob = std::vector<unsigned char>;

enum class AttributeType {
    text,     // std::string
    url,      // std::string holding an address
    integer,  // int64_t (32-bit attributes are range-checked when set)
    integer32,
    decimal,  // double
    boolean,  // bool
    date,     // Date
    bytes,    // Blob
};

// One attribute value; monostate is "no value" (nil).
using AttributeValue = std::variant<std::monostate, std::string, int64_t, double, bool, Date, Blob>;

// True when `value` is nil or has the C++ type that `type` stores.
bool valueFits(AttributeType type, const AttributeValue& value);
// Short name of the value's kind for error texts ("text", "date", "nil", ...).
const char* describeKind(const AttributeValue& value);

struct AttributeDescription {
    AttributeDescription(std::string name, AttributeType type, bool optional = true,
                         AttributeValue defaultValue = {}, bool indexed = false)
        : name(std::move(name)),
          type(type),
          optional(optional),
          defaultValue(std::move(defaultValue)),
          indexed(indexed) {}

    std::string name;
    AttributeType type = AttributeType::text;
    bool optional = true;
    AttributeValue defaultValue;  // what a new object starts with
    bool indexed = false;
};

// A to-one relationship. Setting one side sets the inverse on the other object; deleting an
// object clears the relationships that point at it.
struct RelationshipDescription {
    RelationshipDescription(std::string name, std::string destinationEntity,
                            std::string inverseName)
        : name(std::move(name)),
          destinationEntity(std::move(destinationEntity)),
          inverseName(std::move(inverseName)) {}

    std::string name;
    std::string destinationEntity;
    std::string inverseName;
};

struct ManagedObjectInit;
using ObjectFactory = std::function<std::shared_ptr<ManagedObject>(ManagedObjectInit)>;

struct EntityDescription {
    EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                      std::vector<RelationshipDescription> relationships = {},
                      ObjectFactory factory = {})
        : name(std::move(name)),
          attributes(std::move(attributes)),
          relationships(std::move(relationships)),
          factory(std::move(factory)) {}

    std::string name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;
    // Makes the record object of this entity (a ManagedObject subclass); none gives a plain
    // ManagedObject. See ManagedObject::factory<T>().
    ObjectFactory factory;

    // Index of an attribute or relationship by name, or none.
    std::optional<size_t> attributeIndex(const std::string& attribute) const;
    std::optional<size_t> relationshipIndex(const std::string& relationship) const;
};

struct ObjectModel {
    std::string name;
    std::vector<EntityDescription> entities;

    const EntityDescription* entity(const std::string& entityName) const;
    // Checks names (letters, digits and "_", not starting with a digit, none reserved or
    // repeated), default values against their types, and that every relationship has a
    // destination with a matching inverse.
    Status validate() const;
};

}  // namespace platform::storage
