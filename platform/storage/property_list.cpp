/*
 * Reads a property-list file with libplist and converts its tree into JSON. Dictionaries and
 * arrays are converted recursively and scalars become JSON values, with data as base64 text and
 * dates as UTC timestamp text. A unique_ptr owns the libplist tree for the whole conversion.
 */
#include "platform/storage/property_list.h"

#include <plist/plist.h>

#include <ctime>
#include <memory>

#include "platform/base/base64.h"
#include "platform/storage/files.h"

namespace platform::storage {

namespace {

using nlohmann::json;

// Lets unique_ptr release a libplist tree through plist_free.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

json toJson(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            json object = json::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                // At the end of the dictionary the key comes back null, which ends the loop. Each
                // key string is freed after use, and the iterator is freed after the loop.
                plist_dict_next_item(node, iterator, &key, &value);
                if (!key) break;
                object[key] = toJson(value);
                free(key);
            }
            free(iterator);
            return object;
        }
        case PLIST_ARRAY: {
            json array = json::array();
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                array.push_back(toJson(plist_array_get_item(node, i)));
            return array;
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return value;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string value = text ? text : "";
            free(text);
            return value;
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            // Binary data has no JSON form, so it becomes base64 text.
            std::string encoded =
                base64Encode(reinterpret_cast<const unsigned char*>(data), length);
            free(data);
            return encoded;
        }
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // Property-list dates count seconds from 2001, and this offset turns them into Unix
            // time; a stored value of 60 becomes 978307260. The microseconds are not used, so the
            // text holds whole seconds only.
            constexpr time_t kSecondsFrom1970To2001 = 978307200;
            time_t moment = kSecondsFrom1970To2001 + seconds;
            std::tm utc{};
            gmtime_r(&moment, &utc);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
            return std::string(text);
        }
        default:
            // Node types not handled above become JSON null.
            return nullptr;
    }
}

}  // namespace

Result<nlohmann::json> readPropertyList(const std::filesystem::path& file) {
    auto bytes = readBytes(file);
    if (!bytes) return fail(bytes.error());
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes->data()),
                      static_cast<uint32_t>(bytes->size()), &root);
    // libplist leaves root null when the bytes do not parse, so the error names the file.
    if (!root) return fail("not a property list: " + file.string());
    std::unique_ptr<void, PlistDeleter> owner(root);
    // owner frees the tree once toJson returns or throws.
    return toJson(root);
}

}  // namespace platform::storage
