/*
 * Changes the case of UTF-8 text through GLib's Unicode mapping, which allocates a new string that
 * is copied out and freed.
 */
#include "platform/ui/draw/text/text_case.h"

#include <glib.h>

namespace platform::ui {

namespace {

std::string mapCase(std::string_view text, gchar* (*convert)(const gchar*, gssize)) {
    // Invalid UTF-8 comes back unchanged rather than being mapped.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    gchar* mapped = convert(text.data(), static_cast<gssize>(text.size()));
    std::string result(mapped);
    g_free(mapped);
    return result;
}

}  // namespace

std::string uppercased(std::string_view text) {
    return mapCase(text, g_utf8_strup);
}

std::string lowercased(std::string_view text) {
    return mapCase(text, g_utf8_strdown);
}

}  // namespace platform::ui
