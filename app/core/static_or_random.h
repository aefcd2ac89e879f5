/*
 * Holds a value of type T that is either one fixed value or a closed range, stored as a variant so
 * only one form exists at a time. Instances come only from fixed, range or decode, because the
 * constructors are private. encode and decode translate to and from JSON. decode turns every
 * malformed input, including any nlohmann exception, into a failed Result instead of throwing.
 */
#pragma once
// StaticOrRandom<T>: a coded value that is either fixed ("s") or a closed range ("r").
// Coded form: {"base": "s", "data": 2.5} or {"base": "r", "data": [1, 3]}.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace korvane {

template <class T>
class StaticOrRandom {
  public:
    struct Range {
        T lower;
        T upper;
        bool operator==(const Range&) const = default;
    };

    static StaticOrRandom fixed(T value) { return StaticOrRandom(std::move(value)); }
    // The caller guarantees lower <= upper.
    static StaticOrRandom range(T lower, T upper) {
        return StaticOrRandom(Range{std::move(lower), std::move(upper)});
    }

    bool isStatic() const { return std::holds_alternative<T>(value_); }
    const T* staticValue() const { return std::get_if<T>(&value_); }
    const Range* rangeValue() const { return std::get_if<Range>(&value_); }

    nlohmann::json encode() const {
        if (auto* fixedValue = staticValue()) return {{"base", "s"}, {"data", *fixedValue}};
        // The value is not static here, so the variant holds a Range and this dereference is
        // valid.
        const auto& r = *rangeValue();
        return {{"base", "r"}, {"data", nlohmann::json::array({r.lower, r.upper})}};
    }

    static platform::Result<StaticOrRandom> decode(const nlohmann::json& coded) {
        try {
            if (!coded.is_object() || !coded.contains("base") || !coded.contains("data")) {
                return platform::fail("StaticOrRandom: missing \"base\" or \"data\"");
            }
            const auto& base = coded.at("base");
            if (!base.is_string()) return platform::fail("StaticOrRandom: \"base\" is not text");
            const auto& data = coded.at("data");
            // Any JSON value that converts to T is accepted here; a type mismatch throws and is
            // caught below.
            if (base == "s") return fixed(data.get<T>());
            if (base == "r") {
                if (!data.is_array() || data.size() != 2) {
                    return platform::fail("StaticOrRandom: a range needs two bounds");
                }
                T lower = data[0].get<T>();
                T upper = data[1].get<T>();
                // Equal bounds pass, so [2, 2] decodes as a range holding one value, not as a
                // fixed value.
                if (upper < lower)
                    return platform::fail("StaticOrRandom: range bounds out of order");
                return range(std::move(lower), std::move(upper));
            }
            // base was checked to be a string, so this get cannot throw; for example base "x"
            // gives: unknown base "x".
            return platform::fail("StaticOrRandom: unknown base \"" + base.get<std::string>() +
                                  "\"");
        } catch (const nlohmann::json::exception& error) {
            return platform::fail(std::string("StaticOrRandom: ") + error.what());
        }
    }

    bool operator==(const StaticOrRandom&) const = default;

  private:
    explicit StaticOrRandom(T value) : value_(std::move(value)) {}
    explicit StaticOrRandom(Range range) : value_(std::move(range)) {}
    std::variant<T, Range> value_;
};

}  // namespace korvane
