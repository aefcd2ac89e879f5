#pragma once
// AttributedString: UTF-8 text with attributes over ranges (font, colours, kerning,
// underline). Ranges count bytes of the UTF-8 text; rangeOf() finds them. Attributes of later
// ranges win where ranges overlap; whatever no range sets comes from the defaults of whoever
// lays the text out (a label's font and colour). Plain value.
//
//   AttributedString text("Terms of Use and Privacy Policy");
//   text.addAttributes({.foregroundColor = blue, .underline = true}, *text.rangeOf("Terms of
//   Use"));

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/draw/text/font.h"

namespace platform::ui {

struct TextRange {
    size_t location = 0;  // bytes from the start
    size_t length = 0;    // bytes
    bool operator==(const TextRange&) const = default;
};

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<double> kern;  // extra points between characters
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
  public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    size_t length() const { return text_.size(); }
    const std::vector<Run>& runs() const { return runs_; }

    // Ranges past the end are cut at the end.
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void append(const AttributedString& other);
    // The first occurrence of `needle` at or after `from`; none when absent.
    std::optional<TextRange> rangeOf(const std::string& needle, size_t from = 0) const;

    bool operator==(const AttributedString&) const = default;

  private:
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace platform::ui
