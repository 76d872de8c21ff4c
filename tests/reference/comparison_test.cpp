// The built module against the plain model, sample for sample, through the binary interface
// only: whatever the audio path inside does to go faster, its output must stay what the model
// computes. Double output may differ by kTolerance at most, float output by one unit in the
// last place of the model's value (or kTolerance, where that is larger).
//
// The cases: a table that holds every value of each setting at least once and every pair of
// values of two settings, a few renders of a minute, rates no one works at, repeated resumes,
// restored, out-of-range and huge values, and automation while audio runs. Each case renders a
// fresh instance; the model starts its generator where the module starts that instance's.
// Each case records the largest difference it met (largest_difference in the XML output).
//
// groups.txt sorts the cases into the groups that ctest and scripts/reference-tests.sh run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "editor_session.h"
#include "reference_effect.h"
#include "signals.h"
#include "start_state.h"
#include "vsthost.h"
#include "window.h"

namespace velmora_reference {
namespace {

// VELMORA_SEED for every instance this program creates.
constexpr std::uint64_t kSeed = 20241113;

// Module and model agree to within 1e-15 in every case here: both take the same libm values
// and round the same operations alike, and only the module's faster forms of the swept gain
// and of the platter's sine move the last bits. The bound leaves a hundred times that, and
// still catches a slow drift such as a rotation that is never anchored again (5e-13 after a
// minute).
constexpr double kTolerance = 1e-13;

enum class Speed { Rpm33, Rpm45, Restored05 };
enum class Precision { Float, Double };

struct Case {
    Speed speed;
    std::int32_t block;
    bool link, gate;
    double depth, noise;
    float rate;
    Precision precision;
    bool editor;
};

// Each column's values, in the order the table below indexes them.
const Speed kSpeeds[] = {Speed::Rpm33, Speed::Rpm45, Speed::Restored05};
const std::int32_t kBlocks[] = {1, 37, 512, 4096};
const double kDepths[] = {0, 350, 1000};
const double kNoises[] = {0, 1, 10};
const float kRates[] = {44100.0f, 48000.0f, 96000.0f};

// Rows of value indices: speed, block, link, gate, depth, noise, rate, precision, editor.
// Every pair of values of any two columns stands together in at least one row (checked below).
constexpr int kColumns = 9;
constexpr int kLevels[kColumns] = {3, 4, 2, 2, 3, 3, 3, 2, 2};
using Row = std::array<int, kColumns>;
const Row kCovering[] = {
    {0, 0, 1, 0, 0, 2, 2, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 0, 1, 1, 1, 1, 0, 1},
    {0, 2, 1, 1, 2, 2, 0, 1, 1}, {0, 3, 0, 0, 2, 1, 2, 0, 1}, {1, 0, 0, 1, 2, 0, 1, 0, 0},
    {1, 1, 1, 1, 1, 1, 2, 1, 1}, {1, 2, 1, 0, 1, 2, 2, 0, 0}, {1, 3, 0, 0, 2, 0, 0, 1, 1},
    {1, 3, 1, 1, 0, 1, 0, 0, 0}, {2, 0, 0, 1, 1, 1, 0, 1, 1}, {2, 1, 0, 0, 0, 2, 1, 1, 1},
    {2, 1, 1, 1, 2, 0, 2, 0, 0}, {2, 2, 1, 0, 0, 0, 0, 0, 1}, {2, 3, 1, 0, 1, 2, 1, 1, 0},
};

Case caseOf(const Row& r) {
    return Case{kSpeeds[r[0]], kBlocks[r[1]], r[2] == 1,   r[3] == 1,    kDepths[r[4]],
                kNoises[r[5]], kRates[r[6]],  r[7] == 1 ? Precision::Double : Precision::Float,
                r[8] == 1};
}

std::string nameOf(const Case& c) {
    std::ostringstream s;
    s << (c.speed == Speed::Rpm33 ? "rpm33" : c.speed == Speed::Rpm45 ? "rpm45" : "restored05")
      << "_block" << c.block << (c.link ? "_linked" : "_unlinked") << (c.gate ? "_gated" : "_ungated")
      << "_depth" << c.depth << "_noise" << c.noise << "_" << static_cast<int>(c.rate / 100) / 10.0
      << "kHz" << (c.precision == Precision::Float ? "_float" : "_double") << (c.editor ? "_editor" : "");
    std::string name = s.str();
    std::replace(name.begin(), name.end(), '.', 'p');
    return name;
}

// ---------------------------------------------------------------------------------------------
// One module for the whole program, so its count of created instances runs from 0 with ours.

vsthost::Module& module() {
    static vsthost::Module m;
    if (!m.loaded()) m.load(vsthost::resolveModulePath("", VELMORA_DEFAULT_MODULE));
    return m;
}

std::uint32_t gCreated = 0;

// The module's output against the model's, over a whole render.
struct Agreement {
    std::int64_t frames = 0, mismatches = 0;
    // The largest difference over every sample, and in float output the largest in units of
    // the last place of the model's value.
    double largest = 0, largestUlps = 0;
    std::string first;

    template <typename Sample>
    void compare(const Sample* module, const Sample* model, std::int32_t count, int channel) {
        for (std::int32_t i = 0; i < count; ++i) {
            const double m = static_cast<double>(module[i]), r = static_cast<double>(model[i]);
            const double apart = std::fabs(m - r);
            double allowed = kTolerance;
            if constexpr (sizeof(Sample) == sizeof(float)) {
                const float up = std::nextafter(static_cast<float>(std::fabs(r)), std::numeric_limits<float>::infinity());
                const double ulp = static_cast<double>(up) - std::fabs(r);
                allowed = std::max(allowed, ulp);
                largestUlps = std::max(largestUlps, apart == apart ? apart / ulp : std::numeric_limits<double>::infinity());
            }
            largest = std::max(largest, apart == apart ? apart : std::numeric_limits<double>::infinity());
            if (apart <= allowed) continue;
            if (mismatches++ == 0) {
                std::ostringstream s;
                s.precision(17);
                s << "frame " << frames + i << ", channel " << channel << ": module " << m << ", model " << r;
                first = s.str();
            }
        }
    }
};

// Host requests between blocks, made on the module and the model alike: a parameter (index,
// normalised value), a state chunk, or a suspend and resume (value: the new sample rate, or 0
// to keep it).
struct Step {
    std::int64_t atFrame;
    enum Kind { Parameter, Chunk, Resume } kind;
    int index;
    float value;
    std::vector<float> chunk;
};

// A state chunk as the module writes one: the marker, then sliders 1 to 64.
std::vector<float> chunkOf(float speed, float link, float depth, float noise, float gate) {
    std::vector<float> c(65, 0.0f);
    c[0] = -1000.0f;
    c[1] = speed;
    c[2] = link;
    c[4] = depth;
    c[14] = noise;
    c[15] = gate;
    return c;
}

struct Render {
    Case settings;
    TestSignal::Plan plan;
    double seconds;
    std::uint32_t inputSeed;
    // Before the first resume; then the case's own settings; then these, in frame order.
    std::vector<Step> beforeResume, during;
};

struct Outcome {
    Agreement left, right;
    bool gateOpened = false, gateClosed = false, editorPainted = false;
    std::string editorProblem;
};

class Driver {
public:
    explicit Driver(const Render& r) : render_(r) {}

    Outcome run() {
        Outcome out;
        vsthost::Host host;
        const Case& c = render_.settings;
        host.setSampleRate(c.rate);
        host.setBlockSize(c.block);
        std::string why;
        std::unique_ptr<vsthost::Plugin> plugin = vsthost::Plugin::create(module(), host, &why);
        if (!plugin) {
            ADD_FAILURE() << "no instance: " << why;
            return out;
        }
        Turntable model(moduleStartState(kSeed, gCreated++));
        host_ = &host;

        plugin->setSampleRate(c.rate);
        plugin->setBlockSize(c.block);
        model.setSampleRate(c.rate);
        plugin->open();
        model.open();
        for (const Step& s : render_.beforeResume) apply(*plugin, model, s);
        plugin->resume();
        model.resume();
        for (const Step& s : caseSettings()) apply(*plugin, model, s);

        std::unique_ptr<EditorSession> editor;
        if (c.editor) {
            editor = std::make_unique<EditorSession>(*plugin);
            if (!editor->ok()) out.editorProblem = editor->error();
        }
        if (c.precision == Precision::Float)
            renderAll<float>(*plugin, model, out);
        else
            renderAll<double>(*plugin, model, out);
        if (editor && editor->ok()) {
            out.editorPainted = editor->finish();
            if (!out.editorPainted)
                out.editorProblem = "the editor never showed its frame (" + std::to_string(editor->rounds()) +
                                    " paint requests)";
        }
        editor.reset();
        plugin->suspend();
        plugin->close();
        return out;
    }

private:
    // The case's settings as host parameter values (normalised, as a host sends them).
    std::vector<Step> caseSettings() const {
        const Case& c = render_.settings;
        const float speed = c.speed == Speed::Rpm33 ? 0.0f : 1.0f;
        return {{0, Step::Parameter, 0, speed, {}},
                {0, Step::Parameter, 1, c.link ? 1.0f : 0.0f, {}},
                {0, Step::Parameter, 2, static_cast<float>(c.depth / 1000), {}},
                {0, Step::Parameter, 3, static_cast<float>(c.noise / 10), {}},
                {0, Step::Parameter, 4, c.gate ? 1.0f : 0.0f, {}}};
    }

    void apply(vsthost::Plugin& plugin, Turntable& model, const Step& s) {
        if (s.kind == Step::Parameter) {
            plugin.setParameter(s.index, s.value);
            model.setParameter(s.index, s.value);
        } else if (s.kind == Step::Resume) {
            plugin.suspend();
            if (s.value > 0) {
                host_->setSampleRate(s.value);
                plugin.setSampleRate(s.value);
                model.setSampleRate(s.value);
            }
            plugin.resume();
            model.resume();
        } else {
            const auto bytes = static_cast<std::int32_t>(s.chunk.size() * sizeof(float));
            plugin.setChunk(s.chunk.data(), bytes, false);
            model.restoreChunk(s.chunk.data(), bytes);
        }
    }

    template <typename Sample>
    void renderAll(vsthost::Plugin& plugin, Turntable& model, Outcome& out) {
        const Case& c = render_.settings;
        TestSignal signal(render_.plan, render_.inputSeed, c.rate, render_.seconds);
        const std::int32_t block = c.block;
        std::vector<double> wideLeft(static_cast<std::size_t>(block)), wideRight(wideLeft.size());
        vsthost::ChannelBuffers<Sample> in(2, block), out1(2, block), out2(2, block);
        std::size_t next = 0;
        bool wasOpen = false;
        for (std::int64_t at = 0; at < signal.frames(); at += block) {
            while (next < render_.during.size() && render_.during[next].atFrame <= at)
                apply(plugin, model, render_.during[next++]);
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(block, signal.frames() - at));
            signal.fill(wideLeft.data(), wideRight.data(), n);
            for (std::int32_t i = 0; i < n; ++i) {
                in.channel(0)[i] = static_cast<Sample>(wideLeft[static_cast<std::size_t>(i)]);
                in.channel(1)[i] = static_cast<Sample>(wideRight[static_cast<std::size_t>(i)]);
            }
            Sample* const modelOut[] = {out2.channel(0), out2.channel(1)};
            const Sample* const modelIn[] = {in.channel(0), in.channel(1)};
            if constexpr (sizeof(Sample) == sizeof(float))
                plugin.processReplacing(in.pointers(), out1.pointers(), n);
            else
                plugin.processDoubleReplacing(in.pointers(), out1.pointers(), n);
            model.process(modelIn, modelOut, n);
            out.left.compare(out1.channel(0), out2.channel(0), n, 0);
            out.right.compare(out1.channel(1), out2.channel(1), n, 1);
            out.left.frames += n;
            out.right.frames += n;
            // The gate as the model has it at the end of the block.
            const double gate = model.noiseGate();
            if (gate >= 1) {
                out.gateOpened = true;
                wasOpen = true;
            }
            if (gate <= 0 && wasOpen) out.gateClosed = true;
        }
    }

    Render render_;
    vsthost::Host* host_ = nullptr;
};

void expectAgreement(const Outcome& o) {
    for (const Agreement* a : {&o.left, &o.right})
        EXPECT_EQ(a->mismatches, 0) << a->mismatches << " of " << a->frames
                                    << " samples differ, by up to " << a->largest << "; first at " << a->first;
    std::ostringstream largest;
    largest.precision(3);
    largest << std::max(o.left.largest, o.right.largest);
    if (o.left.largestUlps > 0 || o.right.largestUlps > 0)
        largest << " (" << std::max(o.left.largestUlps, o.right.largestUlps) << " float ulp)";
    ::testing::Test::RecordProperty("largest_difference", largest.str());
}

// The table's own promise: every value of a column and every pair of two columns' values.
TEST(CoveringTable, HoldsEveryPairOfSettings) {
    std::set<std::tuple<int, int, int, int>> seen;
    for (const Row& r : kCovering)
        for (int i = 0; i < kColumns; ++i)
            for (int j = i + 1; j < kColumns; ++j) seen.insert({i, r[i], j, r[j]});
    for (int i = 0; i < kColumns; ++i)
        for (int j = i + 1; j < kColumns; ++j)
            for (int a = 0; a < kLevels[i]; ++a)
                for (int b = 0; b < kLevels[j]; ++b)
                    EXPECT_TRUE(seen.count({i, a, j, b})) << "columns " << i << " and " << j << ": values " << a
                                                          << " and " << b << " never stand together";
}

// Long enough for the gate to open on the short plan's quiet tone and to close again.
constexpr double kShortSeconds = 6.0;

// A restored speed of 0.5 arrives a quarter into the render, after audio at 45 rpm: the 45 rpm
// platter and pop settings stay, and neither flutter curve runs from there on.
Render coveringRender(const Case& c, std::uint32_t seed) {
    Render r{c, TestSignal::Plan::Short, kShortSeconds, seed, {}, {}};
    if (c.speed == Speed::Restored05) {
        const auto frames = static_cast<std::int64_t>(kShortSeconds * c.rate);
        r.during.push_back({frames / 4, Step::Chunk, 0, 0,
                            chunkOf(0.5f, c.link ? 1.0f : 0.0f, static_cast<float>(c.depth),
                                    static_cast<float>(c.noise), c.gate ? 1.0f : 0.0f)});
    }
    return r;
}

class Covering : public ::testing::TestWithParam<int> {};

TEST_P(Covering, ModuleMatchesModel) {
    const Case c = caseOf(kCovering[GetParam()]);
    const Outcome o = Driver(coveringRender(c, 100 + static_cast<std::uint32_t>(GetParam()))).run();
    expectAgreement(o);
    if (c.editor) {
        EXPECT_TRUE(o.editorPainted) << o.editorProblem;
    }
    if (c.gate) {
        EXPECT_TRUE(o.gateOpened && o.gateClosed) << "the input should open and close the gate";
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, Covering, ::testing::Range(0, static_cast<int>(std::size(kCovering))),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return nameOf(caseOf(kCovering[row.param]));
                         });

// Renders of a minute, in which the gate opens and closes again several times.
struct LongCase {
    const char* name;
    Case settings;
    bool restoredAtStart;
};

void PrintTo(const LongCase& l, std::ostream* os) { *os << l.name; }

class LongRender : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongRender, ModuleMatchesModel) {
    const LongCase& l = GetParam();
    Render r{l.settings, TestSignal::Plan::Long, 60.0, 7, {}, {}};
    if (l.restoredAtStart)
        r.beforeResume.push_back({0, Step::Chunk, 0, 0,
                                  chunkOf(0.5f, l.settings.link ? 1.0f : 0.0f, static_cast<float>(l.settings.depth),
                                          static_cast<float>(l.settings.noise), 1.0f)});
    const Outcome o = Driver(r).run();
    expectAgreement(o);
    if (l.settings.editor) {
        EXPECT_TRUE(o.editorPainted) << o.editorProblem;
    }
    EXPECT_TRUE(o.gateOpened && o.gateClosed) << "the input should open and close the gate";
}

const LongCase kLong[] = {
    {"rpm33_unlinked_depth1000_noise10_44k1_float_editor",
     {Speed::Rpm33, 512, false, true, 1000, 10, 44100.0f, Precision::Float, true}, false},
    {"rpm45_linked_depth350_noise1_96k_double",
     {Speed::Rpm45, 4096, true, true, 350, 1, 96000.0f, Precision::Double, false}, false},
    // Restored before the first resume: the speed settings are those the first layout gives.
    {"restored05_unlinked_depth350_noise1_48k_block37_float",
     {Speed::Restored05, 37, false, true, 350, 1, 48000.0f, Precision::Float, false}, true},
};

INSTANTIATE_TEST_SUITE_P(Reference, LongRender, ::testing::ValuesIn(kLong),
                         [](const ::testing::TestParamInfo<LongCase>& row) { return std::string(row.param.name); });

// Rates no one works at but a host may set: where the hiss falls silent (4 kHz), where it
// takes libm's values (5.3 kHz), where its gain needs a polynomial of a high degree (8 kHz), and
// one so low (3 Hz) that the flutter curve would move more than a point per sample and the
// platter a good part of a turn, which only the loop that keeps every guard runs.
class OddRates : public ::testing::TestWithParam<float> {};

TEST_P(OddRates, ModuleMatchesModel) {
    const float rate = GetParam();
    const Case c{Speed::Rpm45, 64, false, true, 350, 1, rate, Precision::Double, false};
    const double seconds = rate < 100 ? 3000.0 : kShortSeconds;
    expectAgreement(Driver(Render{c, TestSignal::Plan::Short, seconds, 17, {}, {}}).run());
}

INSTANTIATE_TEST_SUITE_P(Reference, OddRates, ::testing::Values(3.0f, 4000.0f, 5300.0f, 8000.0f),
                         [](const ::testing::TestParamInfo<float>& rate) {
                             return std::to_string(static_cast<int>(rate.param)) + "Hz";
                         });

// Resumes while audio runs, the noise ungated so the hiss sounds throughout. Each resume lays
// the buffers out again: the first two layouts one after the other, every later one over the
// second's addresses, where the rings go on from the places they stood at, so the delay reads
// land at other addresses than after the second and round their fractions differently.
struct ResumeCase {
    const char* name;
    float rate;
    std::int32_t block;
    Precision precision;
    int resumes;
};

void PrintTo(const ResumeCase& r, std::ostream* os) { *os << r.name; }

class Resumes : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(Resumes, ModuleMatchesModel) {
    const ResumeCase& p = GetParam();
    const Case c{Speed::Rpm33, p.block, false, false, 350, 1, p.rate, p.precision, false};
    Render r{c, TestSignal::Plan::Short, kShortSeconds, 19, {}, {}};
    const auto frames = static_cast<std::int64_t>(kShortSeconds * p.rate);
    for (int i = 1; i <= p.resumes; ++i)
        r.during.push_back({frames * i / (p.resumes + 1) + 13 * i, Step::Resume, 0, 0, {}});
    expectAgreement(Driver(r).run());
}

const ResumeCase kResumes[] = {
    {"two_at_5k3_double", 5300.0f, 64, Precision::Double, 2},
    {"five_at_44k1_block37_float", 44100.0f, 37, Precision::Float, 5},
    {"three_at_96k_block4096_double", 96000.0f, 4096, Precision::Double, 3},
};

INSTANTIATE_TEST_SUITE_P(Reference, Resumes, ::testing::ValuesIn(kResumes),
                         [](const ::testing::TestParamInfo<ResumeCase>& row) { return std::string(row.param.name); });

// Values no host should send: out-of-range host values are taken as the nearest end of 0..1,
// a restored chunk's values are kept within their sliders' ranges (NaN and infinities as 0),
// and NaN and infinite input samples are taken as silence. Huge finite samples go through;
// those whose cubic read overflows come out as silence too.
struct HostileCase {
    const char* name;
    TestSignal::Plan plan;
    std::vector<Step> during;
};

void PrintTo(const HostileCase& h, std::ostream* os) { *os << h.name; }

std::vector<Step> outOfRangeSteps() {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<Step> steps = {
        {0, Step::Parameter, 2, 1.7f, {}},
        {0, Step::Parameter, 3, -3.0f, {}},
        {30000, Step::Parameter, 0, nan, {}},
        {50000, Step::Parameter, 3, 40.0f, {}},
        {70000, Step::Chunk, 0, 0, chunkOf(0.5f, nan, 3e38f, 1e30f, 7.0f)},
        {120000, Step::Chunk, 0, 0, chunkOf(-inf, 0.25f, -5.0f, inf, nan)},
    };
    steps[4].chunk[3] = 5.0f;  // a slider number no slider uses keeps what it is given
    return steps;
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, ModuleMatchesModel) {
    const HostileCase& h = GetParam();
    const Case c{Speed::Rpm45, 256, true, true, 350, 1, 44100.0f, Precision::Double, false};
    Render r{c, h.plan, kShortSeconds, 11, {}, h.during};
    expectAgreement(Driver(r).run());
}

INSTANTIATE_TEST_SUITE_P(Reference, Hostile,
                         ::testing::Values(HostileCase{"OutOfRange", TestSignal::Plan::Hostile, outOfRangeSteps()},
                                           HostileCase{"HugeInput", TestSignal::Plan::Huge, {}}),
                         [](const ::testing::TestParamInfo<HostileCase>& row) { return std::string(row.param.name); });

// Every setting moved while audio runs, between blocks of an odd length; a resume at the same
// rate, and one at another (each lays the buffers out afresh; the gate's seconds go on).
TEST(Automation, ModuleMatchesModel) {
    const Case c{Speed::Rpm33, 173, true, true, 350, 1, 48000.0f, Precision::Float, false};
    Render r{c, TestSignal::Plan::Bursts, 10.0, 13, {}, {}};
    std::uint32_t x = 12345;
    auto draw = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
    };
    for (std::int64_t at = 9000; at < 10 * 48000; at += 17731) {
        const int index = static_cast<int>(draw() * 4.999f);
        const float value = (index == 2 || index == 3) ? draw() : (draw() < 0.5f ? 0.0f : 1.0f);
        r.during.push_back({at, Step::Parameter, index, value, {}});
    }
    r.during.push_back({2 * 48000 + 17050, Step::Resume, 0, 0, {}});
    r.during.push_back({6 * 48000 + 29070, Step::Resume, 0, 44100.0f, {}});
    std::sort(r.during.begin(), r.during.end(),
              [](const Step& a, const Step& b) { return a.atFrame < b.atFrame; });
    expectAgreement(Driver(r).run());
}

}  // namespace
}  // namespace velmora_reference

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before the module is loaded: the instances read it when they are made, and the editor's
    // window system may need its start-up call first.
    const std::string seed = std::to_string(velmora_reference::kSeed);
#if defined(_WIN32)
    _putenv_s("VELMORA_SEED", seed.c_str());
#else
    setenv("VELMORA_SEED", seed.c_str(), 1);
#endif
    velmora_snapshot::prepareWindowSystem();
    if (!velmora_reference::module().loaded()) {
        std::fprintf(stderr, "cannot load the module: %s\n", velmora_reference::module().error().c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
