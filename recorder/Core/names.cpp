/*
 * Checks and makes the textual UUIDs that name recording folders; every id made here passes the
 * check.
 */
#include "recorder/Core/names.h"

#include <cctype>
#include <cstdint>
#include <random>

namespace qv7 {

bool isRecordingID(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Hyphens sit at 8, 13, 18 and 23, splitting the 32 digits into groups of 8-4-4-4-12.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string makeRecordingID() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    uint8_t bytes[16];
    // Two 64-bit draws fill the 16 bytes, lowest byte first.
    for (int i = 0; i < 16; i += 8) {
        const uint64_t value = random();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives 16 × 2 digits plus 4 hyphens, the 36
        // characters `isRecordingID` expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace qv7
