#pragma once
// Pasteboard: the clipboard as text. SdlPasteboard uses the desktop clipboard through SDL
// (the window host's video subsystem; without a display SDL keeps the text in the process);
// MemoryPasteboard keeps it in the object, for tests. Main loop only.

#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    virtual void setString(const std::string& text) = 0;
    virtual std::optional<std::string> string() const = 0;
};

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
