/*
 * Builds predicate trees and tests them against an object's attribute values in memory.
 * predicateMatches walks compound nodes recursively down to single comparisons, which use
 * compareValues for their ordering.
 */
#include "platform/storage/object_store_fetch.h"

namespace platform::storage {

Predicate Predicate::compare(std::string attribute, Operator op, AttributeValue value) {
    return Predicate(Comparison{std::move(attribute), op, std::move(value)});
}

Predicate Predicate::all(std::vector<Predicate> terms) {
    return Predicate(Compound{true, std::move(terms)});
}

Predicate Predicate::any(std::vector<Predicate> terms) {
    return Predicate(Compound{false, std::move(terms)});
}

// Values of different kinds are ordered by their variant index, so nil sorts before everything and
// any text sorts before any integer; values of the same kind use that type's own operator<.
int compareValues(const AttributeValue& a, const AttributeValue& b) {
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;  // nil (index 0) first
    return std::visit(
        [&](const auto& left) -> int {
            using V = std::decay_t<decltype(left)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return 0;
            } else {
                const auto& right = std::get<V>(b);
                if (left < right) return -1;
                if (right < left) return 1;
                return 0;
            }
        },
        a);
}

bool predicateMatches(const Predicate& predicate, const EntityDescription& entity,
                      const std::vector<AttributeValue>& values) {
    // An empty all() matches everything and an empty any() matches nothing, because the loop never
    // runs and requireAll is returned as it is.
    if (const auto* compound = std::get_if<Predicate::Compound>(&predicate.node())) {
        for (const auto& term : compound->terms) {
            bool matched = predicateMatches(term, entity, values);
            if (compound->requireAll && !matched) return false;
            if (!compound->requireAll && matched) return true;
        }
        return compound->requireAll;
    }
    const auto& comparison = std::get<Predicate::Comparison>(predicate.node());
    auto index = entity.attributeIndex(comparison.attribute);
    // An attribute the entity lacks, or a values vector too short to hold it, fails every
    // operator, notEqual included.
    if (!index || *index >= values.size()) return false;
    const auto& value = values[*index];
    bool eitherNil = std::holds_alternative<std::monostate>(value) ||
                     std::holds_alternative<std::monostate>(comparison.value);
    int order = compareValues(value, comparison.value);
    switch (comparison.op) {
        case Predicate::Operator::equal:
            return order == 0;
        case Predicate::Operator::notEqual:
            return order != 0;
        // Ordering operators never match against nil. With age nil, "age less than 30" gets order
        // -1 from compareValues but still returns false. Equality, by contrast, does hold for nil
        // against nil.
        case Predicate::Operator::less:
            return !eitherNil && order < 0;
        case Predicate::Operator::lessOrEqual:
            return !eitherNil && order <= 0;
        case Predicate::Operator::greater:
            return !eitherNil && order > 0;
        case Predicate::Operator::greaterOrEqual:
            return !eitherNil && order >= 0;
    }
    return false;
}

}  // namespace platform::storage
