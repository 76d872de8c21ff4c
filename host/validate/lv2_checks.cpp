/*
 * Loads an LV2 bundle through lv2host and checks its ports, lifecycle, sound, state and editor,
 * with a report line per check. runLv2 needs the load check to pass, then walks the table from
 * categories(), giving each category its own Lv2 and running its checks between guard.begin and
 * guard.end. Many checks compare renders sample for sample: render plays an Input through a fresh
 * LV2 instance as a Plan says, and renderVst2 does so through the VST 2.4 module. Both write
 * VELMORA_SEED before loading, so equal seeds give comparable noise, and runLv2 puts the variable
 * back at the end.
 */
#include "lv2_checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "display.h"
#include "harness.h"
#include "lv2_editor.h"
#include "lv2host.h"
#include "random.h"
#include "vsthost.h"

namespace velmora_validate {

namespace {

namespace fs = std::filesystem;

// For one check, not for the run: runLv2 starts the guard anew with it each time.
constexpr int kCheckLimitSeconds = 300;
constexpr double kRate = 44100;
constexpr std::int32_t kBlock = 512;
// In frames, whatever the sample rate.
constexpr float kLatency = 401;
// The control ports, with the VST 2.4 parameter each stands for (its plain range's top maps
// to 1) where there is one.
struct ControlSpec {
    // The key the checks go by: it names the port for portIndex, indexes Values and finds the
    // parameter in renderVst2.
    const char* symbol;
    const char* name;
    // loadCheck holds the port to these three. maximum is also the divisor that gives the VST 2.4
    // value, which works because the minimums are 0.
    float minimum, maximum, defaultValue;
    int vst2Index;  // -1: none
};
// A depth of 350, for example, goes to the VST 2.4 module as parameter 2 at 350 / 1000 = 0.35.
// enabled has no parameter there, so renderVst2 passes over it.
const ControlSpec kControls[] = {
    {"speed", "Record speed", 0, 1, 0, 0},      {"link", "L/R flutter linked", 0, 1, 1, 1},
    {"depth", "Flutter depth", 0, 1000, 350, 2}, {"noise", "Noise level", 0, 10, 1, 3},
    {"gate", "Noise gate", 0, 1, 1, 4},          {"enabled", "Enabled", 0, 1, 1, -1}};
// loadCheck asks that these exist as output control ports.
const char* const kOutputs[] = {"latency", "input_level", "gate_level", "flutter_curve", "flutter_depth"};

using Values = std::map<std::string, float>;  // control symbol to plain value

// A stereo input of `frames` frames: noise at kNoiseLevel, then a silence of a fifth of it
// (the gate closes), then noise again.
struct Input {
    // left has to be declared first, since right takes its size from it.
    std::vector<float> left, right;
    Input(std::uint64_t seed, std::int32_t frames) : left(static_cast<std::size_t>(frames)), right(left.size()) {
        Random r(seed);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Of 1000 frames, 400 to 599 are silent. No random numbers are drawn for them.
            const bool quiet = i >= left.size() * 2 / 5 && i < left.size() * 3 / 5;
            left[i] = quiet ? 0.0f : static_cast<float>(r.between(-kNoiseLevel, kNoiseLevel));
            right[i] = quiet ? 0.0f : static_cast<float>(r.between(-kNoiseLevel, kNoiseLevel));
        }
    }
    std::int32_t frames() const { return static_cast<std::int32_t>(left.size()); }
};

// What the checks of one category share. random is a single sequence they draw from in turn, so an
// added draw or a moved check changes the inputs of the checks after it.
struct Lv2 {
    std::string path;
    std::string vst2Path;  // the VST 2.4 module beside the bundle, or ""
    Random random;
    Report& report;
};

// Throws instead of returning null, so callers use the result without testing it.
std::unique_ptr<lv2host::Plugin> load(const std::string& path, double rate = kRate, std::int32_t maxBlock = kBlock) {
    std::string why;
    auto p = lv2host::Plugin::load(path, rate, maxBlock, &why);
    if (!p) throw CheckError("no instance: " + why);
    return p;
}

// portIndex gives a negative number for an unknown symbol; the throw keeps that from turning into
// a huge unsigned index.
std::uint32_t port(const lv2host::Plugin& p, const std::string& symbol) {
    const int i = p.portIndex(symbol);
    if (i < 0) throw CheckError("no port '" + symbol + "'");
    return static_cast<std::uint32_t>(i);
}

// An unknown symbol throws here, whereas renderVst2 passes over a value that has no parameter.
void setPorts(lv2host::Plugin& p, const Values& values) {
    for (const auto& [symbol, value] : values) p.setControl(port(p, symbol), value);
}

// How a render runs: the block sizes in turn (repeated), port values that change before a
// given block, runs of 0 frames between blocks, in place.
struct Plan {
    // Taken in rotation: {1000, 3, 4096} runs 1000, 3, 4096, 1000 and so on. The list must not be
    // empty, as its size is a divisor, and a size must be above 0, or the render would not
    // advance.
    std::vector<std::int32_t> blocks{kBlock};
    // Keys count blocks from 0, not frames, so the same change falls at another frame when the
    // block sizes differ.
    std::map<std::int32_t, Values> changes;  // block number -> values set before it
    // Heeded by render; renderVst2 ignores this and inPlace.
    bool zeroRuns = false;
    bool inPlace = false;
    double rate = kRate;
    // The block size announced to the plug-in. render can run more than this, but renderVst2 sizes
    // its buffers by it, so its blocks must not be larger.
    std::int32_t maxBlock = kBlock;
    // The VST 2.4 render only: a chunk set before the start values, as a host restores a session.
    std::vector<unsigned char> vst2Chunk;
};

// Output samples, interleaved, of one instance made afresh (the bundle loaded anew, so the
// instance is its process's first and VELMORA_SEED alone decides its noise).
std::vector<float> render(const std::string& path, std::uint32_t seed, const Input& in, const Values& start,
                          const Plan& plan = {}) {
    // Has to come before load, because the new instance takes its noise from the variable. The
    // last argument replaces a value that is already set.
    setenv("VELMORA_SEED", std::to_string(seed).c_str(), 1);
    auto p = load(path, plan.rate, plan.maxBlock);
    setPorts(*p, start);
    p->activate();
    std::vector<float> out(2 * in.left.size());
    // Work copies, because an in-place run overwrites its input and in has to stay as it is for
    // the next render.
    std::vector<float> l(static_cast<std::size_t>(std::max(plan.maxBlock, 1))), r(l.size());
    std::int32_t done = 0, block = 0;
    while (done < in.frames()) {
        auto change = plan.changes.find(block);
        if (change != plan.changes.end()) setPorts(*p, change->second);
        std::int32_t n = plan.blocks[static_cast<std::size_t>(block) % plan.blocks.size()];
        // The last block is cut to what is left: 1000 frames in blocks of 512 run as 512 and 488.
        n = std::min(n, in.frames() - done);
        // Reached when a plan runs more frames than it announced, as variableBlocks does with 1000
        // against 64.
        if (static_cast<std::size_t>(n) > l.size()) l.resize(static_cast<std::size_t>(n)), r.resize(l.size());
        std::copy_n(in.left.begin() + done, n, l.begin());
        std::copy_n(in.right.begin() + done, n, r.begin());
        float* bufs[2] = {l.data(), r.data()};
        if (plan.inPlace) {
            p->run(bufs, bufs, static_cast<std::uint32_t>(n));
        } else {
            std::vector<float> sl(static_cast<std::size_t>(n)), sr(sl.size());
            float* outs[2] = {sl.data(), sr.data()};
            const float* ins[2] = {l.data(), r.data()};
            p->run(ins, outs, static_cast<std::uint32_t>(n));
            std::copy_n(sl.begin(), n, l.begin());
            std::copy_n(sr.begin(), n, r.begin());
        }
        // The block's samples are already in l and r, so if this run moved the plug-in's state, it
        // would show from the next block on.
        if (plan.zeroRuns) p->run(nullptr, nullptr, 0);
        for (std::int32_t i = 0; i < n; ++i) {
            // Frame 5 goes to samples 10 and 11, left then right. differ and enabledPort rely on
            // this layout.
            out[2 * static_cast<std::size_t>(done + i)] = l[static_cast<std::size_t>(i)];
            out[2 * static_cast<std::size_t>(done + i) + 1] = r[static_cast<std::size_t>(i)];
        }
        done += n;
        ++block;
    }
    p->deactivate();
    return out;
}

// The same through the VST 2.4 module: parameters set as normalised values, changes before
// their block.
std::vector<float> renderVst2(const std::string& path, std::uint32_t seed, const Input& in, const Values& start,
                              const Plan& plan = {}) {
    setenv("VELMORA_SEED", std::to_string(seed).c_str(), 1);
    vsthost::Module module;
    if (!module.load(path)) throw CheckError("the VST 2.4 module: " + module.error());
    // module and host are declared before the plug-in, so both are destroyed after it, also when
    // something below throws.
    vsthost::Host host;
    host.setSampleRate(plan.rate);
    host.setBlockSize(plan.maxBlock);
    std::string why;
    auto p = vsthost::Plugin::create(module, host, &why);
    if (!p) throw CheckError("the VST 2.4 module: " + why);
    p->setSampleRate(static_cast<float>(plan.rate));
    p->setBlockSize(plan.maxBlock);
    p->open();
    // The chunk goes in between open and resume. start is applied after it, so an empty start
    // keeps the values the chunk restored.
    if (!plan.vst2Chunk.empty() &&
        !p->setChunk(plan.vst2Chunk.data(), static_cast<std::int32_t>(plan.vst2Chunk.size()), false))
        throw CheckError("the VST 2.4 module refused its own chunk");
    p->resume();
    auto set = [&](const Values& values) {
        // The division is done in double and rounded once to float. stateRoundTrip repeats this
        // conversion, so the two have to be changed together.
        for (const auto& [symbol, value] : values)
            for (const ControlSpec& c : kControls)
                if (symbol == c.symbol && c.vst2Index >= 0)
                    p->setParameter(c.vst2Index, static_cast<float>(static_cast<double>(value) / c.maximum));
    };
    set(start);
    std::vector<float> out(2 * in.left.size()), l(static_cast<std::size_t>(plan.maxBlock)), r(l.size());
    std::vector<float> ol(l.size()), orr(l.size());
    std::int32_t done = 0, block = 0;
    while (done < in.frames()) {
        auto change = plan.changes.find(block);
        if (change != plan.changes.end()) set(change->second);
        const std::int32_t n = std::min(plan.blocks[static_cast<std::size_t>(block) % plan.blocks.size()], in.frames() - done);
        std::copy_n(in.left.begin() + done, n, l.begin());
        std::copy_n(in.right.begin() + done, n, r.begin());
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        p->processReplacing(ins, outs, n);
        for (std::int32_t i = 0; i < n; ++i) {
            out[2 * static_cast<std::size_t>(done + i)] = ol[static_cast<std::size_t>(i)];
            out[2 * static_cast<std::size_t>(done + i) + 1] = orr[static_cast<std::size_t>(i)];
        }
        done += n;
        ++block;
    }
    p->suspend();
    p->close();
    return out;
}

// Where two renders first differ, bit for bit; empty when they do not.
std::string differ(const std::vector<float>& a, const std::vector<float>& b) {
    // Has to come before the loop, which uses one index for both vectors.
    if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    // Compares by value and lets NaN match NaN, so 0 and -0 count as equal. In the interleaved
    // layout sample 1025 is frame 512, channel 1.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return "frame " + std::to_string(i / 2) + " channel " + std::to_string(i % 2) + ": " +
                   decimalText(a[i], 9) + " and " + decimalText(b[i], 9);
    return {};
}

// What a render holds that no output should: NaN, infinities, subnormals, samples past 4.
std::string badSamples(const std::vector<float>& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The input stays within 0.5, so a limit of 4 leaves the effect a factor of 8 before a
        // sample counts as too loud.
        const float s = out[i];
        if (!std::isfinite(s) || std::fpclassify(s) == FP_SUBNORMAL || std::fabs(s) > 4.0f)
            return "sample " + decimalText(s, 9) + " at frame " + std::to_string(i / 2);
    }
    return {};
}

// Has a value for each control in the table, so a render that starts from it does not depend on
// what a fresh instance begins with.
Values defaults() {
    Values v;
    for (const ControlSpec& c : kControls) v[c.symbol] = c.defaultValue;
    return v;
}

// A random setting of the five parameters, the noise audible.
Values randomValues(Random& r) {
    // enabled keeps its default of 1. The other five are drawn in the order below, and changing
    // that order changes the settings a given seed yields.
    Values v = defaults();
    v["speed"] = static_cast<float>(r.below(2));
    v["link"] = static_cast<float>(r.below(2));
    v["depth"] = static_cast<float>(std::round(r.between(0, 1000)));
    // Rounded to the two decimals valuesText prints, so a failure shows the setting: 3.14159
    // becomes 314, then 3.14.
    v["noise"] = static_cast<float>(std::round(r.between(0.5, 10) * 100) / 100);
    v["gate"] = static_cast<float>(r.below(2));
    return v;
}

// Values is a map, so the text is ordered by symbol: depth, enabled, gate, link, noise, speed.
std::string valuesText(const Values& v) {
    std::string t;
    for (const auto& [s, x] : v) t += (t.empty() ? "" : " ") + s + "=" + decimalText(x, 2);
    return t;
}

// ------------------------------------------------------------------------------ module/load

Outcome loadCheck(const std::string& path) {
    // With an error code, is_directory returns false on a file system error instead of throwing,
    // and the bundle is reported as not found.
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return failed("bundle '" + path + "' not found");
    auto p = load(path);
    Problems problems;
    int audioIn = 0, audioOut = 0;
    for (const lv2host::PortInfo& info : p->ports())
        if (info.audio) ++(info.input ? audioIn : audioOut);
    if (audioIn != 2 || audioOut != 2)
        problems.add(std::to_string(audioIn) + " audio inputs and " + std::to_string(audioOut) + " outputs");
    // Problems are gathered rather than returned at the first, so one run lists what is wrong with
    // several ports.
    for (const ControlSpec& c : kControls) {
        const int i = p->portIndex(c.symbol);
        if (i < 0) {
            problems.add("no control port '" + std::string(c.symbol) + "'");
            // Skips the lookup below, which would otherwise use -1 as an index.
            continue;
        }
        const lv2host::PortInfo& info = p->ports()[static_cast<std::size_t>(i)];
        // Exact comparison is sound here because the ranges and defaults in the table are whole
        // numbers that a float holds exactly.
        if (!info.control || !info.input || info.name != c.name || info.minimum != c.minimum ||
            info.maximum != c.maximum || info.defaultValue != c.defaultValue)
            problems.add("port '" + std::string(c.symbol) + "': " + info.name + " " + decimalText(info.minimum, 2) +
                         ".." + decimalText(info.maximum, 2) + " default " + decimalText(info.defaultValue, 2));
    }
    for (const char* symbol : kOutputs) {
        const int i = p->portIndex(symbol);
        if (i < 0 || p->ports()[static_cast<std::size_t>(i)].input || !p->ports()[static_cast<std::size_t>(i)].control)
            problems.add("no output control port '" + std::string(symbol) + "'");
    }
    // A missing port was already reported by the loop above; the test for 0 or more keeps -1 from
    // being used as an index. The same goes for enabled.
    const int latency = p->portIndex("latency");
    if (latency >= 0 && !p->ports()[static_cast<std::size_t>(latency)].reportsLatency)
        problems.add("the latency port does not report latency");
    const int enabled = p->portIndex("enabled");
    // An LV2 host recognises the bypass control by this designation, not by the port's symbol.
    if (enabled >= 0 && p->ports()[static_cast<std::size_t>(enabled)].designation != "http://lv2plug.in/ns/lv2core#enabled")
        problems.add("the enabled port is not designated lv2:enabled");
    if (!p->hasExtensionData("http://lv2plug.in/ns/ext/state#interface")) problems.add("no state interface");
    return problems.verdict(p->name() + " " + p->uri() + ", " + std::to_string(p->ports().size()) + " ports");
}

// ------------------------------------------------------------------------------ lifecycle

Outcome instancesAtOnce(Lv2& c) {
    // The eight are loaded before the first one runs, so state they wrongly share has a chance to
    // show.
    std::vector<std::unique_ptr<lv2host::Plugin>> all;
    for (int i = 0; i < 8; ++i) all.push_back(load(c.path));
    Input in(c.random.next(), kBlock);
    Problems problems;
    for (auto& p : all) {
        p->activate();
        std::vector<float> l(in.left), r(in.right);
        float* bufs[2] = {l.data(), r.data()};
        // The buffers are not refilled, so a run takes the output of the one before as its input,
        // and badSamples sees what the fourth leaves.
        for (int b = 0; b < 4; ++b) p->run(bufs, bufs, kBlock);
        std::vector<float> both(l);
        both.insert(both.end(), r.begin(), r.end());
        const std::string bad = badSamples(both);
        if (!bad.empty()) problems.add(bad);
    }
    while (!all.empty()) {  // deactivated and freed newest first, the way hosts close a session
        all.back()->deactivate();
        all.pop_back();
    }
    return problems.verdict("8 instances alive together, each activated, run and freed");
}

Outcome activateCycles(Lv2& c) {
    auto p = load(c.path);
    Input in(c.random.next(), kBlock);
    Problems problems;
    const std::uint32_t latency = port(*p, "latency");
    for (int cycle = 0; cycle < 20; ++cycle) {
        p->activate();
        std::vector<float> l(in.left), r(in.right);
        float* bufs[2] = {l.data(), r.data()};
        // Runs 1 to 512 frames, so the latency has to be right after a very short run too.
        p->run(bufs, bufs, static_cast<std::uint32_t>(1 + c.random.below(kBlock)));
        // Read after run, because that is when an LV2 plug-in writes its output ports.
        if (p->control(latency) != kLatency) problems.add("latency " + decimalText(p->control(latency), 1));
        p->deactivate();
    }
    return problems.verdict("20 activate, run, deactivate cycles on one instance");
}

// Uses two instances for each rate: one runs a single block to read the latency port, the other
// renders four blocks for badSamples.
Outcome rates(Lv2& c) {
    Problems problems;
    const double list[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};
    Input in(c.random.next(), 4 * kBlock);
    for (double rate : list) {
        Plan plan;
        plan.rate = rate;
        auto p = load(c.path, rate);
        p->activate();
        std::vector<float> l(in.left.begin(), in.left.begin() + kBlock), r(in.right.begin(), in.right.begin() + kBlock);
        float* bufs[2] = {l.data(), r.data()};
        p->run(bufs, bufs, kBlock);
        // The latency is a fixed number of frames, so its length in time varies: 401 frames are
        // about 50 ms at 8000 Hz and about 1 ms at 384000 Hz.
        if (p->control(port(*p, "latency")) != kLatency)
            problems.add(decimalText(rate, 0) + " Hz: latency " + decimalText(p->control(port(*p, "latency")), 1));
        const std::string bad = badSamples(render(c.path, 1, in, randomValues(c.random), plan));
        if (!bad.empty()) problems.add(decimalText(rate, 0) + " Hz: " + bad);
    }
    return problems.verdict("8 rates from 8000 to 384000 Hz: latency 401 each, clean output");
}

// ------------------------------------------------------------------------------ processing

Outcome cleanOutput(Lv2& c) {
    // 102400 frames, about 2.3 seconds at 44100 Hz, of which nearly half a second in the middle is
    // silence.
    Input in(c.random.next(), 200 * kBlock);
    Problems problems;
    for (int k = 0; k < 3; ++k) {
        const Values v = randomValues(c.random);
        const std::string bad = badSamples(render(c.path, 1 + k, in, v));
        if (!bad.empty()) problems.add(valuesText(v) + ": " + bad);
    }
    return problems.verdict("3 settings, 200 blocks of noise each: no NaN, infinity, subnormal or overload");
}

Outcome inPlace(Lv2& c) {
    Input in(c.random.next(), 64 * kBlock);
    const Values v = randomValues(c.random);
    Plan same;
    same.inPlace = true;
    // Both renders use seed 5 and so the same noise; what is left to differ is the sharing of
    // buffers.
    const std::string d = differ(render(c.path, 5, in, v), render(c.path, 5, in, v, same));
    return d.empty() ? passed("separate and shared buffers give the same samples")
                     : failed("in place differs at " + d);
}

Outcome zeroFrames(Lv2& c) {
    Input in(c.random.next(), 64 * kBlock);
    const Values v = randomValues(c.random);
    Plan zero;
    zero.zeroRuns = true;
    // A run of 0 frames must not advance the noise or the flutter, or the second render would
    // drift from the first.
    const std::string d = differ(render(c.path, 6, in, v), render(c.path, 6, in, v, zero));
    return d.empty() ? passed("a run of 0 frames (null buffers) after every block changes nothing")
                     : failed("with runs of 0 frames, differs at " + d);
}

Outcome outputPorts(Lv2& c) {
    auto p = load(c.path);
    // Differs from the default of 350, so a flutter_depth port that merely repeats the default is
    // caught.
    p->setControl(port(*p, "depth"), 640);
    p->activate();
    Input in(c.random.next(), 40 * kBlock);
    Problems problems;
    // Start values far outside the expected ranges, so the first real reading replaces them. If
    // the level were NaN on each run, highest would stay at -1e9 and fail the range test below.
    float lowest = 1e9f, highest = -1e9f, gateTop = 0;
    // Frames 8192 to 12287 of the 20480 are silent, which is blocks 16 to 23, so the ports are
    // read through a quiet stretch as well.
    for (std::int32_t b = 0; b < 40; ++b) {
        std::vector<float> l(in.left.begin() + b * kBlock, in.left.begin() + (b + 1) * kBlock);
        std::vector<float> r(in.right.begin() + b * kBlock, in.right.begin() + (b + 1) * kBlock);
        float* bufs[2] = {l.data(), r.data()};
        p->run(bufs, bufs, kBlock);
        const float level = p->control(port(*p, "input_level")), gate = p->control(port(*p, "gate_level"));
        const float curve = p->control(port(*p, "flutter_curve"));
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
        gateTop = std::max(gateTop, gate);
        // Written as a negated range so that NaN fails: gate < 0 || gate > 1 would let it through.
        if (!(gate >= 0 && gate <= 1)) problems.add("gate level " + decimalText(gate, 3));
        if (!std::isfinite(curve) || std::fabs(curve) > 1.5f) problems.add("flutter curve " + decimalText(curve, 3));
        if (p->control(port(*p, "flutter_depth")) != 640) problems.add("flutter depth " + decimalText(p->control(port(*p, "flutter_depth")), 1));
        if (p->control(port(*p, "latency")) != kLatency) problems.add("latency");
    }
    // Noise at half of full scale: the meter shows it (about -9 dB) and the gate opens.
    if (!(highest > -30 && highest <= 24)) problems.add("input level peaked at " + decimalText(highest, 1) + " dB");
    if (!(gateTop > 0.5f)) problems.add("the gate never opened (" + decimalText(gateTop, 3) + ")");
    return problems.verdict("input level " + decimalText(lowest, 1) + ".." + decimalText(highest, 1) +
                            " dB, gate up to " + decimalText(gateTop, 2) + ", the depth in force and latency 401 each run");
}

// ------------------------------------------------------------------------------ blocks

Outcome variableBlocks(Lv2& c) {
    Input in(c.random.next(), 120 * kBlock);
    const Values v = randomValues(c.random);
    Plan vary;
    vary.maxBlock = 4096;
    // A Plan starts out with one block of 512, which has to go before the random sizes are added.
    vary.blocks.clear();
    for (int i = 0; i < 64; ++i) vary.blocks.push_back(static_cast<std::int32_t>(1 + c.random.below(4096)));
    Problems problems;
    // Neither plan has changes: they are tied to block numbers, so they would fall at different
    // frames in the two renders.
    std::string d = differ(render(c.path, 8, in, v), render(c.path, 8, in, v, vary));
    if (!d.empty()) problems.add("random blocks of 1..4096 differ from blocks of 512 at " + d);
    // Longer runs than the host announced: the plug-in cuts them itself.
    Plan longer;
    longer.maxBlock = 64;
    // Far over, under and far over the announced 64: in pieces of 64, a run of 1000 would be 15
    // pieces and a rest of 40.
    longer.blocks = {1000, 3, 4096};
    d = differ(render(c.path, 8, in, v), render(c.path, 8, in, v, longer));
    if (!d.empty()) problems.add("runs past the announced 64 frames differ at " + d);
    return problems.verdict("random block sizes, and runs longer than announced, give the samples of blocks of 512");
}

// ------------------------------------------------------------------------------ parameters

Outcome portsAgainstVst2(Lv2& c) {
    if (c.vst2Path.empty()) return skipped("no VST 2.4 module beside the bundle");
    Input in(c.random.next(), 96 * kBlock);
    Problems problems;
    for (int k = 0; k < 3; ++k) {
        Plan plan;
        // The input has blocks 0 to 95, so a change before block 1 to 95 falls within the render.
        // C++17 evaluates the right side of the assignment first, so the values are drawn before
        // the block number; splitting the line the other way round would change the sequence.
        for (int change = 0; change < 4; ++change) plan.changes[static_cast<std::int32_t>(1 + c.random.below(95))] = randomValues(c.random);
        const Values v = randomValues(c.random);
        const std::uint32_t seed = 1 + c.random.below(100000);
        // The VST 2.4 side has no enabled parameter. randomValues leaves enabled at 1, so the LV2
        // side runs the effect throughout and the two can be compared.
        const std::string d = differ(render(c.path, seed, in, v, plan), renderVst2(c.vst2Path, seed, in, v, plan));
        if (!d.empty()) problems.add(valuesText(v) + ", seed " + std::to_string(seed) + ": differs at " + d);
    }
    return problems.verdict("3 renders with 4 changes of all five ports each, the VST 2.4 module's samples");
}

Outcome outOfRange(Lv2& c) {
    Input in(c.random.next(), 24 * kBlock);
    const float nan = std::nanf("");
    struct Case {
        const char* symbol;
        // given is what the port is set to, meant the setting it has to sound like.
        float given, meant;
    };
    // For NaN, meant is the control's default; for other values it is the nearer end of the range,
    // so noise 11 is held to 10 and noise -1 to 0.
    const Case cases[] = {{"depth", nan, 350},   {"depth", 1e6f, 1000}, {"depth", -5, 0},  {"noise", nan, 1},
                          {"noise", 11, 10},     {"noise", -1, 0},      {"speed", nan, 0}, {"speed", 3, 1},
                          {"speed", -2, 0},      {"link", nan, 1},      {"gate", nan, 1},  {"gate", 7, 1},
                          {"enabled", nan, 1}};
    Problems problems;
    for (const Case& k : cases) {
        Values given = defaults(), meant = defaults();
        given[k.symbol] = k.given;
        meant[k.symbol] = k.meant;
        // The two renders share seed and input and differ in one control, so a mismatch points at
        // how that value was handled.
        const std::string d = differ(render(c.path, 3, in, given), render(c.path, 3, in, meant));
        if (!d.empty())
            problems.add(std::string(k.symbol) + "=" + decimalText(k.given, 1) + " is not " + decimalText(k.meant, 1) + ": " + d);
    }
    return problems.verdict("13 NaN and out-of-range values render as the default or the range's end");
}

Outcome enabledPort(Lv2& c) {
    Input in(c.random.next(), 40 * kBlock);
    Values off = defaults();
    off["enabled"] = 0;
    Plan plan;
    // Block 10 starts at frame 5120. With 441 frames of crossfade, the comparison below begins at
    // frame 5561.
    plan.changes[10] = off;
    const std::vector<float> out = render(c.path, 4, in, defaults(), plan);
    // From block 10 on: a crossfade of 10 ms, then the input delayed by the latency.
    const std::int32_t from = 10 * kBlock + static_cast<std::int32_t>(std::lround(kRate * 0.01));
    // The samples have to be exact copies, with no rounding left over from the fade. Starting this
    // late also keeps i - 401 from going below 0.
    for (std::int32_t i = from; i < in.frames(); ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const float want = (ch ? in.right : in.left)[static_cast<std::size_t>(i - 401)];
            if (out[2 * static_cast<std::size_t>(i) + ch] != want)
                return failed("enabled 0: frame " + std::to_string(i) + " is " + decimalText(out[2 * static_cast<std::size_t>(i) + ch], 9) +
                              ", not the input 401 frames before");
        }
    // And before it the effect (noise and flutter): not the delayed input.
    bool effect = false;
    // Starts at frame 1024, past the latency, so i - 401 stays in range. One differing left sample
    // is enough to show that the plug-in was not passing its input through from the start.
    for (std::int32_t i = 2 * kBlock; i < 10 * kBlock && !effect; ++i)
        effect = out[2 * static_cast<std::size_t>(i)] != in.left[static_cast<std::size_t>(i - 401)];
    return effect ? passed("enabled 0 after block 10: the input delayed by 401 from 441 frames later")
                  : failed("the effect was not heard while enabled");
}

// ------------------------------------------------------------------------------ state

Outcome stateRoundTrip(Lv2& c) {
    Input in(c.random.next(), 32 * kBlock);
    Values v = randomValues(c.random);
    v["noise"] = 0;  // two instances of one process: only the noise's start tells them apart
    std::string text;
    {
        auto a = load(c.path);
        setPorts(*a, v);
        a->activate();
        std::vector<float> l(in.left.begin(), in.left.begin() + kBlock), r(in.right.begin(), in.right.begin() + kBlock);
        float* bufs[2] = {l.data(), r.data()};
        // The plug-in takes its port values into the chunk during a run, so one has to come before
        // saving.
        a->run(bufs, bufs, kBlock);
        if (!a->saveState(text)) return failed("the state could not be saved");
    }
    Problems problems;
    if (text.find("korvalden.com/lv2/velmora#chunk") == std::string::npos)
        problems.add("the saved state holds no chunk property");
    auto b = load(c.path);
    // Set to the defaults first, so a drawn value that the state fails to bring back shows up as
    // the default.
    setPorts(*b, defaults());
    if (!b->restoreState(text)) return failed("the saved state could not be restored");
    for (const auto& [symbol, value] : v)
        if (b->control(port(*b, symbol)) != value)
            problems.add(symbol + " restored as " + decimalText(b->control(port(*b, symbol)), 2) + ", saved " + decimalText(value, 2));
    // The restored instance renders what one set to the same values renders.
    b->activate();
    std::vector<float> restored;
    {
        std::vector<float> l(in.left), r(in.right);
        float* bufs[2] = {l.data(), r.data()};
        // A single run of 16384 frames on an instance loaded for blocks of 512, so this also
        // relies on the plug-in cutting long runs itself.
        b->run(bufs, bufs, static_cast<std::uint32_t>(in.frames()));
        for (std::size_t i = 0; i < l.size(); ++i) restored.push_back(l[i]), restored.push_back(r[i]);
    }
    b->deactivate();
    // The chunk keeps its values as 32-bit floats, so a restored instance is held to the VST 2.4
    // module restored from the chunk it saved after the same block, not to one set afresh.
    if (c.vst2Path.empty()) return problems.verdict("no VST 2.4 module beside the bundle to render against");
    Plan one;
    // One block for the whole input, as restored was made. maxBlock is raised with it because
    // renderVst2 sizes its buffers by that.
    one.blocks = {in.frames()};
    one.maxBlock = in.frames();
    {
        vsthost::Module module;
        if (!module.load(c.vst2Path)) throw CheckError("the VST 2.4 module: " + module.error());
        vsthost::Host host;
        std::string why;
        auto a = vsthost::Plugin::create(module, host, &why);
        if (!a) throw CheckError("the VST 2.4 module: " + why);
        a->setSampleRate(static_cast<float>(kRate));
        a->setBlockSize(kBlock);
        a->open();
        a->resume();
        // v goes in by the same conversion renderVst2 uses, so the chunk saved below comes from
        // the same settings as the LV2 state.
        for (const ControlSpec& k : kControls)
            if (k.vst2Index >= 0) a->setParameter(k.vst2Index, static_cast<float>(static_cast<double>(v[k.symbol]) / k.maximum));
        std::vector<float> l(in.left.begin(), in.left.begin() + kBlock), r(in.right.begin(), in.right.begin() + kBlock);
        std::vector<float> ol(kBlock), orr(kBlock);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        // The same first block the saved LV2 instance ran, so both states are taken at the same
        // point of the input.
        a->processReplacing(ins, outs, kBlock);
        one.vst2Chunk = saveChunk(*a, false);
        a->suspend();
        a->close();
    }
    // The empty start leaves the chunk's values in force. The seed of 1 has no effect on the
    // result, as noise is 0.
    const std::string d = differ(restored, renderVst2(c.vst2Path, 1, in, {}, one));
    if (!d.empty()) problems.add("the restored instance differs from the VST 2.4 module restored from its chunk at " + d);
    return problems.verdict("ports and the chunk saved through lilv, restored into a fresh instance, render as the VST 2.4 "
                            "module restored from its chunk: " + valuesText(v));
}

Outcome portsOverChunk(Lv2& c) {
    // A state whose chunk says one depth and whose port says another: the port applies, as the
    // chunk is restored first.
    std::string text;
    {
        auto a = load(c.path);
        Values v = defaults();
        // 900, the 120 set below and the default of 350 are three different values, so the depth
        // read at the end tells which of them is in force.
        v["depth"] = 900;
        v["noise"] = 0;
        setPorts(*a, v);
        a->activate();
        std::vector<float> l(kBlock), r(kBlock);
        float* bufs[2] = {l.data(), r.data()};
        a->run(bufs, bufs, kBlock);  // the chunk now holds 900
        a->setControl(port(*a, "depth"), 120);  // the port another value, never run
        if (!a->saveState(text)) return failed("the state could not be saved");
    }
    auto b = load(c.path);
    if (!b->restoreState(text)) return failed("the saved state could not be restored");
    b->activate();
    std::vector<float> l(kBlock), r(kBlock);
    float* bufs[2] = {l.data(), r.data()};
    // flutter_depth is an output port, so a block has to run before it shows the depth in force.
    b->run(bufs, bufs, kBlock);
    const float depth = b->control(port(*b, "flutter_depth"));
    return depth == 120 ? passed("the port's depth 120 over the chunk's 900")
                        : failed("depth in force " + decimalText(depth, 1) + " after a state with port 120, chunk 900");
}

// ------------------------------------------------------------------------------ threads

Outcome threadsApart(Lv2& c) {
    Input in(c.random.next(), 48 * kBlock);
    Values v = randomValues(c.random);
    // The four instances share one process, so the seed alone does not give them the same noise.
    // Without noise they can be compared with a single render.
    v["noise"] = 0;
    std::vector<std::unique_ptr<lv2host::Plugin>> plugins;
    for (int i = 0; i < 4; ++i) {
        plugins.push_back(load(c.path));
        setPorts(*plugins.back(), v);
        plugins.back()->activate();
    }
    // Sized before the threads start. A thread writes to its own element and its own plug-in and
    // just reads in, so no lock is needed.
    std::vector<std::vector<float>> outs(4);
    std::vector<std::thread> threads;
    // i is captured by value, because the loop changes it while the threads are already running.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            std::vector<float> l(kBlock), r(kBlock);
            for (std::int32_t b = 0; b < in.frames() / kBlock; ++b) {
                std::copy_n(in.left.begin() + b * kBlock, kBlock, l.begin());
                std::copy_n(in.right.begin() + b * kBlock, kBlock, r.begin());
                float* bufs[2] = {l.data(), r.data()};
                plugins[static_cast<std::size_t>(i)]->run(bufs, bufs, kBlock);
                for (std::int32_t k = 0; k < kBlock; ++k) outs[static_cast<std::size_t>(i)].push_back(l[static_cast<std::size_t>(k)]), outs[static_cast<std::size_t>(i)].push_back(r[static_cast<std::size_t>(k)]);
            }
        });
    // Has to finish before outs is read, and before render calls setenv, which must not run beside
    // threads that may read the environment.
    for (auto& t : threads) t.join();
    for (auto& p : plugins) p->deactivate();
    const std::vector<float> serial = render(c.path, 1, in, v);
    Problems problems;
    for (int i = 0; i < 4; ++i) {
        const std::string d = differ(outs[static_cast<std::size_t>(i)], serial);
        if (!d.empty()) problems.add("thread " + std::to_string(i) + " differs at " + d);
    }
    return problems.verdict("4 instances run at once on 4 threads, each the samples of one alone");
}

// ------------------------------------------------------------------------------ formats

Outcome formatsAlike(Lv2& c) {
    if (c.vst2Path.empty()) return skipped("no VST 2.4 module beside the bundle");
    Problems problems;
    Input in(c.random.next(), 80 * kBlock);
    for (int k = 0; k < 4; ++k) {
        const Values v = randomValues(c.random);
        const std::uint32_t seed = 1 + c.random.below(1000000);
        Plan plan;
        // Even k runs at 44100 Hz and odd k at 48000, two renders of each. The settings stay put
        // during a render here, unlike in portsAgainstVst2.
        plan.rate = k % 2 ? 48000 : 44100;
        const std::string d = differ(render(c.path, seed, in, v, plan), renderVst2(c.vst2Path, seed, in, v, plan));
        if (!d.empty()) problems.add(valuesText(v) + ", seed " + std::to_string(seed) + ": " + d);
    }
    return problems.verdict("4 random settings and seeds at 44100 and 48000 Hz: the VST 2.4 module's samples");
}

// One entry of the table. run takes the category's Lv2, so plain functions and the lambdas made
// for the editor fit the same type.
struct Lv2Check {
    std::string name;
    std::function<Outcome(Lv2&)> run;
    bool needsEditor = false;  // skipped without a display or with --no-editor
};
struct Lv2Category {
    std::string name;
    std::vector<Lv2Check> checks;
};

std::vector<Lv2Check> editorCategory() {
    std::vector<Lv2Check> checks;
    // The lambda keeps its own copy of run and passes it the path and random source from the Lv2.
    // The final true marks the check as needing a display.
    for (const Lv2EditorCheck& e : lv2EditorChecks())
        checks.push_back({e.name, [run = e.run](Lv2& c) { return run(c.path, c.random); }, true});
    return checks;
}

// The order here is the order of running and reporting. A category's name is matched against
// o.only, starts its report lines and goes into Random::forCategory, so renaming one can change
// more than the text. The list is built on the first call and kept, so references into it stay
// valid.
const std::vector<Lv2Category>& categories() {
    static const std::vector<Lv2Category> all = {
        {"lifecycle", {{"instances", instancesAtOnce}, {"activate-cycles", activateCycles}, {"rates", rates}}},
        {"processing",
         {{"clean-output", cleanOutput}, {"in-place", inPlace}, {"zero-frames", zeroFrames}, {"output-ports", outputPorts}}},
        {"variable", {{"block-sizes", variableBlocks}}},
        {"parameters", {{"against-vst2", portsAgainstVst2}, {"out-of-range", outOfRange}, {"enabled", enabledPort}}},
        {"state", {{"round-trip", stateRoundTrip}, {"ports-over-chunk", portsOverChunk}}},
        {"threads", {{"instances-apart", threadsApart}}},
        {"editor", editorCategory()},
        {"formats", {{"vst2-renders", formatsAlike}}},
    };
    return all;
}

// The VST 2.4 module of the same build: velmora.so beside the bundle's folder.
std::string vst2Beside(const std::string& path) {
    // Trailing slashes go first, because parent_path of "x/velmora.lv2/" is the bundle itself, not
    // x. A lone "/" is kept.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const fs::path candidate = fs::path(p).parent_path() / "velmora.so";
    std::error_code ec;
    // With an empty path, portsAgainstVst2 and formatsAlike are skipped and stateRoundTrip ends
    // before its render comparison.
    return fs::is_regular_file(candidate, ec) ? candidate.string() : std::string();
}

}  // namespace

// Read from categories(), so this list cannot drift from the checks that run.
const std::vector<std::string>& lv2CategoryNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& c : categories()) n.push_back(c.name);
        return n;
    }();
    return names;
}

void runLv2(const Options& o, const std::string& path, std::uint32_t seed, Report& report, Guard& guard) {
    // Renders set VELMORA_SEED for the instances they make; the run's own is put back after.
    const char* given = std::getenv("VELMORA_SEED");
    // Copied because setenv may alter the text getenv pointed to. given itself is later tested for
    // null, which tells a variable that was unset from one set to an empty value.
    const std::string saved = given ? given : "";
    guard.begin("module/load", std::chrono::seconds(kCheckLimitSeconds));
    Outcome load;
    try {
        load = loadCheck(path);
    } catch (const std::exception& e) {
        load = failed(e.what());
    }
    guard.end();
    report.check("module/load", load);
    // The other checks need a loadable bundle with its ports, so nothing more runs after a
    // failure. VELMORA_SEED needs no restoring here, as loadCheck does not go through render.
    if (load.kind != Outcome::Kind::Pass) return;
    const std::string vst2 = vst2Beside(path);
    // Empty means the editor checks run; otherwise it is the reason printed for each one skipped.
    const std::string skipEditor = o.noEditor ? "--no-editor" : noDisplayReason();
    for (const Lv2Category& category : categories()) {
        // An empty o.only selects all categories.
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), category.name) == o.only.end()) continue;
        // Made anew from the seed and the category's name, so leaving out other categories does
        // not shift the random values of this one.
        Lv2 c{path, vst2, Random::forCategory(seed, category.name), report};
        const LocaleState before = LocaleState::now();
        for (const Lv2Check& check : category.checks) {
            const std::string name = category.name + "/" + check.name;
            if (check.needsEditor && !skipEditor.empty()) {
                report.check(name, skipped(skipEditor));
                continue;
            }
            guard.begin(name, std::chrono::seconds(kCheckLimitSeconds));
            Outcome outcome;
            // A std::exception becomes this check's failure. It is caught before guard.end(), so
            // the guard is released and the loop goes on to the next check.
            try {
                outcome = check.run(c);
            } catch (const std::exception& e) {
                outcome = failed(e.what());
            }
            guard.end();
            report.check(name, outcome);
        }
        // Compared once after the category's last check, so a changed locale is charged to the
        // category and not to a single check.
        report.check(category.name + "/locale", checkLocaleKept(before));
    }
    if (given)
        setenv("VELMORA_SEED", saved.c_str(), 1);
    else
        unsetenv("VELMORA_SEED");
}

}  // namespace velmora_validate
