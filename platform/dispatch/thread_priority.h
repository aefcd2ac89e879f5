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
// Normal is the program's own priority: the nice of its main thread, whatever the program was
// started at (`nice make test` starts it at 10). Background lies kBackgroundNice above that,
// at most at the lowest priority, 19. A thread already that low or lower (one made by a
// lowered thread, say) stays as it is, so the threads of one background queue all run alike.
//
//   if (!lowerCurrentThread(ThreadPriority::background)) log("runs at normal priority");
//
// Any thread.

namespace platform::dispatch {

enum class ThreadPriority {
    normal,      // the program's own
    background,  // nice 10 above normal: about a tenth of a normal thread's share of a busy core
};

// How far above normal priority background threads run.
inline constexpr int kBackgroundNice = 10;
// The lowest priority Linux has.
inline constexpr int kLowestNice = 19;

// Lowers the calling thread to `priority` (never raises it: normal changes nothing). False
// when the system refused.
bool lowerCurrentThread(ThreadPriority priority);
// The calling thread's nice value (0 normally; higher runs later).
int currentThreadNice();
// The program's own nice value: its main thread's (0 unless it was started niced).
int programNice();
// The nice value background threads run at: kBackgroundNice above programNice(), at most
// kLowestNice.
int backgroundNice();

}  // namespace platform::dispatch
