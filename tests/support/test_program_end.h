#pragma once
// The end of a test program: what its tests started and did not stop (a production a failed
// assertion left running, a task on a queue) ends before main() returns, so none of
// it meets the exit-time destructors of what it uses, whether the tests passed or not.
//
// The entry calls endTestProgram() after the tests have run. It runs the steps registered with
// addProgramEnd (the latest first: the app's tier ends the app's work as the app's own end
// does), then waits for the work of every queue (waitUntilQueuedWorkEnds), for as long as the
// process's other threads still use processor time. Work that stands still for the stall limit of
// progress_wait.h instead is a hang: the program says so on standard error and exits at once with
// status 1, without running exit-time destructors.
//
//   const bool registered = [] {
//       korvane::test::addProgramEnd([] { /* stop the layer's own work */ });
//       return true;
//   }();
//
// Main thread. Steps are registered before the tests run, from the program's entry.

#include <functional>

namespace korvane::test {

void addProgramEnd(std::function<void()> end);

// Ends the work the tests left; returns once none is left.
void endTestProgram();

}  // namespace korvane::test
