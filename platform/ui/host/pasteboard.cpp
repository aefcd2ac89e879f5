/*
 * The desktop clipboard through SDL, starting video on first use. If video cannot start, setString
 * does nothing and string returns none.
 */
#include "platform/ui/host/pasteboard.h"

#include <SDL.h>

#include "platform/ui/host/session_bus.h"

namespace platform::ui {

namespace {
bool videoReady() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // This runs before SDL starts video, so that start connects to no session bus by forking.
    nameNoSessionBusUnlessOneIsThere();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}
}  // namespace

void SdlPasteboard::setString(const std::string& text) {
    if (videoReady()) SDL_SetClipboardText(text.c_str());
}

std::optional<std::string> SdlPasteboard::string() const {
    if (!videoReady() || !SDL_HasClipboardText()) return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text) return std::nullopt;
    std::string result(text);
    SDL_free(text);
    return result;
}

}  // namespace platform::ui
