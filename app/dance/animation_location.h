#pragma once
// Which catalogue to read: the world's, the one of the device's region, or one named.

#include <compare>
#include <optional>
#include <string>

namespace korvane {

class AnimationLocation {
  public:
    enum class Kind { world, current, custom };

    static AnimationLocation world() { return AnimationLocation(Kind::world, {}); }
    static AnimationLocation current() { return AnimationLocation(Kind::current, {}); }
    static AnimationLocation custom(std::string name) {
        return AnimationLocation(Kind::custom, std::move(name));
    }

    Kind kind() const { return kind_; }
    // The path component: "world"; the region code of the current locale, or "world" when
    // the locale has none; or the custom name.
    std::string regionValue() const;

    auto operator<=>(const AnimationLocation&) const = default;

  private:
    AnimationLocation(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
};

// The region of the current locale (LC_ALL, else LANG: "de_DE.UTF-8" → "DE"), when it is a
// region code (two capital letters or three digits).
std::optional<std::string> currentRegionCode();

}  // namespace korvane
