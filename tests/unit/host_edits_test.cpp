// What the host hears of edits made in the editor: the plug-in built in-process as its entry
// point builds it, driven through the host library, whose host records begin, automate and
// end; the editor painted offscreen, mouse events given to its frame as a window would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "editor/tovek_editor.h"
#include "effect_fixture.h"
#include "platform/gui/offscreen/offscreen_frame.h"
#include "vsthost.h"

using namespace vst2;
using vsthost::HostCall;

namespace {

AEffect* linkedEntry(audioMasterCallback master) {
    auto* fx = new TQuenraEffect();
    CTovek* adapter = CTovek::create(master, fx, tovekCallbacks());
    if (!adapter) return nullptr;
    fx->adapter = adapter;
    return adapter->getAeffect();
}

std::string describe(const HostCall& c) {
    char text[64];
    if (c.opcode == audioMasterAutomate)
        std::snprintf(text, sizeof text, "value %d %.6g", c.index, static_cast<double>(c.opt));
    else if (c.opcode == audioMasterBeginEdit)
        std::snprintf(text, sizeof text, "begin %d", c.index);
    else if (c.opcode == audioMasterEndEdit)
        std::snprintf(text, sizeof text, "end %d", c.index);
    else
        std::snprintf(text, sizeof text, "opcode %d index %d", c.opcode, c.index);
    return text;
}

using Heard = std::vector<std::string>;

struct Step {
    enum Kind { Down, Up, Move, Idle } kind;
    double x = 0, y = 0;
    std::int32_t buttons = 0;
};
constexpr std::int32_t L = gui::kLButton, R = gui::kRButton;
const Step kIdle{Step::Idle};

class HostedEditor : public ::testing::Test {
protected:
    void SetUp() override {
        module = vsthost::Module::linked(linkedEntry);
        plugin = vsthost::Plugin::create(module, host);
        ASSERT_NE(plugin, nullptr);
        fx()->time = &clock;
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(512);
        plugin->open();
        plugin->resume();
        processBlock();  // the panel's layout comes from the audio path
        static int parentWindow;  // the offscreen frame ignores it; a host passes one
        ASSERT_EQ(plugin->editOpen(&parentWindow), 1);
        idle();
        host.record({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit});
    }

    CTovek* adapter() {
        return static_cast<CTovek*>(static_cast<AudioEffect*>(plugin->effect()->object));
    }
    TQuenraEffect* fx() { return static_cast<TQuenraEffect*>(adapter()->runtime); }
    CTovekEditor* editor() { return static_cast<CTovekEditor*>(adapter()->getEditor()); }

    // One editor frame as a host runs it: the idle's frame timer asks for a paint, which the
    // offscreen frame makes at once; then what the paint queued goes out.
    void idle() {
        clock.ms += 40;
        plugin->editIdle();
    }
    // A paint no idle follows, as when the window system repaints on its own.
    void paintOnly() {
        editor()->getView()->invalid();
        gui::offscreenPaintNow(*editor()->getFrame());
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            gui::CFrame& f = *editor()->getFrame();
            if (s.kind == Step::Down) f.mouseDown({s.x, s.y}, s.buttons);
            if (s.kind == Step::Up) f.mouseUp({s.x, s.y}, s.buttons);
            if (s.kind == Step::Move) f.mouseMoved({s.x, s.y}, s.buttons);
            if (s.kind == Step::Idle) idle();
        }
    }
    void processBlock() {
        vsthost::ChannelBuffers<float> in(2, 64), out(2, 64);
        plugin->processReplacing(in.pointers(), out.pointers(), 64);
    }
    Heard heard() {
        Heard h;
        for (const HostCall& c : host.recorded()) h.push_back(describe(c));
        return h;
    }

    vsthost::Host host;
    vsthost::Module module;
    ManualClock clock;
    std::unique_ptr<vsthost::Plugin> plugin;
};

struct EditCase {
    const char* name;
    std::vector<std::pair<int, float>> parametersBefore;  // set by the host first
    std::vector<Step> steps;
    Heard heard;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditSequence : public HostedEditor, public ::testing::WithParamInterface<EditCase> {};

// Noise bar: y 110..130, value (x - 20) * 0.028 of 0..10. Flutter bar: y 270..290, default
// 350 of 0..1000. Parameters: 0 speed, 1 link, 2 flutter depth, 3 noise level, 4 gate.
const EditCase kEditCases[] = {
    {"ClickOn45",
     {},
     {{Step::Down, 130, 30, L}, kIdle, kIdle, {Step::Up, 130, 30, 0}, kIdle},
     {"begin 0", "value 0 1", "end 0"}},
    {"ClickOn45WhenAt45ChangesNothing",
     {{0, 1.0f}},
     {{Step::Down, 130, 30, L}, kIdle, {Step::Up, 130, 30, 0}, kIdle},
     {}},
    {"ClickOnLink",
     {},
     {{Step::Down, 180, 30, L}, kIdle, kIdle, {Step::Up, 180, 30, 0}, kIdle},
     {"begin 1", "value 1 0", "end 1"}},
    {"DragAcrossTheNoiseBar",
     {},
     {{Step::Down, 20, 120, L}, kIdle,
      {Step::Move, 100, 120, L}, kIdle,
      {Step::Move, 200, 125, L}, kIdle,
      {Step::Move, 200.0002, 125, L}, kIdle,  // 0.0000056: no move
      {Step::Move, 200.001, 125, L}, kIdle,
      {Step::Move, 300, 120, L}, kIdle,
      {Step::Move, 389, 120, L}, kIdle,
      {Step::Move, 385, 120, L}, kIdle,       // still the clamped 10
      {Step::Move, 395, 120, L}, kIdle,       // out of the bar: no change
      {Step::Up, 395, 120, 0}, kIdle},
     {"begin 3", "value 3 0", "value 3 0.224", "value 3 0.504", "value 3 0.504003",
      "value 3 0.784", "value 3 1", "end 3"}},
    {"RightClickOnTheFlutterBarHeld",
     {{2, 0.0f}},
     {{Step::Down, 100, 280, R}, kIdle, kIdle, kIdle, {Step::Up, 100, 280, 0}, kIdle},
     {"begin 2", "value 2 0.35", "end 2"}},
    {"ResetOnTheLogoTouchesEveryChangedParameter",
     {{0, 1.0f}, {1, 0.0f}, {2, 0.5f}, {3, 0.5f}},
     {{Step::Down, 50, 50, R}, kIdle, kIdle, {Step::Up, 50, 50, 0}, kIdle},
     {"begin 0", "value 0 0", "begin 1", "value 1 1", "begin 2", "value 2 0.35", "begin 3",
      "value 3 0.1", "end 0", "end 1", "end 2", "end 3"}},
    {"TwoDragsAreTwoEdits",
     {},
     {{Step::Down, 200, 280, L}, kIdle, {Step::Up, 200, 280, 0}, kIdle,
      {Step::Down, 145, 280, L}, kIdle, {Step::Up, 145, 280, 0}, kIdle},
     {"begin 2", "value 2 0.504", "end 2", "begin 2", "value 2 0.35", "end 2"}},
    // Press and release before any paint: the paints still see the click, once.
    {"QuickClickOn45ActsOnce",
     {},
     {{Step::Down, 130, 30, L}, {Step::Up, 130, 30, 0}, kIdle, kIdle, kIdle},
     {"begin 0", "value 0 1", "end 0"}},
    {"TwoQuickClicksOnLinkToggleItTwice",
     {},
     {{Step::Down, 180, 30, L}, {Step::Up, 180, 30, 0}, {Step::Down, 180, 30, L},
      {Step::Up, 180, 30, 0}, kIdle, kIdle, kIdle, kIdle, kIdle},
     {"begin 1", "value 1 0", "end 1", "begin 1", "value 1 1", "end 1"}},
};

TEST_P(EditSequence, HostHearsBeginValuesAndEnd) {
    const EditCase& c = GetParam();
    for (auto [index, value] : c.parametersBefore) plugin->setParameter(index, value);
    run(c.steps);
    EXPECT_EQ(heard(), c.heard);
    // The last value the host was told of a parameter is what it reads back.
    std::map<std::int32_t, float> last;
    for (const HostCall& call : host.recorded())
        if (call.opcode == audioMasterAutomate) last[call.index] = call.opt;
    for (auto [index, value] : last)
        EXPECT_NEAR(plugin->getParameter(index), value, 1e-6) << "parameter " << index;
}

INSTANTIATE_TEST_SUITE_P(Editor, EditSequence, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(HostedEditor, EditsComeFromTheEditorsThreadWhileAudioRuns) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) processBlock();
    });
    std::vector<Step> drag{{Step::Down, 20, 280, L}, kIdle};
    for (double x = 30; x < 390; x += 30) {
        drag.push_back({Step::Move, x, 280, L});
        drag.push_back(kIdle);
    }
    drag.push_back({Step::Up, 389, 280, 0});
    drag.push_back(kIdle);
    run(drag);
    stop = true;
    audio.join();
    const std::vector<HostCall> calls = host.recorded();
    ASSERT_EQ(calls.size(), 15u);  // begin, 13 values, end
    for (const HostCall& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id()) << describe(c);
}

TEST_F(HostedEditor, ClosingTheEditorOrTheInstanceEndsAnEditUnderWay) {
    run({{Step::Down, 200, 120, L}, kIdle});
    EXPECT_EQ(heard(), (Heard{"begin 3", "value 3 0.504"}));
    plugin->editClose();
    EXPECT_EQ(heard(), (Heard{"begin 3", "value 3 0.504", "end 3"}));

    // The host sets its own value meanwhile; the button is still down when the editor comes
    // back, and its first paint puts the bar's value back: the host hears of it.
    plugin->setParameter(3, 0.1f);
    static int parentWindow;
    ASSERT_EQ(plugin->editOpen(&parentWindow), 1);
    run({kIdle, kIdle, {Step::Move, 300, 120, L}, kIdle});
    const Heard reopened{"begin 3", "value 3 0.504", "end 3",
                         "begin 3", "value 3 0.504", "value 3 0.784"};
    EXPECT_EQ(heard(), reopened);
    plugin->close();  // the host closes the instance with the press still under way
    Heard closed = reopened;
    closed.push_back("end 3");
    EXPECT_EQ(heard(), closed);
}

// A host may act on what it hears at once: read the parameter back, or restore its own copy
// of the state, as bridges do to keep two sides in step. The edits come outside the paint and
// the instance lock, so neither waits for the other.
TEST_F(HostedEditor, HostMayCallBackIntoThePluginFromWhatItHears) {
    const vsthost::Plugin::Chunk chunk = plugin->getChunk(false);
    ASSERT_GT(chunk.size, 0);
    const std::vector<char> saved(static_cast<const char*>(chunk.data),
                                  static_cast<const char*>(chunk.data) + chunk.size);
    int readBackWrong = 0, restoresStuck = 0;
    std::vector<std::future<void>> restores;
    host.setReaction([&](AEffect*, const HostCall& call) {
        if (call.opcode != audioMasterAutomate) return;
        if (std::fabs(plugin->getParameter(call.index) - call.opt) > 1e-6f) ++readBackWrong;
        // On a thread of its own, kept past this call: were the instance lock still held, the
        // restore would wait for it, and the test would see that instead of hanging.
        restores.push_back(std::async(std::launch::async, [&] {
            plugin->setChunk(saved.data(), static_cast<std::int32_t>(saved.size()), false);
        }));
        if (restores.back().wait_for(std::chrono::seconds(2)) == std::future_status::timeout)
            ++restoresStuck;
    });
    run({{Step::Down, 200, 120, L}, kIdle, {Step::Move, 300, 120, L}, kIdle,
         {Step::Up, 300, 120, 0}, kIdle});
    for (auto& r : restores) r.wait();
    EXPECT_EQ(restores.size(), 2u);
    EXPECT_EQ(readBackWrong, 0);
    EXPECT_EQ(restoresStuck, 0);
    // The restore put the saved noise level back; the next click reports from there.
    EXPECT_NEAR(plugin->getParameter(3), 0.1f, 1e-6);
}

// Paints with no idle between them (a host that stops idling while the window repaints) fill
// the queue past its room: it is folded, and the host still hears one whole edit.
TEST_F(HostedEditor, PaintsWithoutIdlesStillGiveOneWholeEdit) {
    run({{Step::Down, 20, 120, L}});
    gui::CFrame& f = *editor()->getFrame();
    for (int x = 20; x <= 390; ++x) {
        f.mouseMoved({static_cast<double>(x), 120}, L);
        paintOnly();
    }
    f.mouseUp({390, 120}, 0);
    paintOnly();
    idle();
    const Heard h = heard();
    const std::vector<HostCall> calls = host.recorded();
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h.front(), "begin 3");
    EXPECT_EQ(h.back(), "end 3");
    EXPECT_EQ(h[h.size() - 2], "value 3 1");
    double last = -1;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].opcode, audioMasterAutomate) << h[i];
        EXPECT_GT(calls[i].opt, last) << "values come in the order they were made";
        last = calls[i].opt;
    }
}

}  // namespace
