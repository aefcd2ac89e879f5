#pragma once
// The pasteboards behind the controls' Pasteboard (controls/pasteboard.h). SdlPasteboard uses
// the desktop clipboard through SDL (the window host's video subsystem; without a display SDL
// keeps the text in the process); MemoryPasteboard keeps it in the object, for tests. Main
// loop only.

#include <optional>
#include <string>

#include "platform/ui/controls/pasteboard.h"

namespace platform::ui {

class SdlPasteboard : public Pasteboard {
  public:
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
};

class MemoryPasteboard : public Pasteboard {
  public:
    void setString(const std::string& text) override { text_ = text; }
    std::optional<std::string> string() const override { return text_; }

  private:
    std::optional<std::string> text_;
};

}  // namespace platform::ui
