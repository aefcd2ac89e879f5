#pragma once
// Pasteboard: the clipboard as text, as the controls that copy see it (CopyableLabel). Its
// owner hands a control the pasteboard to use: the desktop clipboard that the window host
// provides (SdlPasteboard, host/pasteboard.h) or any other. Main loop only.

#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    virtual void setString(const std::string& text) = 0;
    virtual std::optional<std::string> string() const = 0;
};

}  // namespace platform::ui
