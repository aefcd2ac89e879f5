/*
 * Turns a job's fraction into a whole percentage and writes only when it rises above shown_, which
 * starts at -1 so even 0% appears once; output is a redrawn bar on a TTY or a plain line
 * otherwise, and end() closes an open bar line.
 */
#include "app/cli/terminal_progress.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <string>

namespace korvane {

void TerminalProgress::show(double fraction) {
    const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    // The tiny epsilon keeps a value such as 0.29, whose product with 100 is 28.999999999999996,
    // from flooring to 28.
    const int percent = static_cast<int>(std::floor(clamped * 100.0 + 1e-9));
    if (percent <= shown_) return;
    shown_ = percent;
    if (!isTTY_) {
        out_ << percent << "%" << std::endl;
        return;
    }
    const int filled = percent * kBarWidth / 100;
    out_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
         << std::setw(3) << percent << "%" << std::flush;
    lineOpen_ = true;
}

void TerminalProgress::end() {
    if (!lineOpen_) return;
    out_ << std::endl;
    lineOpen_ = false;
}

}  // namespace korvane
