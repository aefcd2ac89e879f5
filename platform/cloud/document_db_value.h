#pragma once
// The typed values of document fields: null, bool, integer, double, text, array and map.
// Integers and doubles stay distinct (1 and 1.0 are different values), as the hosted
// database keeps them.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform::cloud {

class FieldValue {
  public:
    using Array = std::vector<FieldValue>;
    using Map = std::map<std::string, FieldValue>;
    enum class Type { null, boolean, integer, number, text, array, map };

    FieldValue() = default;                                        // null
    FieldValue(std::nullptr_t) {}                                  // NOLINT
    FieldValue(bool value) : value_(value) {}                      // NOLINT
    FieldValue(int value) : value_(int64_t{value}) {}              // NOLINT
    FieldValue(int64_t value) : value_(value) {}                   // NOLINT
    FieldValue(double value) : value_(value) {}                    // NOLINT
    FieldValue(std::string value) : value_(std::move(value)) {}    // NOLINT
    FieldValue(const char* value) : value_(std::string(value)) {}  // NOLINT
    FieldValue(Array value) : value_(std::move(value)) {}          // NOLINT
    FieldValue(Map value) : value_(std::move(value)) {}            // NOLINT

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNull() const { return type() == Type::null; }
    // Each accessor gives the value when it has that type, else none.
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&value_); }
    const double* number() const { return std::get_if<double>(&value_); }
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Map* map() const { return std::get_if<Map>(&value_); }

    bool operator==(const FieldValue& other) const { return value_ == other.value_; }

  private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Array, Map> value_;
};

using FieldMap = FieldValue::Map;

// The order of an ordered query: null, booleans, numbers (integers and doubles by value),
// texts, arrays, maps; within a kind by value. Negative, zero or positive.
int compareFieldValues(const FieldValue& a, const FieldValue& b);

}  // namespace platform::cloud
