// Lifecycle: instances created, started, stopped and closed in the orders hosts use, including
// the careless ones.
#include "checks.h"

namespace velmora_validate {

namespace {

constexpr int kCycles = 100;
// Shorter than the 256 and 512 frames announced below, so those checks process less than a full
// block.
constexpr std::int32_t kBlock = 64;

// Each pass builds a new instance and destroys it at the end of the pass, so something left behind
// by one shows in the next. A problem is noted with its pass number and the loop goes on. No rate
// or block size is sent to the plug-in here.
Outcome cycles(Context& c) {
    Problems problems;
    for (int i = 0; i < kCycles; ++i) {
        Instance instance(c.module);
        const std::string differ = factsDiffer(c.facts, readFacts(instance));
        if (!differ.empty()) problems.add("instance " + std::to_string(i) + " declares " + differ);
        instance->open();
        instance->resume();
        const std::string bad = c.blockProblem(instance, "cycle " + std::to_string(i), kBlock);
        if (!bad.empty()) problems.add(bad);
        instance->suspend();
        instance->close();
    }
    return problems.verdict(std::to_string(kCycles) +
                            " create/open/resume/suspend/close cycles, one block each");
}

// Passes by reaching the return; a crash or a hang is left to the guard that runCategory has set.
Outcome closeWithoutOpen(Context& c) {
    Instance instance(c.module);
    instance->close();
    return passed("created and closed, nothing in between");
}

Outcome closeWhileResumed(Context& c) {
    auto instance = c.started();
    const std::string bad = c.blockProblem(*instance, "the block before effClose", kBlock);
    // effClose straight away, with no suspend first.
    instance->plugin().close();
    return bad.empty() ? passed("closed resumed, after one block") : failed(bad);
}

// Some hosts send effOpen again to an instance they opened and started already.
Outcome openTwice(Context& c) {
    auto instance = c.started();
    // Keeps the first problem only. Once it is set the later blocks are skipped, but the remaining
    // calls are still made, so a crash in them still shows.
    std::string bad = c.blockProblem(*instance, "the block before the second effOpen", kBlock);
    instance->plugin().open();
    if (bad.empty()) bad = c.blockProblem(*instance, "the block after the second effOpen", kBlock);
    instance->plugin().suspend();
    instance->plugin().resume();
    if (bad.empty()) bad = c.blockProblem(*instance, "the block after the next resume", kBlock);
    return bad.empty() ? passed("effOpen again while resumed, a block either side and after a new resume")
                       : failed(bad);
}

Outcome rateAndBlockBeforeOpen(Context& c) {
    Instance instance(c.module);
    // The host is told as well as the plug-in, so a plug-in that asks back while opening gets the
    // same 48000 and 256.
    instance.host().setSampleRate(48000);
    instance.host().setBlockSize(256);
    instance->setSampleRate(48000);
    instance->setBlockSize(256);
    instance->open();
    instance->resume();
    const std::string bad = c.blockProblem(instance, "the first block", kBlock);
    instance->suspend();
    return bad.empty() ? passed("48000 Hz and 256 frames set before effOpen") : failed(bad);
}

Outcome mainsOffFirst(Context& c) {
    Instance instance(c.module);
    // Sent straight to the plug-in rather than through Instance::start, which would resume before
    // the suspend that this check is about.
    instance->setSampleRate(static_cast<float>(kDefaultRate));
    instance->setBlockSize(kDefaultBlock);
    instance->open();
    instance->suspend();  // effMainsChanged 0 before any resume
    instance->resume();
    const std::string bad = c.blockProblem(instance, "the first block", kBlock);
    instance->suspend();
    return bad.empty() ? passed("effMainsChanged 0 before the first resume") : failed(bad);
}

}  // namespace

// They run in this order, and each name follows the category's in the report, as in
// "lifecycle/open-twice".
std::vector<Check> lifecycleChecks() {
    return {{"cycles", cycles},
            {"close-without-open", closeWithoutOpen},
            {"close-while-resumed", closeWhileResumed},
            {"open-twice", openTwice},
            {"rate-and-block-before-open", rateAndBlockBeforeOpen},
            {"mains-off-first", mainsOffFirst}};
}

}  // namespace velmora_validate
