/*
 * Makes version 4 UUIDs from one shared 64-bit Mersenne Twister seeded once from random_device,
 * and writes them as upper-case hex in 8-4-4-4-12 groups.
 */
#include "app/core/uuid.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace korvane {

Uuid Uuid::random() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    Uuid uuid;
    {
        std::lock_guard lock(mutex);
        // Two 64-bit draws fill the 16 bytes, each written low byte first; the mutex serialises
        // use of the shared generator.
        for (size_t i = 0; i < uuid.bytes_.size(); i += 8) {
            uint64_t chunk = generator();
            for (size_t j = 0; j < 8; ++j)
                uuid.bytes_[i + j] = static_cast<uint8_t>(chunk >> (8 * j));
        }
    }
    uuid.bytes_[6] = static_cast<uint8_t>((uuid.bytes_[6] & 0x0f) | 0x40);  // version 4
    uuid.bytes_[8] = static_cast<uint8_t>((uuid.bytes_[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::string Uuid::uuidString() const {
    std::string text;
    char hex[3];
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes_[i]);
        text += hex;
    }
    return text;
}

}  // namespace korvane
