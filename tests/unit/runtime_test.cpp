// Hook protocol of the runtime object, driven through the adapter as the host drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "adapter/tovek.h"
#include "effect_fixture.h"
#include "runtime/quenra.h"

using namespace vst2;

namespace {

// Any opcode but the version request gets 0, so the two hosts below differ only in the version
// they report: 2400 is accepted, 0 makes CTovek::create refuse.
VstIntPtr hostAnswering(VstInt32 version, VstInt32 opcode) {
    return opcode == audioMasterVersion ? version : 0;
}
VstIntPtr host2400(AEffect*, VstInt32 op, VstInt32, VstIntPtr, void*, float) {
    return hostAnswering(2400, op);
}
VstIntPtr hostRefusing(AEffect*, VstInt32 op, VstInt32, VstIntPtr, void*, float) {
    return hostAnswering(0, op);
}

// What a Probe leaves behind. The tests declare it before the Instance, so it is still there when
// the probe's destructor writes its last entries.
struct Record {
    std::vector<std::string> hooks;
    int destroyed = 0;
    bool editorAliveAtDestruction = false;
};

// Logs each hook as a word in the shared Record, so a test can compare the whole call sequence at
// once.
class Probe : public TQuenra {
public:
    explicit Probe(Record& r) : rec(r) {
        // Host parameters count registrations, not slider numbers: slider 4 is parameter 0 and
        // slider 15 is parameter 1. Swapping these two calls would break the parameter tests.
        registerSlider(4, nullptr, 350, 0, 1000, 0.001, "", "", "", "Depth");
        registerSlider(15, nullptr, 1, 0, 1, 1, "", "", "", "Gate");
    }
    ~Probe() override {
        ++rec.destroyed;
        // Sampled while the runtime is being destroyed, the one moment that shows whether the
        // editor outlives it. A probe without an adapter leaves the flag false.
        rec.editorAliveAtDestruction = adapter && adapter->getEditor() != nullptr;
    }
    void OnSliderChange() override { rec.hooks.push_back("slider"); }
    void OnBlock() override { rec.hooks.push_back("block"); }
    void OnSample() override { rec.hooks.push_back("sample"); }
    void OnInit() override { rec.hooks.push_back("init"); }
    void ResetState() override {
        // The base class has to do the real clearing, since the reset test looks at the emptied
        // slots and timer through this override.
        TQuenra::ResetState();
        rec.hooks.push_back("reset");
    }
    Record& rec;
};

// Owns nothing itself: the adapter takes over the probe, and effClose in the destructor releases
// it. Deleting the probe here as well would free it twice.
struct Instance {
    explicit Instance(Record& rec) : probe(new Probe(rec)) {
        adapter = CTovek::create(host2400, probe, tovekCallbacks());
        probe->adapter = adapter;
    }
    ~Instance() {
        if (adapter) adapter->getAeffect()->dispatcher(adapter->getAeffect(), effClose, 0, 0, nullptr, 0);
    }
    VstIntPtr dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return adapter->getAeffect()->dispatcher(adapter->getAeffect(), op, index, value, ptr, 0);
    }
    Probe* probe;
    CTovek* adapter;
};

using Hooks = std::vector<std::string>;

}  // namespace

TEST(HookProtocol, HostRequestsRunTheirHooksInOrder) {
    Record rec;
    {
        Instance fx(rec);
        fx.dispatch(effOpen);
        fx.dispatch(effMainsChanged, 0, 1);
        fx.dispatch(effMainsChanged, 0, 0);
        fx.dispatch(effMainsChanged, 0, 1);
        float in[2][3] = {}, out[2][3] = {};
        float* ins[] = {in[0], in[1]};
        float* outs[] = {out[0], out[1]};
        fx.adapter->getAeffect()->processReplacing(fx.adapter->getAeffect(), ins, outs, 3);
        fx.adapter->getAeffect()->processReplacing(fx.adapter->getAeffect(), ins, outs, 0);
        // Open gives "reset" and each resume gives "init", "slider", while the suspend adds
        // nothing. Three frames give one "block" and three "sample"; the empty call still gives
        // its "block".
        EXPECT_EQ(rec.hooks, (Hooks{"reset", "init", "slider", "init", "slider", "block", "sample",
                                    "sample", "sample", "block"}));
    }
    // Checked outside the inner scope because the deletion happens when the Instance sends
    // effClose.
    EXPECT_EQ(rec.destroyed, 1);
}

TEST(HookProtocol, OnlyTheFirstOpenResets) {
    Record rec;
    Instance fx(rec);
    fx.dispatch(effOpen);
    fx.dispatch(effMainsChanged, 0, 1);
    fx.dispatch(effOpen);  // hosts that open twice must not undo the resume
    fx.dispatch(effOpen);
    EXPECT_EQ(rec.hooks, (Hooks{"reset", "init", "slider"}));
}

TEST(HookProtocol, ParameterChangesRunTheSliderHookOnlyWhenTheValueMoves) {
    Record rec;
    Instance fx(rec);
    AEffect* e = fx.adapter->getAeffect();
    // Depth runs from 0 to 1000, so 0.5 becomes 500. That differs from the initial 350 and runs
    // the hook; the repeat below does not.
    e->setParameter(e, 0, 0.5f);
    EXPECT_DOUBLE_EQ(fx.probe->sliderValues[4], 500.0);
    e->setParameter(e, 0, 0.5f);
    e->setParameter(e, 1, 0.4f);  // rounds to 0: a change of the gate slider
    e->setParameter(e, 1, 0.3f);  // still 0: no change
    e->setParameter(e, 7, 0.3f);  // no such parameter
    EXPECT_EQ(rec.hooks, (Hooks{"slider", "slider"}));
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f);
    EXPECT_EQ(e->getParameter(e, 1), 0.0f);
    // Reading an index outside the two parameters yields 0, just as writing one is ignored.
    EXPECT_EQ(e->getParameter(e, -1), 0.0f);
}

TEST(HookProtocol, InitOnceRunsInitOnlyTheFirstTime) {
    Record rec;
    Instance fx(rec);
    fx.dispatch(effMainsChanged, 0, 1);  // resumes do not count
    // The return value counts the calls, while the hook runs for the first one alone. The earlier
    // "init" and "slider" in the log come from the resume; InitOnce adds no "slider".
    EXPECT_EQ(fx.probe->InitOnce(), 1);
    EXPECT_EQ(fx.probe->InitOnce(), 2);
    EXPECT_EQ(rec.hooks, (Hooks{"init", "slider", "init"}));
}

TEST(HookProtocol, ResetClearsTextsAndTimerButKeepsSlidersAndDescription) {
    Record rec;
    Instance fx(rec);
    fx.probe->stringSlots[10000] = "Courier New";
    fx.probe->fileNameSlots[0] = "logo.png";
    fx.probe->lastFrameTick = 1234;
    // Neither 0 nor the default 350, so the check after the reset shows that the value was left
    // alone, not set back.
    fx.probe->sliderValues[4] = 10;
    fx.dispatch(effOpen);
    EXPECT_TRUE(fx.probe->stringSlots.empty());
    EXPECT_EQ(fx.probe->fileNameSlots.size(), 1u);
    EXPECT_EQ(fx.probe->lastFrameTick, 0);
    EXPECT_EQ(fx.probe->sliderValues[4], 10);
    EXPECT_EQ(fx.probe->sliders.size(), 2u);
}

TEST(FrameTimer, RedrawsStrictlyAfterOneFramePeriod) {
    Record rec;
    Instance fx(rec);
    ManualClock clock;
    fx.probe->time = &clock;

    // Without a frame rate nothing ever happens.
    clock.ms = 5000;
    // Five seconds have passed since tick 0, yet with no rate set the tick must not move.
    fx.probe->OnFrameTimer();
    EXPECT_EQ(fx.probe->lastFrameTick, 0);

    fx.probe->frameRate = 30;
    struct Step { std::int32_t now, tickAfter; };
    // At 30 frames a second the period is 33.33 ms. From tick 0, 33 is too early and 34 redraws;
    // from 34, 67 is again only 33 later, and 68 redraws. The tick takes the current time, not the
    // previous tick plus a period.
    for (Step s : {Step{33, 0}, Step{34, 34}, Step{67, 34}, Step{68, 68}, Step{100, 68},
                   Step{102, 102}}) {
        clock.ms = s.now;
        fx.probe->OnFrameTimer();
        EXPECT_EQ(fx.probe->lastFrameTick, s.tickAfter) << "at " << s.now;
    }
}

TEST(FrameTimer, ElapsedTimeSurvivesTheClockWrapping) {
    Record rec;
    Instance fx(rec);
    ManualClock clock;
    fx.probe->time = &clock;
    fx.probe->frameRate = 30;
    fx.probe->lastFrameTick = INT32_MAX - 10;
    // Ten steps reach INT32_MAX, one more wraps to INT32_MIN and thirty follow: 41 ms, more than
    // the 33.33 ms period. The elapsed time must therefore be taken modulo 2^32.
    clock.ms = INT32_MIN + 30;  // 41 ms later
    fx.probe->OnFrameTimer();
    EXPECT_EQ(fx.probe->lastFrameTick, INT32_MIN + 30);
}

// From lastFrameTick 0 (as ResetState leaves it) the timer keeps its pace wherever the clock
// stands: just after the module's load, past 2^31 ms, where a signed difference turns
// negative, and across the 32-bit wrap.
TEST(FrameTimer, NeverStallsWhereverTheClockStands) {
    // From 0 the first idle past 33.33 ms is at 40. The other starts are already far from tick 0
    // when read as unsigned, so they redraw at once and then every 40 ms.
    const struct {
        const char* what;
        std::uint32_t start;
        std::vector<std::uint32_t> redrawsAt;  // ms after the start, idles every 10 ms
    } cases[] = {
        {"module just loaded", 0, {40, 80, 120, 160, 200}},
        {"2^31 ms + 5 s", 2147483648u + 5000, {0, 40, 80, 120, 160, 200}},
        {"10 ms before the wrap", 4294967286u, {0, 40, 80, 120, 160, 200}},
    };
    for (const auto& c : cases) {
        Record rec;
        Instance fx(rec);
        ManualClock clock;
        fx.probe->time = &clock;
        fx.probe->frameRate = 30;
        fx.dispatch(effOpen);
        std::vector<std::uint32_t> redraws;
        for (std::uint32_t t = 0; t <= 200; t += 10) {
            // Unsigned addition wraps by definition: 4294967286 + 10 gives 0.
            clock.ms = c.start + t;
            const std::int32_t before = fx.probe->lastFrameTick;
            fx.probe->OnFrameTimer();
            // A redraw is seen only through the tick it stores.
            if (fx.probe->lastFrameTick != before) redraws.push_back(t);
        }
        EXPECT_EQ(redraws, c.redrawsAt) << c.what;
    }
}

// The real clock counts from the module's load, not from the machine's boot: this program
// (with the runtime linked in) started moments ago.
TEST(FrameTimer, TheProcessClockStartsNearZero) {
    const std::uint32_t first = quenra::systemTime().milliseconds();
    EXPECT_LT(first, 10u * 60 * 1000) << "more than ten minutes since the module was loaded";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One millisecond less than the sleep, to allow for rounding between the two clocks.
    EXPECT_GE(quenra::systemTime().milliseconds() - first, 29u);
}

// The runtime belongs to create from the moment it is passed in, even when the result is null, so
// a caller must not delete it after a refusal.
TEST(Lifecycle, RefusedHostGetsNoInstanceAndTheRuntimeIsDeletedOnce) {
    Record rec;
    auto* probe = new Probe(rec);
    EXPECT_EQ(CTovek::create(hostRefusing, probe, tovekCallbacks()), nullptr);
    EXPECT_EQ(CTovek::create(nullptr, new Probe(rec), tovekCallbacks()), nullptr);
    EXPECT_EQ(rec.destroyed, 2);
}

TEST(Lifecycle, CloseWithoutOpenDeletesTheRuntimeOnceAndBeforeTheEditor) {
    Record rec;
    { Instance fx(rec); }
    EXPECT_EQ(rec.destroyed, 1);
    // The runtime goes first, so its destructor can still reach the editor through the adapter.
    EXPECT_TRUE(rec.editorAliveAtDestruction);
    EXPECT_TRUE(rec.hooks.empty());
}

TEST(Lifecycle, MouseEntriesMapKitButtonsAndKeepTheEditorRedrawing) {
    Record rec;
    Instance fx(rec);
    const TTovekCallbacks& cb = fx.adapter->callbacks;
    struct Case { std::int32_t kit; double bits; };
    // Bits are translated one by one and then summed. The last case shows that 2 becomes 1 and
    // 1024 adds nothing, so in the first 16 accounts for the remaining 8 of 9.
    for (Case c : {Case{2 | 16, 9}, {4, 64}, {8 | 32 | 64, 22}, {256 | 512 | 1024, 0},
                   {2 | 1024, 1}}) {
        cb.mouseDown(fx.adapter, 10, 20, c.kit);
        EXPECT_EQ(fx.probe->mouseButtons, c.bits) << c.kit;
    }
    // The mouse entries supplied this rate, as none was set before. A rate already set, such as
    // the 60 below, is kept.
    EXPECT_EQ(fx.probe->frameRate, 30);
    cb.mouseMoved(fx.adapter, -5, 310, 0);
    // A move updates the position but not the buttons: the 1 is left from the last press although
    // 0 was passed. Positions outside the editor arrive unclamped.
    EXPECT_EQ(fx.probe->mouseButtons, 1);
    EXPECT_EQ(fx.probe->mouseX, -5);
    EXPECT_EQ(fx.probe->mouseY, 310);
    fx.probe->frameRate = 60;
    cb.mouseUp(fx.adapter, 1, 2, 2);
    EXPECT_EQ(fx.probe->mouseButtons, 0);
    EXPECT_EQ(fx.probe->frameRate, 60);
    // The key entries stay null, so code calling through the table has to test them first.
    EXPECT_EQ(cb.keyDown, nullptr);
    EXPECT_EQ(cb.keyUp, nullptr);
}

TEST(Lifecycle, OnlyMidiEventsAreQueuedAndTheQueueWraps) {
    Record rec;
    Instance fx(rec);
    VstMidiEvent midi{};
    midi.type = kVstMidiType;
    midi.byteSize = sizeof midi;
    midi.midiData[0] = static_cast<char>(0x90);
    midi.midiData[1] = 60;
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    struct {
        VstInt32 numEvents;
        VstInt32 pad;
        VstIntPtr reserved;
        // One MIDI event, one of another type and a null pointer: the last two must be skipped
        // without taking a slot.
        VstEvent* events[3];
    } list{3, 0, 0, {reinterpret_cast<VstEvent*>(&midi), reinterpret_cast<VstEvent*>(&sysex), nullptr}};
    EXPECT_EQ(fx.dispatch(effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(fx.adapter->midiWritePosition, 1);
    EXPECT_EQ(std::memcmp(fx.adapter->midiQueue[0].data(), &midi, sizeof midi), 0);

    list.numEvents = 1;
    for (int i = 0; i < CTovek::kMidiQueueSlots; ++i) fx.dispatch(effProcessEvents, 0, 0, &list);
    EXPECT_EQ(fx.adapter->midiWritePosition, 1);  // 1001 events in a 1000-slot ring
}

namespace {

// Sliders whose ranges do not start at 0, one of them given with its ends swapped, and a value
// (number 8) no slider shows.
class RangedProbe : public TQuenra {
public:
    RangedProbe() {
        registerSlider(7, nullptr, 1, 0.5, 2, 0.1, "", "", "", "Ranged");
        registerSlider(9, nullptr, 2, 3, 1, 1, "", "", "", "Swapped");
    }
    void OnSerialize() override {
        // The order fixes the chunk layout: after the marker come the values for 7, 8 and 9.
        for (int n : {7, 8, 9}) serializeValue(sliderValues[n]);
    }
};

}  // namespace

TEST(StateRestore, ValuesAreClampedToTheirSliderAfterTheFiniteGuard) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float in; double ranged, unused, swapped; };
    // Non-finite input becomes 0 first and is clamped second, giving 0.5 and 1. The other way
    // round, +inf would end at the upper ends, 2 and 3. The 1.25 passes unchanged, as restoring
    // does not snap to steps of 0.1 or 1.
    for (Case c : {Case{nan, 0.5, 0, 1}, Case{inf, 0.5, 0, 1}, Case{-inf, 0.5, 0, 1},
                   Case{-5, 0.5, -5, 1}, Case{5, 2, 5, 3}, Case{1.25f, 1.25, 1.25, 1.25}}) {
        SCOPED_TRACE(c.in);
        RangedProbe q;
        const float chunk[] = {-1000.0f, c.in, c.in, c.in};
        EXPECT_EQ(q.SetStateChunk(chunk, sizeof chunk, false), 16);
        EXPECT_EQ(q.sliderValues[7], c.ranged);
        EXPECT_EQ(q.sliderValues[8], c.unused);
        EXPECT_EQ(q.sliderValues[9], c.swapped);
    }
}
