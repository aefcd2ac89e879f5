#pragma once
// Priorities of layout constraints, 1...1000. A required constraint (1000) always holds; of
// optional ones a higher priority wins over a lower one.

namespace platform::ui {

using LayoutPriority = float;

namespace layout_priority {
inline constexpr LayoutPriority required = 1000;
inline constexpr LayoutPriority defaultHigh = 750;  // compression resistance
inline constexpr LayoutPriority dragThatCanResizeScene = 510;
inline constexpr LayoutPriority defaultLow = 250;       // content hugging
inline constexpr LayoutPriority fittingSizeLevel = 50;  // self-sizing's pull towards zero
}  // namespace layout_priority

enum class LayoutAxis { horizontal, vertical };

}  // namespace platform::ui
