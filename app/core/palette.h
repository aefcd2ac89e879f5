#pragma once
// Palette: the app's nine colours. Eight come from the named colours of the app's resources
// and one (`opaqueBlack`) is fixed here. Each is looked up once, on first use, and kept for
// the life of the process; a name missing from the resources stops the process at that first
// use (see named_colors.h).
//
// Main loop only, like every view that paints with them; the first lookup is guarded anyway,
// so two first uses from two threads make one value.
//
// "A colour at a number" in the kit means the colour with its alpha replaced (not multiplied):
//   Palette::black().withAlpha(0.64f)

#include "platform/base/geometry.h"

namespace korvane {

struct Palette {
    static const platform::Color& primary();      // accent: primary buttons, bar tint
    static const platform::Color& secondary();    // secondary buttons, bubbles
    static const platform::Color& black();        // screen backgrounds, dark buttons
    static const platform::Color& green();        // offscreen render background
    static const platform::Color& hole();         // bottom-sheet content background
    static const platform::Color& blue();         // link and accent text
    static const platform::Color& yellow();       // yellow tags, share bubble
    static const platform::Color& gray();         // avatar cells, permission prompt
    static const platform::Color& opaqueBlack();  // (0, 0, 0, 1): shadows
    static const platform::Color& white();        // the system white
};

}  // namespace korvane
