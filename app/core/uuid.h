#pragma once
// Random (version 4) UUIDs, written in the canonical upper-case form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

class Uuid {
  public:
    // A new random UUID.
    static Uuid random();

    std::string uuidString() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

  private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace korvane

template <>
struct std::hash<korvane::Uuid> {
    size_t operator()(const korvane::Uuid& uuid) const noexcept {
        size_t value = 0;
        for (uint8_t byte : uuid.bytes()) value = value * 131 + byte;
        return value;
    }
};
