/*
 * Hashes the bytes with OpenSSL's one-shot SHA512 and writes the 64-byte digest as 128 lower-case
 * hex digits.
 */
#include "platform/net/digest.h"

#include <openssl/sha.h>

namespace platform::net {

std::string sha512Hex(std::string_view bytes) {
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* kHex = "0123456789abcdef";
    std::string text;
    text.reserve(sizeof(digest) * 2);
    // The high nibble comes first, so the byte 0xA7 becomes 'a' then '7'.
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace platform::net
