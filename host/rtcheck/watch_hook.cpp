// The watch made of our own hooks (hook.c).
#include "hook.h"
#include "stack.h"
#include "watch.h"

#include <string>

namespace rtcheck {

const char* watchName() {
    return "hooks on allocation, locks and waits, sleeps, files, streams, mappings and raw "
           "system calls";
}

bool watchReportsItself() { return false; }

void watchPrepare() { rtcheck_hook_prepare(); }
void watchEnter() { rtcheck_hook_enter(); }
void watchLeave() { rtcheck_hook_leave(); }

void watchActivity(const char* what, long block, long index) {
    rtcheck_hook_activity(what, block, index);
}

// Turns each kept record into a Violation of its own strings, then adds one entry for the calls
// that were only counted.
std::vector<Violation> watchCollect() {
    std::vector<Violation> found;
    for (int i = 0; i < rtcheck_hook_record_count(); ++i) {
        const rtcheck_record* r = rtcheck_hook_record(i);
        Violation v;
        v.call = r->call;
        // A call made before any activity was set, or with an empty one, is put down to the tool
        // itself.
        v.during = r->activity && *r->activity ? r->activity : "the tool's own code";
        // Negative numbers mean not given and are left out. Index 3 and block 1 append " 3, block
        // 1"; index -1 leaves just the block.
        if (r->activity_index >= 0) v.during += " " + std::to_string(r->activity_index);
        if (r->activity_block >= 0) v.during += ", block " + std::to_string(r->activity_block);
        v.count = r->count;
        v.stack = describeStack(r->frames, r->depth);
        found.push_back(std::move(v));
    }
    // These calls share one entry with a total but no stack.
    if (const unsigned long more = rtcheck_hook_not_kept()) {
        Violation v;
        v.call = "(more calls)";
        v.during = "the run, beyond what the record keeps";
        v.count = more;
        found.push_back(std::move(v));
    }
    // Last, because r and the overflow count are read from the hook's own store above.
    rtcheck_hook_forget();
    return found;
}

}  // namespace rtcheck
