// The format-neutral front: its parameter rules against the runtime's own sliders and the VST 2.4
// display, its state bytes, the soft bypass and the sample-accurate cut of a block, held against
// an instance made the way the VST 2.4 module makes one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "adapter/entry.h"
#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "formats/front/front.h"

using namespace front;
using namespace vst2;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kNoiseStart = 12345;

struct FrontDeleter {
    void operator()(Front* f) const { delete f; }
};
using FrontPtr = std::unique_ptr<Front, FrontDeleter>;

// A front at a rate, its noise from a fixed start, active.
FrontPtr makeFront(HostLink* link = nullptr, double rate = 44100, std::int32_t block = 512) {
    FrontPtr f(Front::create(link));
    if (!f) return f;
    f->setup(rate, block);
    f->effect()->rng = quenra::Random15(kNoiseStart);
    f->setActive(true);
    return f;
}

// The VST 2.4 module's instance, driven as a host does, for comparison.
VstIntPtr plainHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
struct Vst2Instance {
    explicit Vst2Instance(float rate = 44100, std::int32_t block = 512) {
        fx = new TQuenraEffect();
        adapter = CTovek::create(plainHost, fx, effectCallbacks());
        fx->adapter = adapter;
        adapter->setSampleRate(rate);
        adapter->setBlockSize(block);
        adapter->open();
        fx->rng = quenra::Random15(kNoiseStart);
        adapter->resume();
    }
    ~Vst2Instance() {
        adapter->suspend();
        adapter->close();
        delete adapter;
    }
    TQuenraEffect* fx;
    CTovek* adapter;
};

struct Signal {
    std::vector<double> left, right;
    explicit Signal(std::size_t n = 0) : left(n), right(n) {}
};

// A test tone with an edge: something the flutter and the delay both show.
Signal tone(std::size_t n) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = 0.5 * std::sin(0.031 * static_cast<double>(i)) + (i % 997 == 0 ? 0.4 : 0.0);
        s.right[i] = 0.4 * std::sin(0.017 * static_cast<double>(i) + 1.0);
    }
    return s;
}

template <typename Sample>
struct Buffers {
    std::vector<Sample> in0, in1, out0, out1;
    void* in[2];
    void* out[2];
    Buffers(const Signal& s, std::size_t from, std::size_t n)
        : in0(s.left.begin() + static_cast<long>(from), s.left.begin() + static_cast<long>(from + n)),
          in1(s.right.begin() + static_cast<long>(from), s.right.begin() + static_cast<long>(from + n)),
          out0(n), out1(n) {
        in[0] = in0.data();
        in[1] = in1.data();
        out[0] = out0.data();
        out[1] = out1.data();
    }
};

// Runs a whole signal through a front in blocks, the points of each block given with it.
template <typename Sample>
Signal runFront(Front& f, const Signal& s, std::int32_t block,
                const std::vector<std::vector<ParamPoint>>& pointsPerBlock = {}) {
    Signal out(s.left.size());
    std::size_t b = 0;
    for (std::size_t from = 0; from < s.left.size(); from += static_cast<std::size_t>(block), ++b) {
        const std::size_t n = std::min(static_cast<std::size_t>(block), s.left.size() - from);
        Buffers<Sample> buf(s, from, n);
        ProcessBlock pb;
        pb.frames = static_cast<std::int32_t>(n);
        pb.doublePrecision = std::is_same_v<Sample, double>;
        pb.inputs = buf.in;
        pb.outputs = buf.out;
        if (b < pointsPerBlock.size()) {
            pb.points = pointsPerBlock[b].data();
            pb.pointCount = static_cast<std::int32_t>(pointsPerBlock[b].size());
        }
        EXPECT_TRUE(f.process(pb));
        for (std::size_t i = 0; i < n; ++i) {
            out.left[from + i] = static_cast<double>(buf.out0[i]);
            out.right[from + i] = static_cast<double>(buf.out1[i]);
        }
    }
    return out;
}

template <typename Sample>
void runVst2Piece(Vst2Instance& v, const Signal& s, std::size_t from, std::size_t n, Signal& out) {
    Buffers<Sample> buf(s, from, n);
    Sample* in[2] = {buf.in0.data(), buf.in1.data()};
    Sample* o[2] = {buf.out0.data(), buf.out1.data()};
    if constexpr (std::is_same_v<Sample, double>)
        v.adapter->processDoubleReplacing(in, o, static_cast<VstInt32>(n));
    else
        v.adapter->processReplacing(in, o, static_cast<VstInt32>(n));
    for (std::size_t i = 0; i < n; ++i) {
        out.left[from + i] = static_cast<double>(buf.out0[i]);
        out.right[from + i] = static_cast<double>(buf.out1[i]);
    }
}

std::string vst2Display(CTovek* a, int index) {
    char text[kVstMaxParamStrLen + 1] = {};
    a->getParameterDisplay(index, text);
    return text;
}

// ------------------------------------------------------------------------------ parameters

TEST(FrontParameters, TableMatchesTheEffectsOwnSliders) {
    FrontPtr f = makeFront();
    ASSERT_TRUE(f);
    for (ParamId id = 0; id < kParamBypass; ++id) {
        SCOPED_TRACE(id);
        const quenra::TSlider* s = f->runtime()->sliderAt(static_cast<std::int32_t>(id));
        const ParamInfo* p = paramInfo(id);
        ASSERT_TRUE(s && p);
        EXPECT_EQ(p->minimum, s->minimum);
        EXPECT_EQ(p->maximum, s->maximum);
        EXPECT_EQ(p->defaultPlain, s->defaultValue);
        // A step count for the grid of one step per value, continuous for the fine ones.
        EXPECT_EQ(p->stepCount > 0, s->step == 1);
        // The fresh instance's host value is the table's default.
        EXPECT_DOUBLE_EQ(f->getParam(id), defaultNormalised(id));
    }
    EXPECT_EQ(paramInfo(kParamCount), nullptr);
    EXPECT_TRUE(paramInfo(kParamBypass)->isBypass);
}

TEST(FrontParameters, NamesStepsAndDefaults) {
    struct Case {
        ParamId id;
        const char* name;
        std::int32_t steps;
        double defaultNormalised;
    };
    const Case cases[] = {
        {kParamSpeed, "Record speed", 1, 0},   {kParamLink, "L/R flutter linked", 1, 1},
        {kParamDepth, "Flutter depth", 0, 0.35}, {kParamNoise, "Noise level", 0, 0.1},
        {kParamGate, "Noise gate", 1, 1},      {kParamBypass, "Bypass", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(paramInfo(c.id)->name, c.name);
        EXPECT_EQ(paramInfo(c.id)->stepCount, c.steps);
        EXPECT_NEAR(defaultNormalised(c.id), c.defaultNormalised, 1e-12);
    }
}

// Normalised to plain and text, and the same value through the VST 2.4 adapter's display where
// the value has no step texts.
TEST(FrontParameters, ValueToTextAsTheVst2DisplayShowsIt) {
    struct Case {
        ParamId id;
        double normalised;
        double plain;
        const char* text;
    };
    const Case cases[] = {
        {kParamSpeed, 0, 0, "33 1/3 rpm"},     {kParamSpeed, 0.49, 0, "33 1/3 rpm"},
        {kParamSpeed, 0.5, 1, "45 rpm"},       {kParamSpeed, 1.7, 1, "45 rpm"},
        {kParamSpeed, kNaN, 0, "33 1/3 rpm"},  {kParamLink, 0.2, 0, "Off"},
        {kParamGate, 0.75, 1, "On"},           {kParamBypass, 1, 1, "On"},
        {kParamDepth, 0.35, 350, "350.00"},    {kParamDepth, 0.0123456, 12.346, "12.35"},
        {kParamDepth, -3, 0, "0.00"},          {kParamDepth, 1, 1000, "1000.00"},
        {kParamNoise, 0.1, 1, "1.00"},         {kParamNoise, 0.55566, 5.557, "5.56"},
        {kParamNoise, kNaN, 0, "0.00"},
    };
    Vst2Instance v;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(paramInfo(c.id)->name) + " at " + std::to_string(c.normalised));
        EXPECT_NEAR(normalisedToPlain(c.id, c.normalised), c.plain, 1e-9);
        char text[128];
        ASSERT_TRUE(normalisedToText(c.id, c.normalised, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        if (c.id == kParamDepth || c.id == kParamNoise) {
            v.adapter->setParameter(static_cast<VstInt32>(c.id), static_cast<float>(c.normalised));
            EXPECT_EQ(vst2Display(v.adapter, static_cast<int>(c.id)), c.text);
        }
    }
    char tiny[4];
    ASSERT_TRUE(normalisedToText(kParamDepth, 1, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "100");  // cut to the buffer, terminated
    EXPECT_FALSE(normalisedToText(kParamCount, 0, tiny, sizeof tiny));
}

TEST(FrontParameters, TextToValue) {
    struct Case {
        ParamId id;
        const char* text;
        bool taken;
        double normalised;
    };
    const Case cases[] = {
        {kParamSpeed, "45 rpm", true, 1},     {kParamSpeed, "33 1/3 RPM", true, 0},
        {kParamSpeed, "45", true, 1},         {kParamSpeed, "33", true, 0},
        {kParamSpeed, "1", true, 1},          {kParamSpeed, "78 rpm", false, 0},
        {kParamLink, "on", true, 1},          {kParamGate, " Off ", true, 0},
        {kParamGate, "0.7", true, 1},         {kParamBypass, "On", true, 1},
        {kParamDepth, "350.00", true, 0.35},  {kParamDepth, " 1000 ", true, 1},
        {kParamDepth, "2000", true, 1},       {kParamDepth, "-5", true, 0},
        {kParamNoise, "2.5", true, 0.25},     {kParamNoise, "abc", false, 0},
        {kParamNoise, "", false, 0},          {kParamNoise, "3x", false, 0},
        {kParamNoise, "nan", false, 0},       {kParamCount, "1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double n = -1;
        EXPECT_EQ(textToNormalised(c.id, c.text, n), c.taken);
        if (c.taken) {
            EXPECT_NEAR(n, c.normalised, 1e-12);
        } else {
            EXPECT_EQ(n, -1);  // untouched
        }
    }
}

TEST(FrontParameters, TextRoundTripKeepsThePlainValue) {
    for (ParamId id = 0; id < kParamCount; ++id)
        for (double n : {0.0, 0.1234567, 0.5, 0.987654, 1.0}) {
            char text[64];
            ASSERT_TRUE(normalisedToText(id, n, text, sizeof text));
            double back = -1;
            ASSERT_TRUE(textToNormalised(id, text, back)) << text;
            // Two decimals are shown: the plain value comes back within half of the last.
            EXPECT_NEAR(normalisedToPlain(id, back), normalisedToPlain(id, n), 0.005) << text;
            // And plain to normalised lands on the step grid nearest the value.
            EXPECT_NEAR(plainToNormalised(id, normalisedToPlain(id, n)),
                        paramInfo(id)->stepCount ? std::round(n) : n, 0.5e-4);
        }
}

TEST(FrontParameters, SetAndGetFollowTheVst2Rules) {
    FrontPtr f = makeFront();
    Vst2Instance v;
    for (ParamId id = 0; id < kParamBypass; ++id)
        for (double n : {0.3, 0.5, 0.74, 1.5, -0.2, kNaN}) {
            f->setParam(id, n);
            v.adapter->setParameter(static_cast<VstInt32>(id), static_cast<float>(n));
            EXPECT_NEAR(f->getParam(id), v.adapter->getParameter(static_cast<VstInt32>(id)), 1e-6)
                << id << " at " << n;
            EXPECT_EQ(f->runtime()->sliderValues[v.fx->sliderAt(static_cast<std::int32_t>(id))->number],
                      v.fx->sliderValues[v.fx->sliderAt(static_cast<std::int32_t>(id))->number]);
        }
    f->setParam(kParamBypass, 0.6);
    EXPECT_EQ(f->getParam(kParamBypass), 1);
    f->setParam(kParamBypass, kNaN);
    EXPECT_EQ(f->getParam(kParamBypass), 0);
    f->setParam(kParamCount, 1);  // ignored
    EXPECT_EQ(f->getParam(kParamCount), 0);
}

// ------------------------------------------------------------------------------ state

TEST(FrontState, RoundTripCarriesTheChunkAndTheBypass) {
    FrontPtr a = makeFront();
    a->setParam(kParamSpeed, 1);
    a->setParam(kParamDepth, 0.8);
    a->setParam(kParamNoise, 0.35);
    a->setParam(kParamGate, 0);
    a->setParam(kParamBypass, 1);
    std::vector<unsigned char> saved;
    ASSERT_TRUE(a->saveState(saved));
    EXPECT_EQ(saved.size(), 272u);

    // The chunk part is what the VST 2.4 module saves with the same settings.
    Vst2Instance v;
    for (ParamId id = 0; id < kParamBypass; ++id)
        v.adapter->setParameter(static_cast<VstInt32>(id), static_cast<float>(a->getParam(id)));
    void* chunk = nullptr;
    const VstInt32 chunkSize = v.adapter->getChunk(&chunk, false);
    ASSERT_EQ(chunkSize, 260);
    EXPECT_EQ(std::memcmp(saved.data(), chunk, 260), 0);

    FrontPtr b = makeFront();
    ASSERT_TRUE(b->restoreState(saved.data(), saved.size()));
    double values[kParamCount];
    ASSERT_TRUE(Front::readStateValues(saved.data(), saved.size(), values));
    for (ParamId id = 0; id < kParamCount; ++id) {
        EXPECT_NEAR(b->getParam(id), a->getParam(id), 1e-9) << id;
        EXPECT_NEAR(values[id], a->getParam(id), 1e-6) << id;
    }
    // A VST 2.4 chunk alone is a whole state, not bypassed; and the state's chunk part restores
    // into the VST 2.4 module.
    FrontPtr c = makeFront();
    c->setParam(kParamBypass, 1);
    ASSERT_TRUE(c->restoreState(chunk, static_cast<std::size_t>(chunkSize)));
    EXPECT_NEAR(c->getParam(kParamDepth), 0.8, 1e-6);
    EXPECT_EQ(c->getParam(kParamBypass), 0);
    Vst2Instance w;
    ASSERT_GT(w.adapter->setChunk(saved.data(), 260, false), 0);
    EXPECT_NEAR(w.adapter->getParameter(kParamNoise), 0.35f, 1e-6);
}

TEST(FrontState, ForeignOrShortBytesAreRefusedAndChangeNothing) {
    FrontPtr f = makeFront();
    f->setParam(kParamDepth, 0.6);
    f->setParam(kParamBypass, 1);
    std::vector<unsigned char> good;
    ASSERT_TRUE(f->saveState(good));

    FrontPtr other = makeFront();
    other->setParam(kParamNoise, 0.9);
    std::vector<unsigned char> before;
    ASSERT_TRUE(other->saveState(before));

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    for (std::size_t n : {0u, 3u, 4u, 259u, 261u, 268u, 271u})
        cases.push_back({"cut short", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(n))});
    auto changed = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> b = good;
        b[at] = value;
        return b;
    };
    cases.push_back({"another marker", changed(0, 0x11)});
    std::vector<unsigned char> bareChunk(good.begin(), good.begin() + 260);
    bareChunk[0] = 0x11;
    cases.push_back({"a chunk with another marker", bareChunk});
    cases.push_back({"another tag", changed(261, 'X')});
    cases.push_back({"a bypass of 2", changed(268, 2)});
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    cases.push_back({"trailing bytes", longer});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_FALSE(other->restoreState(c.bytes.data(), c.bytes.size()));
        double values[kParamCount] = {-1, -1, -1, -1, -1, -1};
        EXPECT_FALSE(Front::readStateValues(c.bytes.data(), c.bytes.size(), values));
        EXPECT_EQ(values[0], -1);
        std::vector<unsigned char> after;
        ASSERT_TRUE(other->saveState(after));
        EXPECT_EQ(after, before);
    }
    EXPECT_FALSE(other->restoreState(nullptr, good.size()));
}

// ------------------------------------------------------------------------------ processing

// Points that fall on the VST 2.4 render's block boundaries give that render, bit for bit:
// several points of one parameter in a block, points of several at one offset, both widths.
template <typename Sample>
void splitEqualsVst2Render() {
    const Signal in = tone(6000);
    const std::int32_t block = 1500;
    // Per block of the front: (offset, id, value); the VST 2.4 side cuts its blocks there.
    const std::vector<std::vector<ParamPoint>> points = {
        {{kParamDepth, 0, 0.9}, {kParamDepth, 100, 0.1}, {kParamDepth, 700, 0.6}},
        {{kParamSpeed, 333, 1}, {kParamNoise, 333, 0.5}, {kParamLink, 1499, 0}},
        {},
        {{kParamGate, 1, 0}, {kParamNoise, 1, 0}, {kParamDepth, 1000, 1}},
    };
    FrontPtr f = makeFront(nullptr, 44100, 512);
    const Signal got = runFront<Sample>(*f, in, block, points);

    Vst2Instance v(44100, 512);
    Signal want(in.left.size());
    for (std::size_t b = 0; b < points.size(); ++b) {
        const std::size_t start = b * static_cast<std::size_t>(block);
        std::size_t pos = start;
        std::size_t p = 0;
        while (pos < start + static_cast<std::size_t>(block)) {
            while (p < points[b].size() && start + static_cast<std::size_t>(points[b][p].offset) <= pos) {
                v.adapter->setParameter(static_cast<VstInt32>(points[b][p].id),
                                        static_cast<float>(points[b][p].normalised));
                ++p;
            }
            std::size_t end = start + static_cast<std::size_t>(block);
            if (p < points[b].size()) end = start + static_cast<std::size_t>(points[b][p].offset);
            // The front cuts its pieces at its largest block too.
            while (pos < end) {
                const std::size_t n = std::min<std::size_t>(end - pos, 512);
                runVst2Piece<Sample>(v, in, pos, n, want);
                pos += n;
            }
        }
    }
    for (std::size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_EQ(got.left[i], want.left[i]) << "sample " << i;
        ASSERT_EQ(got.right[i], want.right[i]) << "sample " << i;
    }
    // And the points did act: the last block runs with the noise off and the depth at 1000.
    EXPECT_EQ(f->getParam(kParamNoise), 0);
    EXPECT_EQ(f->getParam(kParamDepth), 1);
}

TEST(FrontProcess, SplitEqualsTheVst2RenderDouble) { splitEqualsVst2Render<double>(); }
TEST(FrontProcess, SplitEqualsTheVst2RenderFloat) { splitEqualsVst2Render<float>(); }

TEST(FrontProcess, ZeroFramesFlushesThePoints) {
    FrontPtr f = makeFront();
    const ParamPoint pts[] = {{kParamDepth, 0, 0.2}, {kParamDepth, 5, 0.4}, {kParamBypass, 0, 1}};
    ProcessBlock pb;
    pb.points = pts;
    pb.pointCount = 3;
    EXPECT_TRUE(f->process(pb));
    EXPECT_NEAR(f->getParam(kParamDepth), 0.4, 1e-12);
    EXPECT_EQ(f->getParam(kParamBypass), 1);
}

TEST(FrontProcess, InactiveOrMissingChannelsGiveSilence) {
    FrontPtr f(Front::create(nullptr));
    ASSERT_TRUE(f->setup(48000, 64));
    std::vector<float> a(64, 1.0f), b(64, 1.0f);
    void* io[2] = {a.data(), b.data()};
    ProcessBlock pb;
    pb.frames = 64;
    pb.inputs = io;
    pb.outputs = io;
    EXPECT_FALSE(f->process(pb));  // never activated
    EXPECT_EQ(a[10], 0.0f);
    f->setActive(true);
    void* half[2] = {b.data(), nullptr};
    pb.outputs = half;
    std::fill(b.begin(), b.end(), 1.0f);
    EXPECT_FALSE(f->process(pb));
    EXPECT_EQ(b[10], 0.0f);
    EXPECT_FALSE(f->setup(kNaN, 64));
    EXPECT_FALSE(f->setup(0, 64));
}

// With silence in and the gate off, the output is the noise alone (wet) and the delayed input
// is silence (dry): the ratio to an instance that is never bypassed is the crossfade's weight.
TEST(FrontBypass, CrossfadeShapePrerollAndCost) {
    const double rate = 48000;
    const std::int32_t fade = 480;  // 10 ms
    FrontPtr f = makeFront(nullptr, rate, 256);
    FrontPtr ref = makeFront(nullptr, rate, 256);
    for (Front* x : {f.get(), ref.get()}) {
        x->setParam(kParamGate, 0);
        x->setParam(kParamNoise, 1);  // ten times the default: a clear noise
    }
    const Signal quiet(24000);
    runFront<double>(*f, Signal(4800), 256);
    runFront<double>(*ref, Signal(4800), 256);

    f->setParam(kParamBypass, 1);
    const Signal a = runFront<double>(*f, quiet, 256);
    const Signal r = runFront<double>(*ref, quiet, 256);
    double last = 0;
    for (std::int32_t i = 0; i < fade + 100; ++i) {
        if (std::fabs(r.left[i]) < 1e-4) continue;
        const double kept = a.left[i] / r.left[i];  // 1 - weight of the delayed input
        const double t = static_cast<double>(i + 1) / fade;
        const double expected = t >= 1 ? 0 : 0.5 + 0.5 * std::cos(3.141592653589793 * t);
        EXPECT_NEAR(kept, expected, 1e-9) << "sample " << i;
        if (i > 0) {
            EXPECT_LE(kept, last + 1e-12) << "sample " << i;  // falls, never jumps back
        }
        last = kept;
    }
    // Fully bypassed: silence out, and the effect no longer runs at all.
    const double framesThen = f->effect()->v.audioFrames + f->effect()->v.audioSeconds * rate;
    const Signal b = runFront<double>(*f, quiet, 256);
    for (double x : b.left) ASSERT_EQ(x, 0.0);
    EXPECT_EQ(f->effect()->v.audioFrames + f->effect()->v.audioSeconds * rate, framesThen);

    // Back on: the effect runs unheard for its preroll, then fades in over the same 10 ms.
    f->setParam(kParamBypass, 0);
    const Signal c = runFront<double>(*f, quiet, 256);
    for (std::int32_t i = 0; i < 1024; ++i) ASSERT_EQ(c.left[i], 0.0) << "sample " << i;
    double peakLate = 0;
    for (std::size_t i = 1024 + fade; i < c.left.size(); ++i) peakLate = std::max(peakLate, std::fabs(c.left[i]));
    EXPECT_GT(peakLate, 1e-3);
    EXPECT_GT(f->effect()->v.audioFrames + f->effect()->v.audioSeconds * rate, framesThen);
}

// Bypassed, the output is the input delayed by the reported latency, in either width and with
// the block cut anywhere.
TEST(FrontBypass, BypassedOutputIsTheInputDelayedByTheLatency) {
    for (bool dbl : {false, true})
        for (std::int32_t block : {1, 100, 401, 512}) {
            SCOPED_TRACE(std::string(dbl ? "double" : "float") + ", blocks of " + std::to_string(block));
            FrontPtr f(Front::create(nullptr));
            f->setup(44100, 512);
            f->setParam(kParamBypass, 1);  // from the start: no fade
            f->setActive(true);
            const Signal in = tone(3000);
            const Signal out = dbl ? runFront<double>(*f, in, block) : runFront<float>(*f, in, block);
            for (std::size_t i = 0; i < in.left.size(); ++i) {
                const double l = i < 401 ? 0 : in.left[i - 401];
                const double r = i < 401 ? 0 : in.right[i - 401];
                ASSERT_EQ(out.left[i], dbl ? l : static_cast<double>(static_cast<float>(l))) << i;
                ASSERT_EQ(out.right[i], dbl ? r : static_cast<double>(static_cast<float>(r))) << i;
            }
        }
}

// The effect's own delay with no noise and no flutter is the same 401: switching the bypass
// on a quiet setting moves nothing in time.
TEST(FrontBypass, LatencyMatchesTheEffectsDelay) {
    FrontPtr f = makeFront();
    f->setParam(kParamNoise, 0);
    f->setParam(kParamDepth, 0);
    Signal impulse(2048);
    impulse.left[10] = 1;
    impulse.right[10] = -1;
    const Signal out = runFront<double>(*f, impulse, 512);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[peak])) peak = i;
    EXPECT_EQ(peak, 10u + static_cast<std::size_t>(Front::kLatency));
}

TEST(FrontTail, FollowsTheGateAndTheNoise) {
    FrontPtr f = makeFront(nullptr, 48000);
    f->setParam(kParamGate, 1);
    f->setParam(kParamNoise, 0.1);
    EXPECT_EQ(f->tailSamples(), 401 + static_cast<std::int64_t>(std::ceil(8.3 * 48000)));
    f->setParam(kParamGate, 0);
    EXPECT_EQ(f->tailSamples(), Front::kInfiniteTail);
    f->setParam(kParamNoise, 0);
    f->setParam(kParamDepth, 1);
    EXPECT_EQ(f->tailSamples(), 401 + 250 + 4);
}

// ------------------------------------------------------------------------------ the host

struct RecordingLink : HostLink {
    std::vector<std::string> heard;
    void beginEdit(ParamId id) override { heard.push_back("begin " + std::to_string(id)); }
    void performEdit(ParamId id, double v) override {
        heard.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
    }
    void endEdit(ParamId id) override { heard.push_back("end " + std::to_string(id)); }
};

TEST(FrontHost, EditorEditsReachTheLinkAndTheHostAnswersTheRuntime) {
    RecordingLink link;
    FrontPtr f = makeFront(&link, 96000, 333);
    ASSERT_TRUE(f->tovek()->queueEdit(2, 0.5f));
    ASSERT_TRUE(f->tovek()->queueEdit(2, 0.25f));
    f->tovek()->queueEditsEnded();
    f->tovek()->sendEditorEdits();
    const std::vector<std::string> want = {"begin 2", "perform 2 0.500000", "perform 2 0.250000", "end 2"};
    EXPECT_EQ(link.heard, want);
    EXPECT_EQ(f->tovek()->getSampleRate(), 96000.0f);
    EXPECT_EQ(f->tovek()->getBlockSize(), 333);
    EXPECT_EQ(f->tovek()->getAeffect()->initialDelay, Front::kLatency);
    EXPECT_NE(f->tovek()->getEditor(), nullptr);
    // Outside process the time holds the rate alone.
    const VstTimeInfo* t = f->tovek()->getTimeInfo(kVstTempoValid);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sampleRate, 96000.0);
    EXPECT_EQ(t->flags & kVstTempoValid, 0);
}

// The runtime's host questions during a block are answered from the block's time: tempo,
// signature, transport and the musical position moved on to the piece under way.
TEST(FrontHost, TheBlocksTimeReachesTheRuntime) {
    FrontPtr f = makeFront(nullptr, 48000, 512);
    TimeInfo t;
    t.flags = TimeInfo::kPlaying | TimeInfo::kRecording | TimeInfo::kTempoValid | TimeInfo::kPpqValid |
              TimeInfo::kTimeSigValid;
    t.tempo = 90;
    t.ppqPos = 16;
    t.timeSigNumerator = 7;
    t.timeSigDenominator = 8;
    Signal in(1024);
    Buffers<double> buf(in, 0, 1024);
    const ParamPoint cut[] = {{kParamDepth, 480, 0.5}};
    ProcessBlock pb;
    pb.frames = 1024;
    pb.doublePrecision = true;
    pb.inputs = buf.in;
    pb.outputs = buf.out;
    pb.points = cut;
    pb.pointCount = 1;
    pb.time = &t;
    ASSERT_TRUE(f->process(pb));
    const TQuenraEffect::Variables& v = f->effect()->v;
    EXPECT_EQ(v.hostTempo, 90);
    EXPECT_EQ(v.hostSigNumerator, 7);
    EXPECT_EQ(v.hostSigDenominator, 8);
    EXPECT_EQ(v.hostPlayState, 1 + 4);
    // Pieces at 0, 480 (the point) and 992 (the largest block after it): the last one's
    // position is 992 / 48000 s on at 1.5 beats a second.
    EXPECT_DOUBLE_EQ(v.hostBeatPosition, 16 + 992 * 1.5 / 48000);
    // No time given: nothing is valid.
    pb.time = nullptr;
    pb.pointCount = 0;
    ASSERT_TRUE(f->process(pb));
    EXPECT_EQ(v.hostTempo, 0);
    EXPECT_EQ(v.hostPlayState, 0);
}

}  // namespace
