/*
 * Parses JSON objects under size and depth bounds. readJsonObjectFile gets its text through
 * readRegularFile; parseJsonObject first measures bracket nesting with jsonNestingDepth and only
 * hands the text to nlohmann::json when it is within maxDepth, so a deep text is refused without
 * being parsed. Parser exceptions and non-object values become "file" errors with EINVAL.
 */
#include "platform/storage/json_file.h"

#include <cerrno>
#include <string>

#include "platform/storage/files.h"

namespace platform::storage {

using nlohmann::json;

// A single pass that tracks whether it is inside a string, including backslash escapes. "[[1]]"
// gives 2, "[\"[[\"]" gives 1, and with stopAt 1, "[[[" returns 2 at the second bracket.
int jsonNestingDepth(std::string_view text, int stopAt) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stopAt) return deepest;
                }
                break;
            case ']':
            case '}':
                // Extra closers never take the depth below zero, so unbalanced text cannot hide
                // later nesting.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

Result<json> parseJsonObject(std::string_view text, int maxDepth) {
    // The depth check comes before parsing, so the parser never meets a text nested deeper than
    // maxDepth.
    if (jsonNestingDepth(text, maxDepth) > maxDepth) {
        return fail(Error("file", EINVAL,
                          "it is nested deeper than " + std::to_string(maxDepth) + " levels"));
    }
    try {
        json values = json::parse(text);
        if (!values.is_object()) return fail(Error("file", EINVAL, "it holds no JSON object"));
        return values;
    } catch (const json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
        std::string cause = error.what();
        // The parser's bracketed prefix is cut off, and only the part after "] " is kept.
        if (auto end = cause.find("] "); end != std::string::npos) cause = cause.substr(end + 2);
        return fail(Error("file", EINVAL, cause));
    }
}

Result<json> readJsonObjectFile(const std::filesystem::path& file, JsonFileLimits limits) {
    auto text = readRegularFile(file, limits.maxBytes);
    if (!text) return fail(text.error());
    return parseJsonObject(*text, limits.maxDepth);
}

}  // namespace platform::storage
