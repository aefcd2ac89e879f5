/*
 * Stores the text with a flat list of runs in the order they were added. No call merges, splits or
 * sorts runs, so overlapping ranges all stay in the list.
 */
#include "platform/ui/draw/text/attributed_string.h"

#include <algorithm>

namespace platform::ui {

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : text_(std::move(text)) {
    // A default attribute set or empty text adds no run, so the result equals a string built from
    // the text alone.
    if (attributes != TextAttributes{} && !text_.empty())
        runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    if (range.location >= text_.size()) return;
    // Clamps to the end: location 3 and length 10 on 5 bytes gives length 2.
    range.length = std::min(range.length, text_.size() - range.location);
    if (range.length == 0) return;
    runs_.push_back({range, attributes});
}

void AttributedString::append(const AttributedString& other) {
    size_t offset = text_.size();
    text_ += other.text_;
    for (Run run : other.runs_) {
        // Runs shift by the old length: appending to "ab" moves a run at 0 to 2.
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
}

std::optional<TextRange> AttributedString::rangeOf(const std::string& needle, size_t from) const {
    if (needle.empty()) return std::nullopt;
    size_t at = text_.find(needle, from);
    if (at == std::string::npos) return std::nullopt;
    return TextRange{at, needle.size()};
}

}  // namespace platform::ui
