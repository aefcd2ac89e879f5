/*
 * Encodes bytes as padded base64 and decodes such text back, refusing any text that is malformed.
 * Encoding turns each group of three bytes into four characters and pads a short last group with
 * "="; decoding reverses this one quartet at a time.
 */
#include "platform/base/base64.h"

#include <array>

namespace platform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const unsigned char* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // A short last group fills only the high bytes: one byte "M" (0x4D) gives chunk 0x4D0000
        // and encodes as "TQ==".
        uint32_t chunk = uint32_t(data[i]) << 16;
        if (i + 1 < size) chunk |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

std::optional<std::vector<unsigned char>> base64Decode(std::string_view text) {
    std::array<int, 256> lookup;
    lookup.fill(-1);
    for (int i = 0; i < 64; ++i) lookup[static_cast<unsigned char>(kAlphabet[i])] = i;
    // Empty text passes this check and yields an empty vector.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // "=" counts as padding only in the last quartet and only in its third or fourth
            // place; anywhere else it fails the lookup.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            // A character after padding is refused, so "TQ=A" fails.
            if (padding > 0) return std::nullopt;
            values[j] = lookup[static_cast<unsigned char>(c)];
            if (values[j] < 0) return std::nullopt;
        }
        uint32_t chunk = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back((chunk >> 16) & 0xff);
        // One "=" drops the last byte and two drop the last two, so "TQ==" yields the single byte
        // 0x4D.
        if (padding < 2) out.push_back((chunk >> 8) & 0xff);
        if (padding < 1) out.push_back(chunk & 0xff);
    }
    return out;
}

}  // namespace platform
