// What watches the calls made inside velmora-rtcheck's real-time scope: RealtimeSanitizer when
// the tool is linked with its runtime (watch_rtsan.cpp), else hooks of our own on the C
// library's functions (watch_hook.cpp). One of the two is linked into each build of the tool.
#pragma once

#include <string>
#include <vector>

namespace rtcheck {

// A call that must not happen on an audio thread, as the watch saw it.
struct Violation {
    std::string call;    // the function, e.g. "malloc"
    std::string during;  // what the tool was asking of the plug-in at the first such call
    unsigned long count = 0;
    std::vector<std::string> stack;  // innermost frame first
};

// What the watch is, for the report.
const char* watchName();
// True when the watch reports a violation itself and ends the process there (RealtimeSanitizer);
// the tool then only learns that none happened.
bool watchReportsItself();

// Outside any scope, before the first: the watch's own first-use costs.
void watchPrepare();
// The calling thread's real-time scope. Both are allocation-free.
void watchEnter();
void watchLeave();
// What the calling thread is about to ask of the plug-in: a static text, the block number
// (1 = the first after the resume) and a parameter index or -1. Kept with any violation.
void watchActivity(const char* what, long block, long index);

// Everything recorded since the last call, once the watched thread has finished.
std::vector<Violation> watchCollect();

}  // namespace rtcheck
