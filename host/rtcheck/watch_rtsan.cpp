// The watch of RealtimeSanitizer, whose runtime is linked into this build of the tool. Its
// interceptors cover the whole process, so the plug-in needs no instrumenting. At the first
// violation it prints the call and the stack and ends the process through exit(), on the thread
// that made the call; an exit handler adds what the tool was asking of the plug-in then.
#include "watch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
// The RealtimeSanitizer interface (its runtime has no header in this release).
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace rtcheck {
namespace {

thread_local const char* activity = nullptr;
thread_local long activityBlock = -1;
thread_local long activityIndex = -1;
thread_local bool inScope = false;

// Runs at every exit; says something only on a thread that is inside its scope, which only a
// violation ends. Still inside it, so only write(), which this release does not intercept.
void sayWhatWasGoingOn() {
    if (!inScope) return;
    char text[256];
    int n = std::snprintf(text, sizeof text, "velmora-rtcheck: the violation above came during %s",
                          activity ? activity : "the tool's own code");
    if (activityIndex >= 0 && n > 0 && n < static_cast<int>(sizeof text))
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %ld",
                           activityIndex);
    if (activityBlock >= 0 && n > 0 && n < static_cast<int>(sizeof text))
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ", block %ld",
                           activityBlock);
    if (n > 0 && n < static_cast<int>(sizeof text) - 1) {
        text[n++] = '\n';
        (void)!::write(2, text, static_cast<std::size_t>(n));
    }
}

}  // namespace

const char* watchName() { return "RealtimeSanitizer"; }

bool watchReportsItself() { return true; }

void watchPrepare() { std::atexit(sayWhatWasGoingOn); }

void watchEnter() {
    inScope = true;
    __rtsan_realtime_enter();
}

void watchLeave() {
    __rtsan_realtime_exit();
    inScope = false;
}

void watchActivity(const char* what, long block, long index) {
    activity = what;
    activityBlock = block;
    activityIndex = index;
}

std::vector<Violation> watchCollect() { return {}; }

}  // namespace rtcheck
