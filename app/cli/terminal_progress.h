#pragma once
// TerminalProgress: a job's progress on a terminal. On a TTY it redraws one bar in place
// ("[#######.............]  35%"); elsewhere (a pipe, a log file) it writes a plain line each
// time the whole percentage grows ("35%"). Main loop only.

#include <ostream>

namespace korvane {

class TerminalProgress {
  public:
    static constexpr int kBarWidth = 30;

    TerminalProgress(std::ostream& out, bool isTTY) : out_(out), isTTY_(isTTY) {}

    // Shows 0...1 (clamped); a value whose whole percentage is already shown writes nothing.
    void show(double fraction);
    // Ends the bar's line so the next text starts on a line of its own.
    void end();

  private:
    std::ostream& out_;
    bool isTTY_;
    int shown_ = -1;  // the whole percentage on screen
    bool lineOpen_ = false;
};

}  // namespace korvane
