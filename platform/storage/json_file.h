#pragma once
// Reading a JSON settings file of the config folder (the user's settings.json, the user
// defaults, the services' state, stored credentials). Anything may stand under such a name: a
// pipe, a link to a device, a file grown without bound or nested deeper than the parser's
// stack allows. readJsonObjectFile is the one way those files are read: it reads through
// readRegularFile (files.h: only a regular file, a link followed to one, no blocking open, at
// most `maxBytes`) and refuses a text nested deeper than `maxDepth` before it is parsed, so a
// hostile file is an error value like any damaged one and never hangs or crashes its reader.
//
// Free function, any thread; changes nothing on disk.
//
//   auto values = readJsonObjectFile(folders.config / "settings.json");
//   if (!values && values.error().code == ENOENT) { /* no file: the defaults */ }

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace platform::storage {

struct JsonFileLimits {
    size_t maxBytes = 16 * 1024 * 1024;
    int maxDepth = 256;  // arrays and objects inside one another
};

// The JSON object in `file`. Fails with code ENOENT when nothing is there, and otherwise with
// a message saying what is wrong ("is not a regular file", "is larger than …", "is nested
// deeper than …", the parser's complaint, "it holds no JSON object"), without the file's name.
Result<nlohmann::json> readJsonObjectFile(const std::filesystem::path& file,
                                          JsonFileLimits limits = {});

// The JSON object in `text` (a value kept inside a config file, a fetched configuration),
// held to the same nesting limit; the error says what is wrong.
Result<nlohmann::json> parseJsonObject(std::string_view text, int maxDepth = 256);

// The deepest nesting of arrays and objects in a JSON text, counted up to `stopAt + 1` (the
// scan ends there). Brackets inside strings do not count.
int jsonNestingDepth(std::string_view text, int stopAt);

}  // namespace platform::storage
