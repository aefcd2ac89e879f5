#pragma once
// What to fetch from the object store: an entity, an optional predicate, sort descriptors
// and a limit. Predicates are values built in code (attribute, operator, value), so the
// store can both run them in SQL with bound parameters and test them against objects
// that are not saved yet. Attribute names are checked against the model before any SQL.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/storage/object_store_model.h"

namespace platform::storage {

class Predicate {
  public:
    enum class Operator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

    // attribute <op> value. Equality with nil matches objects that have no value.
    struct Comparison {
        std::string attribute;
        Operator op = Operator::equal;
        AttributeValue value;
    };
    // All terms hold (and), or at least one does (or).
    struct Compound {
        bool requireAll = true;
        std::vector<Predicate> terms;
    };
    using Node = std::variant<Comparison, Compound>;

    static Predicate compare(std::string attribute, Operator op, AttributeValue value);
    static Predicate equal(std::string attribute, AttributeValue value) {
        return compare(std::move(attribute), Operator::equal, std::move(value));
    }
    // Text values: a string literal must not become a boolean.
    static Predicate equal(std::string attribute, const std::string& text) {
        return equal(std::move(attribute), AttributeValue(text));
    }
    static Predicate equal(std::string attribute, const char* text) {
        return equal(std::move(attribute), AttributeValue(std::string(text)));
    }
    static Predicate all(std::vector<Predicate> terms);
    static Predicate any(std::vector<Predicate> terms);

    const Node& node() const { return *node_; }

  private:
    explicit Predicate(Node node) : node_(std::make_shared<const Node>(std::move(node))) {}
    std::shared_ptr<const Node> node_;
};

struct SortDescriptor {
    std::string attribute;
    bool ascending = true;  // nil sorts before any value
};

struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    size_t fetchLimit = 0;  // 0: no limit

    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

// Orders two values of one attribute the way the store's SQL does: nil first, then by
// value (texts byte by byte). Negative, zero or positive.
int compareValues(const AttributeValue& a, const AttributeValue& b);

// Whether an object with these attribute values (by the entity's attribute index) matches,
// with the store's SQL meaning. An unknown attribute never matches.
bool predicateMatches(const Predicate& predicate, const EntityDescription& entity,
                      const std::vector<AttributeValue>& values);

}  // namespace platform::storage
