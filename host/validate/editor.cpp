// Editor: opened and closed in the orders hosts use, idled when it is not open, opened on an
// instance that was never started; the process locale left as it was.
#include "checks.h"
#include "display.h"

namespace velmora_validate {

namespace {

constexpr int kFrames = 10;  // editor frames while it is open, about a third of a second

EditorWindow& window(Context& c) {
    if (!c.window) throw CheckError("no host window for the editor");
    return *c.window;
}

// Opens the editor into the host window; throws CheckError when the plug-in refuses.
void open(Instance& instance, EditorWindow& w) {
    if (!instance.plugin().editOpen(w.handle()))
        throw CheckError("effEditOpen answered 0: the editor did not open");
}

void close(Instance& instance, EditorWindow& w) {
    instance.plugin().editClose();
    w.frame();
}

// Opened, run for a few frames (clicked into, with `clicks`) and closed again.
void show(Instance& instance, EditorWindow& w, Random* clicks = nullptr) {
    open(instance, w);
    runEditorFrames(instance.plugin(), w, kFrames, clicks);
    close(instance, w);
}

// A block after the editor's turn, to see the instance still works.
std::string blockAfter(Context& c, Instance& instance) {
    return c.blockProblem(instance, "the block afterwards");
}

Outcome idleBeforeOpen(Context& c) {
    auto instance = c.started();
    for (int i = 0; i < kFrames; ++i) instance->plugin().editIdle();
    const std::string bad = blockAfter(c, *instance);
    return bad.empty() ? passed(std::to_string(kFrames) + " effEditIdle before any effEditOpen") : failed(bad);
}

Outcome openCloseTwice(Context& c) {
    EditorWindow& w = window(c);
    auto instance = c.started();
    for (int round = 0; round < 2; ++round) show(*instance, w);
    const std::string bad = blockAfter(c, *instance);
    return bad.empty() ? passed("opened, idled " + std::to_string(kFrames) + " frames and closed, twice")
                       : failed(bad);
}

Outcome localeAfterOpen(Context& c) {
    EditorWindow& w = window(c);
    auto instance = c.started();
    const LocaleState before = LocaleState::now();
    open(*instance, w);
    const LocaleState opened = LocaleState::now();
    runEditorFrames(instance->plugin(), w, kFrames);
    const LocaleState idled = LocaleState::now();
    close(*instance, w);
    if (!(opened == before)) return failed("effEditOpen changed the locale from " + before.describe() + " to " + opened.describe());
    if (!(idled == before)) return failed("the editor's idle changed the locale from " + before.describe() + " to " + idled.describe());
    return passed(before.describe() + " kept through open and idle");
}

Outcome idleAfterClose(Context& c) {
    EditorWindow& w = window(c);
    auto instance = c.started();
    show(*instance, w);
    for (int i = 0; i < kFrames; ++i) {
        instance->plugin().editIdle();
        w.frame();
    }
    const std::string bad = blockAfter(c, *instance);
    return bad.empty() ? passed(std::to_string(kFrames) + " effEditIdle after effEditClose") : failed(bad);
}

Outcome closeTwice(Context& c) {
    EditorWindow& w = window(c);
    auto instance = c.started();
    show(*instance, w);
    close(*instance, w);
    // And it opens again afterwards.
    show(*instance, w);
    const std::string bad = blockAfter(c, *instance);
    return bad.empty() ? passed("effEditClose twice, then opened again") : failed(bad);
}

Outcome openSuspendedWithoutRate(Context& c) {
    EditorWindow& w = window(c);
    Instance instance(c.module);
    instance->open();  // no sample rate, no block size, never resumed
    instance->editGetRect();
    show(instance, w, &c.random);
    // Started only now, as a host that opened the editor first would.
    instance->setSampleRate(static_cast<float>(kDefaultRate));
    instance->setBlockSize(kDefaultBlock);
    instance->resume();
    const std::string bad = blockAfter(c, instance);
    instance->suspend();
    return bad.empty() ? passed("opened, idled and clicked before any sample rate or resume") : failed(bad);
}

}  // namespace

std::vector<Check> editorChecks() {
    return {{"idle-before-open", idleBeforeOpen, true},
            {"open-close-twice", openCloseTwice, true},
            {"locale-after-open", localeAfterOpen, true},
            {"idle-after-close", idleAfterClose, true},
            {"close-twice", closeTwice, true},
            {"open-suspended-without-rate", openSuspendedWithoutRate, true}};
}

}  // namespace velmora_validate
