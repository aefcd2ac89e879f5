/*
 * Orders field values for ordered queries: first by a rank of kinds, then by value within a kind,
 * recursing into arrays and maps.
 */
#include "platform/cloud/document_db_value.h"

#include <algorithm>

namespace platform::cloud {

namespace {

// Integers and doubles share one rank: they order by value.
int rank(FieldValue::Type type) {
    switch (type) {
        case FieldValue::Type::null:
            return 0;
        case FieldValue::Type::boolean:
            return 1;
        case FieldValue::Type::integer:
        case FieldValue::Type::number:
            return 2;
        case FieldValue::Type::text:
            return 3;
        case FieldValue::Type::array:
            return 4;
        case FieldValue::Type::map:
            return 5;
    }
    return 0;
}

template <class T>
int compareOrdered(const T& a, const T& b) {
    // Needs only operator<; the two are equal when neither is less.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const FieldValue& a, const FieldValue& b) {
    // Two integers compare exactly. A mix of kinds goes through double, so 3 against 2.5 gives 1.
    if (a.integer() && b.integer()) return compareOrdered(*a.integer(), *b.integer());
    auto asDouble = [](const FieldValue& v) {
        return v.integer() ? static_cast<double>(*v.integer()) : *v.number();
    };
    return compareOrdered(asDouble(a), asDouble(b));
}

}  // namespace

int compareFieldValues(const FieldValue& a, const FieldValue& b) {
    // Equal ranks can still mean different types, but only for integers and doubles, and
    // compareNumbers handles that mix.
    if (int byRank = compareOrdered(rank(a.type()), rank(b.type())); byRank != 0) return byRank;
    switch (a.type()) {
        case FieldValue::Type::null:
            return 0;
        case FieldValue::Type::boolean:
            // false comes before true.
            return compareOrdered(*a.boolean(), *b.boolean());
        case FieldValue::Type::integer:
        case FieldValue::Type::number:
            return compareNumbers(a, b);
        case FieldValue::Type::text:
            // Texts compare in std::string order, byte by byte.
            return compareOrdered(*a.text(), *b.text());
        case FieldValue::Type::array: {
            const auto& left = *a.array();
            const auto& right = *b.array();
            // Compares element by element, then by length, so [1, 2] comes before [1, 2, 0].
            for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
                if (int order = compareFieldValues(left[i], right[i]); order != 0) return order;
            }
            return compareOrdered(left.size(), right.size());
        }
        case FieldValue::Type::map: {
            const auto& left = *a.map();
            const auto& right = *b.map();
            auto l = left.begin();
            auto r = right.begin();
            // Maps iterate in key order, and the first differing key or value decides: {a: 1}
            // comes before {b: 0}.
            for (; l != left.end() && r != right.end(); ++l, ++r) {
                if (int byKey = compareOrdered(l->first, r->first); byKey != 0) return byKey;
                if (int byValue = compareFieldValues(l->second, r->second); byValue != 0)
                    return byValue;
            }
            return compareOrdered(left.size(), right.size());
        }
    }
    return 0;
}

}  // namespace platform::cloud
