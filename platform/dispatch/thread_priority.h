#pragma once
// Thread priority: work that should take only the CPU the rest of the program leaves (a
// video production started ahead while the person watches a live preview) runs on threads
// of lower priority.
//
// Linux keeps a priority (a nice value) per thread, and a thread starts with the one of the
// thread that made it: the threads a lowered thread makes (a renderer's, an encoder's) are
// lowered too. A lowered thread cannot be raised again without privileges, so lower only
// threads whose further work may all run lowered.
//
//   if (!lowerCurrentThread(ThreadPriority::background)) log("runs at normal priority");

namespace platform::dispatch {

enum class ThreadPriority {
    normal,      // the program's own
    background,  // nice 10 above normal: about a tenth of a normal thread's share of a busy core
};

// How far above normal priority background threads run.
inline constexpr int kBackgroundNice = 10;

// Lowers the calling thread to `priority` (never raises it: normal changes nothing). False
// when the system refused.
bool lowerCurrentThread(ThreadPriority priority);
// The calling thread's nice value (0 normally; higher runs later).
int currentThreadNice();

}  // namespace platform::dispatch
