/*
 * Validates JSON read from the partner service and reports errors that name the record and the
 * member. JSONReader::object checks for an object and keeps a pointer to it, so the value must
 * outlive the reader. The required readers, text and textMap, fail on an absent or null member.
 * The optional readers return none for both and fail only on a wrong type.
 */
#include "app/qubo/qubo_json.h"

#include <cstdio>

namespace korvane {

using nlohmann::json;

platform::Result<JSONReader> JSONReader::object(const json& value, std::string record) {
    if (!value.is_object()) return platform::fail(record + ": the body is not a JSON object");
    return JSONReader(&value, std::move(record));
}

platform::Error JSONReader::missing(const std::string& key) const {
    return platform::Error(record_ + ": missing member \"" + key + "\"");
}

platform::Error JSONReader::wrongType(const std::string& key, const char* expected) const {
    return platform::Error(record_ + ": member \"" + key + "\" is not " + expected);
}

platform::Result<std::string> JSONReader::text(const std::string& key) const {
    auto it = value_->find(key);
    // Null counts as missing, so {"email": null} read for RegisterInfo gives "RegisterInfo:
    // missing member "email"".
    if (it == value_->end() || it->is_null()) return platform::fail(missing(key));
    if (!it->is_string()) return platform::fail(wrongType(key, "text"));
    return it->get<std::string>();
}

platform::Result<std::optional<std::string>> JSONReader::optionalText(
    const std::string& key) const {
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return platform::fail(wrongType(key, "text"));
    return std::optional<std::string>(it->get<std::string>());
}

platform::Result<std::optional<double>> JSONReader::optionalNumber(const std::string& key) const {
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return std::optional<double>();
    if (!it->is_number()) return platform::fail(wrongType(key, "a number"));
    // Any JSON number is accepted, integer or not, and read as a double.
    return std::optional<double>(it->get<double>());
}

platform::Result<std::vector<std::pair<std::string, std::string>>> JSONReader::textMap(
    const std::string& key) const {
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return platform::fail(missing(key));
    if (!it->is_object()) return platform::fail(wrongType(key, "an object"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, member] : it->items()) {
        // Stops at the first non-text member and names it with a dotted path, e.g. "fields.size".
        // Entries follow the object's key-sorted order.
        if (!member.is_string()) return platform::fail(wrongType(key + "." + name, "text"));
        entries.emplace_back(name, member.get<std::string>());
    }
    return entries;
}

platform::Result<json> parseJSON(const Bytes& bytes, const std::string& record) {
    if (bytes.empty()) return platform::fail(record + ": the body is empty");
    // Parsing runs with exceptions off, so malformed input yields a discarded value instead of
    // throwing.
    json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return platform::fail(record + ": the body is not JSON");
    return parsed;
}

void printDecodingError(const platform::Error& error) {
    // Flushed at once, so the message appears even when stdout is buffered.
    std::printf("%s\n", error.message.c_str());
    std::fflush(stdout);
}

}  // namespace korvane
