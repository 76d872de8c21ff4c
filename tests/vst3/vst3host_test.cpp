// The VST3 host library on the stub module: loading and its failures, the factory's classes, an
// instance's parts connected and handled, blocks with sample-accurate changes, state, parameter
// text, and the view's run loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "paths.h"
#include "vst3host.h"

using namespace vst3host;

namespace {

// The stub's two parameters. The gain's plain value is twice its normalised one, so 0.5 leaves the
// sound unchanged and 0.25 halves it; the mode is a single step between Off and On.
constexpr v3_param_id kGain = 100;
constexpr v3_param_id kMode = 101;

// Test signal with the channel pointer array that process takes. The pointers aim into l and r, so
// resizing a vector or copying the struct would leave them on the wrong storage.
struct Stereo {
    std::vector<float> l, r;
    float* ptr[2];
    // r takes its length from l, which works because l is declared, and so built, first.
    explicit Stereo(int frames, float base = 0) : l(static_cast<std::size_t>(frames)), r(l.size()) {
        for (int i = 0; i < frames; ++i) {
            // The ramp starts one step above base: with base 0, frame 0 is 0.001 and frame 99 is
            // 0.1. No sample is zero then, so dropped or shifted frames show, and the negated
            // right channel exposes swapped channels.
            l[static_cast<std::size_t>(i)] = base + 0.001f * static_cast<float>(i + 1);
            r[static_cast<std::size_t>(i)] = -l[static_cast<std::size_t>(i)];
        }
        ptr[0] = l.data();
        ptr[1] = r.data();
    }
};

class StubTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use plugin without
    // checking it again.
    void SetUp() override {
        ASSERT_TRUE(module.load(builtPath(VELMORA_STUB_BUNDLE))) << module.error();
        std::string why;
        plugin = Plugin::create(module, host, &why);
        ASSERT_TRUE(plugin) << why;
    }
    // Declaration order matters: members are destroyed in reverse, so the plugin goes while the
    // module it came from and the host it was created with still exist.
    Host host;
    Module module;
    std::unique_ptr<Plugin> plugin;
};

}  // namespace

TEST(Vst3Paths, BundlesAndModulesAreToldApartAndResolved) {
    EXPECT_TRUE(isVst3Path("a/velmora.vst3"));
    EXPECT_TRUE(isVst3Path("a/velmora.vst3/"));
    EXPECT_TRUE(isVst3Path("a/velmora.vst3/Contents/x86_64-linux/velmora.so"));
    // The extension of a lone library says nothing about its format; only a .vst3 component in the
    // path counts, even when the path goes on to the binary inside.
    EXPECT_FALSE(isVst3Path("a/velmora.so"));
    EXPECT_FALSE(isVst3Path("a/velmora.dll"));
    const std::string binary = moduleBinary(builtPath(VELMORA_STUB_BUNDLE));
    EXPECT_NE(binary, builtPath(VELMORA_STUB_BUNDLE));
    EXPECT_TRUE(std::filesystem::exists(binary)) << binary;
    // Resolving is idempotent: a path that already names the binary comes back unchanged.
    EXPECT_EQ(moduleBinary(binary), binary);
}

TEST(Vst3Text, Utf16RoundTripsAndTruncates) {
    std::int16_t buf[128];
    // The escapes are UTF-8 sequences of two, three and four bytes. The last needs a surrogate
    // pair in UTF-16, so a conversion done one unit at a time would fail here.
    const std::string s = "33 1/3 rpm \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    utf16(s, buf, 128);
    EXPECT_EQ(utf8(buf, 128), s);
    // The capacity counts the terminator, so 4 units hold three letters. The buffer still contains
    // the longer text from before, and reading all 128 units gives "abc" only because the
    // terminator was written.
    utf16("abcdef", buf, 4);
    EXPECT_EQ(utf8(buf, 128), "abc");
}

TEST(Vst3Module, LoadFailuresSayWhy) {
    struct Case {
        std::string path, says;
    } cases[] = {
        {"no/such/module.vst3", "not found"},
        {builtPath(VELMORA_STUB_ENTRY_FAILS), "failed"},
        {builtPath(VELMORA_STUB_NO_FACTORY), "no GetPluginFactory"},
        {builtPath(VELMORA_VST2_MODULE), "no GetPluginFactory"},
    };
    for (const Case& c : cases) {
        // A fresh module for each case, so that no error text is carried over from the one before.
        Module m;
        EXPECT_FALSE(m.load(c.path)) << c.path;
        EXPECT_FALSE(m.loaded());
        EXPECT_NE(m.error().find(c.says), std::string::npos) << c.path << ": " << m.error();
    }
    // A bundle folder without the binary for this system.
    const auto empty = std::filesystem::temp_directory_path() / "velmora-empty-test.vst3";
    std::filesystem::create_directories(empty);
    Module m;
    EXPECT_FALSE(m.load(empty.string()));
    EXPECT_NE(m.error().find("holds no"), std::string::npos) << m.error();
    std::filesystem::remove_all(empty);
    Host host;
    std::string why;
    // m is still in its failed state here. Creating from it must return null and give a reason
    // instead of reaching for a factory that was never obtained.
    EXPECT_FALSE(Plugin::create(m, host, &why));
    EXPECT_EQ(why, "module not loaded");
}

TEST(Vst3Module, FactoryListsItsClassesInTheRichestForm) {
    Module m;
    ASSERT_TRUE(m.load(builtPath(VELMORA_STUB_BUNDLE))) << m.error();
    EXPECT_EQ(m.factoryInfo().vendor, "Stub Works");
    EXPECT_EQ(m.factoryInfo().flags, 0x10);
    ASSERT_TRUE(m.factory2() && m.factory3());
    const auto classes = m.classes();
    ASSERT_EQ(classes.size(), 2u);
    const ClassInfo* audio = m.find(classes, kAudioModuleClass);
    const ClassInfo* ctrl = m.find(classes, kControllerClass);
    ASSERT_TRUE(audio && ctrl);
    // Form 3 goes with the third factory interface, which the assertion above showed to be
    // present.
    EXPECT_EQ(audio->form, 3);
    EXPECT_EQ(audio->name, "Stub Echo");
    EXPECT_EQ(audio->subCategories, "Fx");
    EXPECT_EQ(audio->vendor, "Stub Works");
    EXPECT_EQ(audio->version, "0.1.0");
    EXPECT_EQ(tuidText(audio->id).size(), 36u);
    EXPECT_NE(audio->id, ctrl->id);
    // A class the factory does not make.
    Host host;
    std::string why;
    const Tuid unknown{};
    // The optional last argument asks for one particular class. An id the factory does not list
    // ends in a null plugin and an explanation.
    EXPECT_FALSE(Plugin::create(m, host, &why, &unknown));
    EXPECT_NE(why.find("no component"), std::string::npos) << why;
}

TEST_F(StubTest, PartsAreSeparateConnectedAndTalkThroughHostMessages) {
    EXPECT_FALSE(plugin->singleObject());
    EXPECT_TRUE(plugin->connected());
    // The component's hello went through a message the host made and reached the controller,
    // which told the handler.
    EXPECT_EQ(host.messagesMade(), 1);
    const auto edits = host.edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].kind, Edit::Restart);
    EXPECT_EQ(static_cast<int>(edits[0].value), V3_RESTART_PARAM_VALUES_CHANGED);
    // An interface neither part has.
    const v3_tuid unknown = V3_ID(0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
    // Starts as success, so the check below passes only if query writes its failure code.
    v3_result r = V3_OK;
    EXPECT_EQ(plugin->query(unknown, &r), nullptr);
    EXPECT_EQ(r, kNoInterface);
}

TEST_F(StubTest, BlocksInBothPrecisionsWithSampleAccurateChanges) {
    EXPECT_EQ(plugin->busCount(V3_AUDIO, V3_INPUT), 1);
    v3_bus_info bus{};
    ASSERT_EQ(plugin->busInfo(V3_AUDIO, V3_OUTPUT, 0, bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(utf8(bus.bus_name), "Output");
    // Mono is refused, and the refusal must leave the instance usable: the start that follows
    // still has to succeed with two channels.
    EXPECT_NE(plugin->setBusArrangements({V3_SPEAKER_C}, {V3_SPEAKER_C}), V3_OK);
    ASSERT_EQ(plugin->start(48000, 256), V3_OK);

    const int n = 100, at = 37;
    Stereo in(n), out(n);
    ParameterChanges changes;
    changes.add(kGain, at, 0.25);  // gain 0.5 from sample 37 on
    Transport transport;
    std::uint64_t silence = 0;
    Plugin::Block block;
    block.frames = n;
    block.changes = &changes;
    block.transport = &transport;
    // Silence flags hold one bit per channel, so 2 marks the right channel alone. The samples
    // there are not zero; the test only follows the flag through to outSilence.
    block.inSilence = 2;
    block.outSilence = &silence;
    ASSERT_EQ(plugin->process(in.ptr, out.ptr, block), V3_OK);
    for (int i = 0; i < n; ++i) {
        // Sample 36 still has the full level and sample 37 is the first at half, so a change
        // applied at the block's start or one sample late fails.
        const float g = i < at ? 1.0f : 0.5f;
        ASSERT_FLOAT_EQ(out.l[static_cast<std::size_t>(i)], g * in.l[static_cast<std::size_t>(i)]) << i;
        ASSERT_FLOAT_EQ(out.r[static_cast<std::size_t>(i)], g * in.r[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(silence, 2u);
    // process moves the transport on by the block's length. At two quarters per second, 100 frames
    // at 48000 Hz come to about 0.00417 quarters.
    EXPECT_EQ(transport.samplePosition, n);
    EXPECT_DOUBLE_EQ(transport.quarterPosition, n / 48000.0 * 2);

    // 0 frames, and the gain held into the next block.
    Plugin::Block empty;
    EXPECT_EQ(plugin->process(in.ptr, out.ptr, empty), V3_OK);
    plugin->stop();
    // The third argument selects double precision, which is why the instance is stopped and
    // started again before it is given double buffers.
    ASSERT_EQ(plugin->start(48000, 256, true), V3_OK);
    std::vector<double> dl(n, 0.5), dr(n, -0.5), ol(n), orr(n);
    double* din[2] = {dl.data(), dr.data()};
    double* dout[2] = {ol.data(), orr.data()};
    Plugin::Block plain;
    plain.frames = n;
    ASSERT_EQ(plugin->process(din, dout, plain), V3_OK);
    // No changes are passed in this block: 0.5 becomes 0.25 only if the gain of 0.5 outlived both
    // the empty block and the restart.
    EXPECT_DOUBLE_EQ(ol[0], 0.25);
    EXPECT_DOUBLE_EQ(orr[n - 1], -0.25);
}

TEST_F(StubTest, ParameterChangesKeepOneQueuePerParameterAndBoundedPoints) {
    ParameterChanges c;
    v3_param_id id = kGain;
    std::int32_t a = -1, b = -1;
    auto** changes = c.get();
    auto** q1 = v3_cpp_obj(changes)->add_param_data(changes, &id, &a);
    auto** q2 = v3_cpp_obj(changes)->add_param_data(changes, &id, &b);
    EXPECT_EQ(q1, q2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(v3_cpp_obj(changes)->get_param_count(changes), 1);
    std::int32_t idx = 0;
    for (int i = 0; i < ParameterChanges::kMaxPoints; ++i)
        ASSERT_EQ(v3_cpp_obj(q1)->add_point(q1, i, 0.5, &idx), V3_OK);
    // The queue is full, so the point is refused even though offset 0 already has one.
    EXPECT_EQ(v3_cpp_obj(q1)->add_point(q1, 0, 0.5, &idx), kNoMemory);
    EXPECT_EQ(v3_cpp_obj(changes)->get_param_data(changes, 1), nullptr);
    c.clear();
    EXPECT_EQ(c.count(), 0);
}

TEST_F(StubTest, StateRoundTripsAndBadStreamsChangeNothing) {
    v3_result r = V3_FALSE;
    const auto initial = plugin->getState(&r);
    ASSERT_EQ(r, V3_OK);
    ASSERT_EQ(initial.size(), 20u);
    auto other = initial;
    const double gain = 0.75;
    // Bytes 4 to 11 of the state hold the gain as a double, so this edits one value and leaves the
    // bytes around it intact.
    std::memcpy(other.data() + 4, &gain, 8);
    ASSERT_EQ(plugin->setState(other), V3_OK);
    EXPECT_EQ(plugin->getState(), other);
    // The controller follows the component state it is given.
    ASSERT_EQ(plugin->setComponentState(other), V3_OK);
    // setState reaches the component and setComponentState the controller, so both calls are
    // needed before the controller reports 0.75.
    EXPECT_DOUBLE_EQ(plugin->normalised(kGain), 0.75);

    auto foreign = other;
    foreign[0] ^= 0xFF;
    // Three refusals: a stream cut at byte 10, in the middle of the gain; one whose first byte
    // differs; and an empty one. After each, the component and the controller must still hold
    // 0.75, which rules out partly applied state.
    for (const auto& bad : {std::vector<std::uint8_t>(other.begin(), other.begin() + 10), foreign,
                            std::vector<std::uint8_t>()}) {
        EXPECT_NE(plugin->setState(bad), V3_OK);
        EXPECT_NE(plugin->setComponentState(bad), V3_OK);
        EXPECT_EQ(plugin->getState(), other);
        EXPECT_DOUBLE_EQ(plugin->normalised(kGain), 0.75);
    }
}

// A bare module (no bundle) whose component is its own controller: nothing to create or connect
// beside it, and the one object serves both roles.
TEST(Vst3Module, ASingleObjectIsComponentAndController) {
    Module m;
    ASSERT_TRUE(m.load(builtPath(VELMORA_STUB_SINGLE))) << m.error();
    Host host;
    std::string why;
    auto p = Plugin::create(m, host, &why);
    ASSERT_TRUE(p) << why;
    EXPECT_TRUE(p->singleObject());
    EXPECT_FALSE(p->connected());
    EXPECT_EQ(host.messagesMade(), 0);
    EXPECT_EQ(p->parameters().size(), 2u);
    ASSERT_EQ(p->start(44100, 64), V3_OK);
    Stereo in(64), out(64);
    ParameterChanges changes;
    changes.add(kGain, 10, 0.0);
    Plugin::Block block;
    block.frames = 64;
    block.changes = &changes;
    ASSERT_EQ(p->process(in.ptr, out.ptr, block), V3_OK);
    // Frame 9 is the last before the change and passes unaltered; from frame 10 the gain is zero.
    EXPECT_FLOAT_EQ(out.l[9], in.l[9]);
    EXPECT_EQ(out.l[10], 0.0f);
    const auto state = p->getState();
    ASSERT_EQ(p->setComponentState(state), V3_OK);
    // The processed change ended up in the saved state, and the controller role reads it back from
    // there.
    EXPECT_DOUBLE_EQ(p->normalised(kGain), 0.0);
}

TEST(Vst3Stream, ReadsShortPastTheEndAndSeeks) {
    Stream s({1, 2, 3});
    auto** b = s.get();
    unsigned char buf[8] = {};
    std::int32_t got = -1;
    // Asking for 8 bytes of 3 is a success that reports the smaller count, so callers must look at
    // got and not just the result.
    EXPECT_EQ(v3_cpp_obj(b)->read(b, buf, 8, &got), V3_OK);
    EXPECT_EQ(got, 3);
    std::int64_t pos = -1;
    EXPECT_EQ(v3_cpp_obj(b)->seek(b, -1, V3_SEEK_END, &pos), V3_OK);
    EXPECT_EQ(pos, 2);
    // From position 2 this would land at -3. It is refused and the position stays at 2, which the
    // write below depends on.
    EXPECT_EQ(v3_cpp_obj(b)->seek(b, -5, V3_SEEK_CUR, &pos), kInvalidArg);
    // Writing 1, 2 at position 2 overwrites the 3 and extends the stream by one byte, leaving the
    // position at 4.
    EXPECT_EQ(v3_cpp_obj(b)->write(b, buf, 2, &got), V3_OK);
    EXPECT_EQ(s.bytes(), (std::vector<std::uint8_t>{1, 2, 1, 2}));
    EXPECT_EQ(v3_cpp_obj(b)->tell(b, &pos), V3_OK);
    EXPECT_EQ(pos, 4);
    EXPECT_NE(v3_cpp_obj(b)->read(b, nullptr, 4, &got), V3_OK);
}

TEST_F(StubTest, ParameterInfoTextAndPlainValues) {
    const auto params = plugin->parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].title, "Gain");
    EXPECT_EQ(params[0].units, "x");
    EXPECT_EQ(params[1].stepCount, 1);
    // Each pair is checked in both directions. The gain's text shows the plain value, so 0.125
    // reads as "0.25", and parsing has to halve it again.
    struct Case {
        v3_param_id id;
        double normalised;
        const char* text;
    } cases[] = {{kGain, 0.5, "1.00"}, {kGain, 0.125, "0.25"}, {kMode, 0, "Off"}, {kMode, 1, "On"}};
    for (const Case& c : cases) {
        EXPECT_EQ(plugin->valueText(c.id, c.normalised), c.text);
        double back = -1;
        EXPECT_TRUE(plugin->textValue(c.id, c.text, back));
        EXPECT_DOUBLE_EQ(back, c.normalised);
    }
    double v = 0;
    EXPECT_FALSE(plugin->textValue(kGain, "loud", v));
    EXPECT_FALSE(plugin->textValue(kMode, "Maybe", v));
    v3_result r = V3_OK;
    // An unknown id yields empty text, so the result code is what tells it from a parameter whose
    // text is empty.
    EXPECT_EQ(plugin->valueText(999, 0.5, &r), "");
    EXPECT_NE(r, V3_OK);
    EXPECT_DOUBLE_EQ(plugin->toPlain(kGain, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(plugin->toNormalised(kGain, 0.5), 0.25);
    EXPECT_EQ(plugin->setNormalised(kGain, 0.3), V3_OK);
    EXPECT_DOUBLE_EQ(plugin->normalised(kGain), 0.3);
    // Normalised values end at 1, and one beyond that is refused.
    EXPECT_NE(plugin->setNormalised(kGain, 1.5), V3_OK);
}

#if !defined(_WIN32)
TEST_F(StubTest, ViewRunsOnTheHostsRunLoopUntilRemoved) {
    auto view = plugin->createView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(plugin->createView("nothing"));
    EXPECT_TRUE(view->supports(V3_VIEW_PLATFORM_TYPE_X11));
    v3_view_rect rect{};
    ASSERT_TRUE(view->size(rect));
    EXPECT_EQ(rect.right, 200);
    // The stub draws nothing: any parent id does.
    int parent = 0;
    // Attaching registers one timer and one descriptor handler with the host, which calls them
    // only while it is pumped.
    ASSERT_EQ(view->attach(&parent, host), V3_OK);
    EXPECT_EQ(host.timers(), 1);
    EXPECT_EQ(host.handlers(), 1);
    // Drops earlier edits, so that the first three entries checked below come from the pumping.
    host.clearEdits();
    bool timer = false, fd = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The timer performs edits on the mode and the descriptor's handler on the other parameter, so
    // the id tells which one ran. The loop ends once both have, or after five seconds, so a
    // callback that never comes fails the test instead of hanging it.
    while (!(timer && fd) && std::chrono::steady_clock::now() < until) {
        host.pump(20);
        for (const Edit& e : host.edits())
            if (e.kind == Edit::Perform) (e.id == kMode ? timer : fd) = true;
    }
    EXPECT_TRUE(timer) << "the timer never fired";
    EXPECT_TRUE(fd) << "the descriptor's handler was never called";
    // Edits come in begin/perform/end order.
    const auto edits = host.edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, Edit::Begin);
    EXPECT_EQ(edits[1].kind, Edit::Perform);
    EXPECT_EQ(edits[2].kind, Edit::End);
    // Removing the view must take back both registrations; the last pump then shows that nothing
    // calls into it any more.
    EXPECT_EQ(view->remove(), V3_OK);
    EXPECT_EQ(host.timers(), 0);
    EXPECT_EQ(host.handlers(), 0);
    host.clearEdits();
    host.pump(20);
    EXPECT_TRUE(host.edits().empty());
}
#endif
