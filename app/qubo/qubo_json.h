#pragma once
// Strict reading of the partner's JSON records: required members must be present with the
// right type, optional ones may be absent or null, other members are ignored. Reading
// errors name the record and the member, never a value, so they are safe to print.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace korvane {

using Bytes = std::vector<unsigned char>;

class JSONReader {
  public:
    // Fails unless `value` is an object.
    static platform::Result<JSONReader> object(const nlohmann::json& value, std::string record);

    platform::Result<std::string> text(const std::string& key) const;
    platform::Result<std::optional<std::string>> optionalText(const std::string& key) const;
    platform::Result<std::optional<double>> optionalNumber(const std::string& key) const;
    // An object whose members are all texts.
    platform::Result<std::vector<std::pair<std::string, std::string>>> textMap(
        const std::string& key) const;

  private:
    JSONReader(const nlohmann::json* value, std::string record)
        : value_(value), record_(std::move(record)) {}
    platform::Error missing(const std::string& key) const;
    platform::Error wrongType(const std::string& key, const char* expected) const;

    const nlohmann::json* value_;
    std::string record_;
};

// Parses bytes as JSON; the error names the record and says only that the text is not JSON.
platform::Result<nlohmann::json> parseJSON(const Bytes& bytes, const std::string& record);

// Reads a record from JSON bytes with a fresh reader; on failure prints the reading error
// (one line on standard output) and gives none.
template <class T>
std::optional<T> decodeJSON(const Bytes& bytes);

void printDecodingError(const platform::Error& error);

template <class T>
std::optional<T> decodeJSON(const Bytes& bytes) {
    auto parsed = parseJSON(bytes, T::recordName);
    if (!parsed) {
        printDecodingError(parsed.error());
        return std::nullopt;
    }
    auto value = T::fromJSON(*parsed);
    if (!value) {
        printDecodingError(value.error());
        return std::nullopt;
    }
    return std::move(value).value();
}

}  // namespace korvane
