/*
 * Loads a VST3 module, reads what one instance of it declares, then runs a table of checks against
 * it, with an outcome reported for each. Control runs from runVst3 through loadCheck, which fills
 * a Layout, to the checks listed in categories(); a V3 made for each category carries the module,
 * the layout, the random generator and the editor window to them. The checks open their own
 * Session and either collect what is wrong in Problems or throw, which runVst3 turns into a
 * failure. Checks that compare renders need a module loaded anew each time, so runVst3 unloads the
 * shared one before their categories and loads it again afterwards.
 */
#include "vst3_checks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "display.h"
#include "harness.h"
#include "random.h"
#include "vst3host.h"
#include "vsthost.h"

namespace velmora_validate {

namespace {

using vst3host::kOk;
namespace fs = std::filesystem;

// The limit handed to the guard for the load and again for each check, so a category of three
// checks may take three times this.
constexpr int kCheckLimitSeconds = 300;
constexpr double kRate = 44100;
// Both the usual maximum given to start() and the longest block render() sends; render() relies on
// the two being the same.
constexpr std::int32_t kBlock = 512;
// In samples, the same at every rate. The verdict texts spell out 401, so they have to change
// together with this value.
constexpr std::uint32_t kLatency = 401;
constexpr double kPi = 3.14159265358979323846;
// Titles are matched exactly, by readLayout and parameterInfo. The position here is also the index
// into Layout::ids and the parameter index used on the VST 2.4 side, so the order matters as much
// as the spelling.
const char* const kNames[5] = {"Record speed", "L/R flutter linked", "Flutter depth", "Noise level",
                               "Noise gate"};

// What the first instance declares, found once.
struct Layout {
    std::vector<vst3host::ParameterInfo> params;
    // ids[i] belongs to kNames[i]. An entry keeps its default here when no parameter has that
    // title; parameterInfo is the check that reports it.
    v3_param_id ids[5] = {0, 1, 2, 3, 4};
    // An assumed id until readLayout finds a parameter flagged as the bypass; hasBypass tells
    // which of the two it is.
    v3_param_id bypass = 5;
    bool hasBypass = false;
    std::string describe() const {
        return std::to_string(params.size()) + " parameters" + (hasBypass ? ", a bypass" : ", no bypass");
    }
};

// One is built for each category and passed by reference to its checks in turn. The generator
// moves on from check to check, so what a check draws depends on those before it in the category.
struct V3 {
    // Unloaded while a category named by freshLoads() runs; checks there must load from `path`
    // instead.
    const vst3host::Module& module;
    std::string path;  // the module's, for renders that load it afresh
    const Options& options;
    const Layout& layout;
    Random random;
    Report& report;
    // Stays null until a check with needsEditor has had the window made.
    EditorWindow* window = nullptr;
    std::string vst2Path;  // the VST 2.4 module beside the bundle, if any
};

// One instance with the host it calls back into (declared first, so it goes last).
struct Session {
    vst3host::Host host;
    std::unique_ptr<vst3host::Plugin> plugin;
    // Throws instead of leaving a null plug-in, so operator-> needs no test and a check can use
    // the session as soon as it exists.
    explicit Session(const vst3host::Module& m) {
        std::string why;
        plugin = vst3host::Plugin::create(m, host, &why);
        if (!plugin) throw CheckError("no instance: " + why);
    }
    vst3host::Plugin* operator->() { return plugin.get(); }
    // Throws as well, because a check has nothing to measure on an instance that would not start;
    // runVst3 reports the text as the failure.
    void start(double rate = kRate, std::int32_t block = kBlock, bool dbl = false, std::int32_t mode = V3_REALTIME) {
        const v3_result r = plugin->start(rate, block, dbl, mode);
        if (r != kOk) throw CheckError("could not start processing at " + decimalText(rate, 0) + " Hz (" + std::to_string(r) + ")");
    }
};

// Stereo buffers with a guarded tail, so a write past the block shows.
template <typename S>
struct Buffers {
    static constexpr int kGuard = 64;
    // A whole number that float and double both hold exactly, so tailIntact can compare with !=,
    // and far outside the noise of at most 0.5 that the checks send.
    static constexpr S kFill = static_cast<S>(12345.0);
    std::vector<S> l, r;
    // Points into this object's own vectors: a copy would still point at the original's samples,
    // and resizing l or r would leave p stale.
    S* p[2];
    explicit Buffers(std::int32_t frames)
        : l(static_cast<std::size_t>(frames + kGuard), kFill), r(l.size(), kFill), p{l.data(), r.data()} {}
    // Worked back from the allocation: a block of 512 is stored as 576 samples, and 576 - 64 gives
    // 512 again.
    std::int32_t frames() const { return static_cast<std::int32_t>(l.size()) - kGuard; }
    bool tailIntact() const {
        for (std::size_t i = static_cast<std::size_t>(frames()); i < l.size(); ++i)
            if (l[i] != kFill || r[i] != kFill) return false;
        return true;
    }
    // Looks at the first n frames only; the guard beyond them is tailIntact's business.
    bool finite(std::int32_t n) const {
        for (std::int32_t i = 0; i < n; ++i)
            if (!std::isfinite(l[static_cast<std::size_t>(i)]) || !std::isfinite(r[static_cast<std::size_t>(i)])) return false;
        return true;
    }
};

// Fills n frames and leaves the guard at kFill. Left is drawn before right for each frame, and
// changing that order would change every later value drawn from the same seed.
template <typename S>
void noise(Buffers<S>& b, Random& random, std::int32_t n, double level = 0.5) {
    for (std::int32_t i = 0; i < n; ++i) {
        b.l[static_cast<std::size_t>(i)] = static_cast<S>(random.between(-level, level));
        b.r[static_cast<std::size_t>(i)] = static_cast<S>(random.between(-level, level));
    }
}

// The plug-in takes its noise's start from VELMORA_SEED: the same seed, the same render.
void fixSeed() {
#if defined(_WIN32)
    _putenv_s("VELMORA_SEED", "5");
#else
    // The last argument replaces a value already set, as _putenv_s does, so a VELMORA_SEED in the
    // caller's environment has no effect on the renders. The setting stays for the rest of the
    // process.
    setenv("VELMORA_SEED", "5", 1);
#endif
}

// One block of noise; what was wrong with it, if anything.
template <typename S>
std::string block(Session& s, Random& random, std::int32_t frames, vst3host::ParameterChanges* changes = nullptr) {
    // With 0 frames the buffers still hold the 64 guard samples, so the pointers are valid and a
    // write of even one sample shows in the tail.
    Buffers<S> in(frames), out(frames);
    noise(in, random, frames);
    vst3host::Plugin::Block b;
    b.frames = frames;
    b.changes = changes;
    // The answer is tested first, then the samples, then the guard, and only the first fault found
    // is returned. An empty string means the block was sound.
    const v3_result r = s->process(in.p, out.p, b);
    if (r != kOk) return "process answered " + std::to_string(r) + " for " + std::to_string(frames) + " frames";
    if (!out.finite(frames)) return "output not finite (" + std::to_string(frames) + " frames)";
    if (!out.tailIntact()) return "wrote past the " + std::to_string(frames) + " frames";
    return {};
}

// A whole signal through a fresh instance: blocks cut at `cuts` (offsets where a new block
// starts), each point (offset in the signal, id, value) sent in the block that holds it.
struct Point {
    // Counted from the start of the whole signal; render() turns it into an offset within a block.
    std::int32_t at;
    v3_param_id id;
    double value;
};
struct Stereo {
    std::vector<float> l, r;
};

// The module is loaded afresh for each render: the plug-in takes its noise's start from
// VELMORA_SEED for the first instance a loaded module makes, so only then do two renders repeat.
Stereo render(const std::string& path, const Stereo& in, const std::vector<std::int32_t>& cuts,
              const std::vector<Point>& points, const std::vector<Point>& initial = {}, double rate = kRate) {
    // Has to come before the load: the session made below holds the module's first instance, the
    // one that takes the seed.
    fixSeed();
    vst3host::Module m;
    if (!m.load(path)) throw CheckError(m.error());
    Session s(m);
    s.start(rate, kBlock, false, V3_OFFLINE);
    const std::int32_t total = static_cast<std::int32_t>(in.l.size());
    Stereo out{std::vector<float>(in.l.size()), std::vector<float>(in.r.size())};
    std::vector<std::int32_t> starts = cuts;
    starts.push_back(0);
    // Block starts are 0, the multiples of 512 and the cuts. A 4096-frame signal cut at 300 starts
    // blocks at 0, 300, 512, 1024 and so on, giving lengths of 300, 212, 512. A cut only ever
    // shortens blocks, so none exceeds the maximum given to start().
    for (std::int32_t at = kBlock; at < total; at += kBlock) starts.push_back(at);
    std::sort(starts.begin(), starts.end());
    // A cut at 0 or at a multiple of 512 would otherwise appear twice and produce a block of 0
    // frames.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    vst3host::ParameterChanges changes;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::int32_t from = starts[k];
        // The last block ends with the signal, so it may be short: 44100 frames without cuts end
        // in a block of 68.
        const std::int32_t to = k + 1 < starts.size() ? starts[k + 1] : total;
        // The same object serves all blocks; without this, each block would send the earlier
        // points again.
        changes.clear();
        // Initial points go in at offset 0 of the first block whatever their `at` says, and ahead
        // of any timed point there.
        if (k == 0)
            for (const Point& p : initial) changes.add(p.id, 0, p.value);
        // The range is half open, so a point belongs to exactly one block. One at 777 goes out at
        // offset 265 of the block starting at 512, or at offset 0 if there is a cut at 777. Points
        // at or past the end of the signal are not sent.
        for (const Point& p : points)
            if (p.at >= from && p.at < to) changes.add(p.id, p.at - from, p.value);
        // The cast only serves the parameter type of process; callers compare against this signal
        // and render it again, so it has to stay as it was.
        float* i[2] = {const_cast<float*>(in.l.data() + from), const_cast<float*>(in.r.data() + from)};
        float* o[2] = {out.l.data() + from, out.r.data() + from};
        vst3host::Plugin::Block b;
        b.frames = to - from;
        b.changes = &changes;
        if (s->process(i, o, b) != kOk) throw CheckError("process refused a block of " + std::to_string(to - from));
    }
    return out;
}

// Unlike Buffers, the result has no guard, and it is meant for render(), which cuts it into blocks
// itself.
Stereo noiseSignal(Random& random, std::int32_t frames, double level = 0.5) {
    Stereo s{std::vector<float>(static_cast<std::size_t>(frames)), std::vector<float>(static_cast<std::size_t>(frames))};
    for (std::int32_t i = 0; i < frames; ++i) {
        s.l[static_cast<std::size_t>(i)] = static_cast<float>(random.between(-level, level));
        s.r[static_cast<std::size_t>(i)] = static_cast<float>(random.between(-level, level));
    }
    return s;
}

// The first frame where the two differ in any bit, or -1.
std::int64_t firstDifference(const Stereo& a, const Stereo& b, std::size_t from = 0) {
    // Compares up to the shorter length. Bits are compared instead of values, so 0.0 and -0.0
    // count as different while two NaNs with the same bits count as equal.
    for (std::size_t i = from; i < a.l.size() && i < b.l.size(); ++i)
        if (std::memcmp(&a.l[i], &b.l[i], sizeof(float)) || std::memcmp(&a.r[i], &b.r[i], sizeof(float)))
            return static_cast<std::int64_t>(i);
    return -1;
}

// --------------------------------------------------------------------------------------------
// lifecycle

Outcome factoryClasses(V3& c) {
    Problems p;
    const auto classes = c.module.classes();
    const vst3host::ClassInfo* audio = c.module.find(classes, vst3host::kAudioModuleClass);
    // Everything below reads the class found here, so without one the check ends at once; the
    // other faults are collected and told together.
    if (!audio) return failed("no \"Audio Module Class\" among " + std::to_string(classes.size()) + " classes");
    // A substring is enough, because the field may hold several categories joined by a bar, as in
    // "Fx|Delay".
    if (audio->subCategories.find("Fx") == std::string::npos) p.add("subcategories '" + audio->subCategories + "' lack Fx");
    if (audio->name.empty()) p.add("the class has no name");
    const auto info = c.module.factoryInfo();
    if (info.vendor.empty()) p.add("the factory names no vendor");
    return p.verdict(std::to_string(classes.size()) + " classes; \"" + audio->name + "\" " + audio->vendor + " " +
                     audio->version + ", " + vst3host::tuidText(audio->id) + " (form " + std::to_string(audio->form) + ")");
}

Outcome createAndRelease(V3& c) {
    // The session dies at the end of each turn, so these four are made and released one after the
    // other. The two below live side by side, which makes the six of the verdict.
    for (int i = 0; i < 4; ++i) Session s(c.module);
    Session a(c.module), b(c.module);
    Problems p;
    // A plug-in that implements component and controller in a single object has nothing to
    // connect, so only separate objects are held to it.
    if (!a->connected() && !a->singleObject()) p.add("component and controller could not be connected");
    return p.verdict(std::string("6 instances made and released, two at once; ") +
                     (a->singleObject() ? "one object" : "component and controller connected"));
}

Outcome activation(V3& c) {
    Session s(c.module);
    Problems p;
    Random& r = c.random;
    // One instance goes through all three setups, up to 96000 and back down to 48000, so whatever
    // it keeps from one rate is there when the next begins.
    for (double rate : {44100.0, 96000.0, 48000.0}) {
        s.start(rate, kBlock);
        const std::string why = block<float>(s, r, 64);
        if (!why.empty()) p.add(decimalText(rate, 0) + " Hz: " + why);
        s->stop();
    }
    // Activates once more after the last stop, without a new setup in between.
    if (s->setActive(true) != kOk) p.add("setActive(true) again refused");
    s->setActive(false);
    return p.verdict("3 setups, activated and processed, deactivated");
}

Outcome buses(V3& c) {
    Session s(c.module);
    Problems p;
    for (int dir : {V3_INPUT, V3_OUTPUT}) {
        if (s->busCount(V3_AUDIO, dir) != 1) p.add(std::string(dir == V3_INPUT ? "input" : "output") + " audio buses: " +
                                                   std::to_string(s->busCount(V3_AUDIO, dir)));
        v3_bus_info info{};
        if (s->busInfo(V3_AUDIO, dir, 0, info) != kOk || info.channel_count != 2) p.add("main bus is not stereo");
        // With one bus expected in each direction, index 5 lies well past the end and has to be
        // refused.
        if (s->busInfo(V3_AUDIO, dir, 5, info) == kOk) p.add("bus 5 answered");
    }
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    if (s->setBusArrangements({stereo}, {stereo}) != kOk) p.add("stereo arrangement refused");
    const v3_result mono = s->setBusArrangements({V3_SPEAKER_M}, {V3_SPEAKER_M});
    // Starts at 0, which is not the stereo value, so a bus that gives no arrangement at all is
    // reported too.
    v3_speaker_arrangement now = 0;
    s->busArrangement(V3_OUTPUT, 0, now);
    // Mono may be taken or refused. Only a refusal puts a demand on the output bus: it must still
    // be stereo, as set two calls earlier.
    if (mono != kOk && now != stereo) p.add("a refused arrangement changed the bus");
    return p.verdict(std::string("1 in, 1 out, stereo; mono ") + (mono == kOk ? "taken" : "refused"));
}

// --------------------------------------------------------------------------------------------
// processing

Outcome matrix(V3& c) {
    Problems p;
    int runs = 0;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool dbl : {false, true})
            for (std::int32_t mode : {V3_REALTIME, V3_OFFLINE}) {
                // A fresh instance for each combination keeps one setup from influencing the next:
                // 3 rates, 2 sample sizes and 2 modes make 12 instances, and with 7 block lengths
                // each 84 blocks.
                Session s(c.module);
                if (dbl && !s->canProcess(V3_SAMPLE_64)) {
                    // Reported for each rate and mode, so a plug-in without 64-bit support gathers
                    // six problems and runs 42 blocks.
                    p.add("64-bit samples refused");
                    continue;
                }
                s.start(rate, 4096, dbl, mode);
                // Nothing at all, a single frame, both sides of 64, an odd length, and the full
                // 4096 announced to start().
                for (std::int32_t n : {0, 1, 63, 64, 65, 511, 4096}) {
                    // The buffer type must agree with the sample size given to start(), since the
                    // plug-in reads the pointers by that setting.
                    const std::string why = dbl ? block<double>(s, c.random, n) : block<float>(s, c.random, n);
                    if (!why.empty()) p.add(decimalText(rate, 0) + (dbl ? " Hz 64-bit: " : " Hz 32-bit: ") + why);
                    ++runs;
                }
            }
    return p.verdict(std::to_string(runs) + " blocks: 3 rates, 32/64 bit, real time and offline, 0..4096 frames");
}

Outcome silenceFlags(V3& c) {
    Session s(c.module);
    s.start();
    Buffers<float> in(kBlock), out(kBlock);
    // Clears only the block itself; the guard keeps kFill.
    std::fill(in.l.begin(), in.l.begin() + kBlock, 0.0f);
    std::fill(in.r.begin(), in.r.begin() + kBlock, 0.0f);
    // 99 has bits 0 and 1 set, so if nothing writes the flags, both channels count as flagged
    // silent and are examined below.
    std::uint64_t flags = 99;
    vst3host::Plugin::Block b;
    b.frames = kBlock;
    // Bit 0 is the left channel and bit 1 the right, so 3 marks both as silent.
    b.inSilence = 3;
    b.outSilence = &flags;
    Problems p;
    // The output and the flags are those of the last of the eight blocks when they are compared
    // below.
    for (int i = 0; i < 8; ++i)
        if (s->process(in.p, out.p, b) != kOk || !out.finite(kBlock)) p.add("silent block refused or not finite");
    // A flag may say silence only where the output is silent.
    for (int ch = 0; ch < 2; ++ch)
        if (flags & (1u << ch)) {
            // A channel whose bit is clear is not looked at: a plug-in may output sound, or
            // silence it does not announce, without failing.
            const auto& v = ch ? out.r : out.l;
            if (std::any_of(v.begin(), v.begin() + kBlock, [](float x) { return x != 0; }))
                p.add("channel " + std::to_string(ch) + " flagged silent but is not");
        }
    return p.verdict("silent input flagged: output flags " + std::to_string(flags));
}

// Blocks with a process context as a playing host sends it: the position advancing, the tempo
// changing, a loop back to the start, a stop; and blocks without one.
Outcome transport(V3& c) {
    Session s(c.module);
    s.start();
    vst3host::Transport t;
    Problems p;
    int n = 0;
    for (int i = 0; i < 64; ++i) {
        if (i == 16) t.tempo = 174;
        // Only the position jumps back; tempo and playing stay as they were, as when a host loops.
        if (i == 32) {
            t.samplePosition = 0;
            t.quarterPosition = 0;
        }
        // Blocks 0 to 47 play, and 48 to 63 are processed with the transport stopped.
        t.playing = i < 48;
        Buffers<float> in(kBlock), out(kBlock);
        noise(in, c.random, kBlock);
        vst3host::Plugin::Block b;
        b.frames = kBlock;
        // Blocks 7, 15 and so on up to 63 carry no context, 8 of the 64, so the plug-in meets a
        // null one while playing and while stopped.
        b.transport = i % 8 == 7 ? nullptr : &t;
        if (s->process(in.p, out.p, b) != kOk || !out.finite(kBlock) || !out.tailIntact()) p.add("block " + std::to_string(i));
        ++n;
    }
    return p.verdict(std::to_string(n) + " blocks with tempo 120 then 174, a loop, a stop, and some without a context");
}

Outcome variableBlocks(V3& c) {
    Session s(c.module);
    s.start(kRate, 2048);
    Problems p;
    int n = 0;
    for (int i = 0; i < 200; ++i) {
        // below(2049) gives 0 to 2048, so both an empty block and the full maximum passed to
        // start() can come up.
        const std::int32_t frames = static_cast<std::int32_t>(c.random.below(2049));
        const std::string why = block<float>(s, c.random, frames);
        if (!why.empty()) p.add(why);
        ++n;
    }
    return p.verdict(std::to_string(n) + " blocks of 0..2048 frames, maximum 2048");
}

// --------------------------------------------------------------------------------------------
// parameters

Outcome parameterInfo(V3& c) {
    Problems p;
    const auto& ps = c.layout.params;
    for (int i = 0; i < 5; ++i) {
        // Only the title has to match exactly; neither the parameter's place in the list nor its
        // id matters here.
        const auto it = std::find_if(ps.begin(), ps.end(), [&](const vst3host::ParameterInfo& x) { return x.title == kNames[i]; });
        if (it == ps.end()) p.add(std::string("no parameter \"") + kNames[i] + "\"");
    }
    for (const auto& x : ps) {
        // Written as a negated range test so that a NaN default is reported too; two separate
        // comparisons would let it through.
        if (!(x.defaultValue >= 0 && x.defaultValue <= 1)) p.add(x.title + ": default " + decimalText(x.defaultValue, 3));
        if (x.stepCount < 0) p.add(x.title + ": step count " + std::to_string(x.stepCount));
    }
    if (!c.layout.hasBypass) p.add("no parameter flagged as the bypass");
    Session s(c.module);
    vst3host::ParameterInfo extra;
    // Valid indices end at size - 1, so this is the first one past the list. It relies on a new
    // instance having as many parameters as the one the layout was read from.
    if (s->parameterInfo(static_cast<std::int32_t>(ps.size()), extra)) p.add("an index past the count answered");
    return p.verdict(c.layout.describe());
}

Outcome textRoundTrip(V3& c) {
    Session s(c.module);
    Problems p;
    int n = 0;
    for (const auto& x : c.layout.params) {
        // A stepped parameter is tried at each of its steps, so a switch with step count 1 gives 0
        // and 1. A continuous one is tried at nine points, 0, 0.125 and so on to 1.
        const int steps = x.stepCount > 0 ? x.stepCount : 8;
        for (int k = 0; k <= steps; ++k) {
            const double v = static_cast<double>(k) / steps;
            v3_result r;
            const std::string text = s->valueText(x.id, v, &r);
            if (r != kOk || text.empty()) {
                p.add(x.title + ": no text for " + decimalText(v, 3));
                continue;
            }
            double back = -1;
            if (!s->textValue(x.id, text, back)) {
                p.add(x.title + ": its own text '" + text + "' refused");
                continue;
            }
            // Texts are compared, not values: a text is often rounded, so the value it gives back
            // may differ from v while still showing the same thing.
            const std::string again = s->valueText(x.id, back);
            if (again != text) p.add(x.title + ": '" + text + "' came back as '" + again + "'");
            const double plain = s->toPlain(x.id, v);
            // Only continuous parameters are held to the exact value after going to plain and
            // back; stepped ones are judged by their text alone.
            if (std::fabs(s->toNormalised(x.id, plain) - v) > 1e-6 && x.stepCount == 0)
                p.add(x.title + ": plain " + decimalText(plain, 3) + " is not " + decimalText(v, 3) + " again");
            ++n;
        }
    }
    double v;
    // The test for an empty list comes first because it guards the index 0.
    if (!c.layout.params.empty() && s->textValue(c.layout.params[0].id, "no such value", v)) p.add("a nonsense text was taken");
    return p.verdict(std::to_string(n) + " values to text and back, in a comma-decimal locale");
}

Outcome outOfRange(V3& c) {
    Session s(c.module);
    s.start();
    Problems p;
    for (const auto& x : c.layout.params)
        for (double v : {-1.0, 2.0, 1e30, std::nan("")}) {
            // Each value goes in by both doors: set on the controller here, then sent to the
            // processor as a point with the block below.
            s->setNormalised(x.id, v);
            const double now = s->normalised(x.id);
            // A NaN fails both comparisons, so the negation reports it as well.
            if (!(now >= 0 && now <= 1)) p.add(x.title + ": set to " + decimalText(v, 1) + " reads " + decimalText(now, 3));
            vst3host::ParameterChanges ch;
            // Offset 7 of 64 puts the point inside the block, so the plug-in has to deal with the
            // value part way through and not only at the start.
            ch.add(x.id, 7, v);
            const std::string why = block<float>(s, c.random, 64, &ch);
            if (!why.empty()) p.add(x.title + " point " + decimalText(v, 1) + ": " + why);
        }
    return p.verdict("-1, 2, 1e30 and NaN on the controller and as points: held within 0..1, output finite");
}

// --------------------------------------------------------------------------------------------
// state

Outcome stateRoundTrip(V3& c) {
    Session a(c.module);
    a.start();
    vst3host::ParameterChanges ch;
    // The values go in as automation points, and the bypass keeps whatever value the instance
    // began with.
    for (const auto& x : c.layout.params)
        if (x.id != c.layout.bypass) ch.add(x.id, 0, c.random.uniform());
    // Processing is what delivers the points; a state saved before this block would still hold the
    // old values.
    block<float>(a, c.random, 64, &ch);
    v3_result r;
    const auto state = a->getState(&r);
    if (r != kOk || state.empty()) return failed("getState gave nothing (" + std::to_string(r) + ")");
    // The second instance is not started, so the state arrives before any processing setup.
    Session b(c.module);
    if (b->setState(state) != kOk) return failed("its own state refused");
    // A host hands the component's state to the controller separately; without this call the
    // values read below would still be the controller's defaults.
    if (b->setComponentState(state) != kOk) return failed("the controller refused the component state");
    Problems p;
    if (b->getState() != state) p.add("the state read back differs");
    for (const auto& x : c.layout.params) {
        const auto* q = ch.find(x.id);
        // Parameters that were sent no point, such as the bypass, have no value to compare with.
        if (!q) continue;
        // Compared as text, so a value that changed only by rounding when saved still passes. Each
        // parameter was sent one point, hence points[0].
        const std::string shown = b->valueText(x.id, b->normalised(x.id)), set = a->valueText(x.id, q->points[0].value);
        if (shown != set) p.add(x.title + ": the controller shows '" + shown + "', not '" + set + "'");
    }
    return p.verdict(std::to_string(state.size()) + " bytes, taken by a fresh component and its controller");
}

Outcome stateRefused(V3& c) {
    Session s(c.module);
    const auto before = s->getState();
    std::vector<double> shown;
    // Kept in the order of the layout's parameters, so that shown[i] can be compared by index
    // below.
    for (const auto& x : c.layout.params) shown.push_back(s->normalised(x.id));
    // As long as a real state, so a test of the length alone does not refuse it.
    std::vector<std::uint8_t> foreign(before.size());
    for (auto& b : foreign) b = static_cast<std::uint8_t>(c.random.below(256));
    const std::vector<std::vector<std::uint8_t>> bad = {
        {}, std::vector<std::uint8_t>(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(before.size() / 2)),
        std::vector<std::uint8_t>(before.begin(), before.begin() + 3), foreign};
    Problems p;
    int k = 0;
    for (const auto& b : bad) {
        ++k;
        // Component and controller each have to refuse the stream; one refusing does not excuse
        // the other.
        if (s->setState(b) == kOk) p.add("stream " + std::to_string(k) + " (" + std::to_string(b.size()) + " bytes) taken");
        if (s->setComponentState(b) == kOk) p.add("stream " + std::to_string(k) + " taken by the controller");
        // Read after both calls, so a change made by either of them shows. The values below are
        // compared exactly, since a refused stream should leave them untouched and not merely
        // close.
        if (s->getState() != before) p.add("stream " + std::to_string(k) + " changed the state");
        for (std::size_t i = 0; i < c.layout.params.size(); ++i)
            if (s->normalised(c.layout.params[i].id) != shown[i]) p.add("stream " + std::to_string(k) + " changed " + c.layout.params[i].title);
    }
    return p.verdict("empty, half, 3-byte and random streams refused with an error; nothing changed");
}

// --------------------------------------------------------------------------------------------
// threads

Outcome controllerWhileProcessing(V3& c) {
    Session s(c.module);
    s.start();
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    // Random has no locking, so the second thread gets a generator of its own, split off before
    // that thread starts.
    Random other = c.random.split();
    // Captures by reference, which holds because the thread is joined before any of those locals
    // go away.
    std::thread ui([&] {
        while (!stop) {
            for (const auto& x : c.layout.params) {
                s->setNormalised(x.id, other.uniform());
                (void)s->valueText(x.id, other.uniform());
            }
            (void)s->getState();
            // One edit is a whole round: each parameter set and turned into text, then one
            // getState.
            ++edits;
        }
    });
    Problems p;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int blocks = 0;
    vst3host::ParameterChanges ch;
    while (std::chrono::steady_clock::now() < until) {
        ch.clear();
        // A single point for Flutter depth at a random frame from 0 to 511, so the processor takes
        // automation while the other thread works the controller.
        ch.add(c.layout.ids[2], static_cast<std::int32_t>(c.random.below(kBlock)), c.random.uniform());
        const std::string why = block<float>(s, c.random, kBlock, &ch);
        // Collected instead of thrown: leaving before the join would destroy a running
        // std::thread, which ends the process.
        if (!why.empty()) p.add(why);
        ++blocks;
    }
    // Must be set before the join, or the loop in the other thread would go on and the join would
    // wait for ever.
    stop = true;
    ui.join();
    return p.verdict(std::to_string(blocks) + " blocks while the controller was used " + std::to_string(edits.load()) +
                     " times from another thread");
}

// --------------------------------------------------------------------------------------------
// editor

Outcome editorView(V3& c) {
    Session s(c.module);
    s.start();
    // Declared after the session, so the view is released before the plug-in and the host it was
    // made with.
    auto view = s->createView();
    if (!view) return failed("the controller made no \"editor\" view");
    if (!view->supports(V3_VIEW_PLATFORM_TYPE_NATIVE)) return failed(std::string("view refuses ") + V3_VIEW_PLATFORM_TYPE_NATIVE);
    v3_view_rect rect{};
    if (!view->size(rect) || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return failed("the view gives no size");
    // Thrown because the fault lies with the window and not the plug-in; runVst3 makes the window
    // before calling this check.
    if (!c.window) throw CheckError("no editor window");
    if (view->attach(c.window->handle(), s.host) != kOk) return failed("attached() refused the host window");
    // Five seconds at most: the default option of 10 is cut to 5, while a request for 2 stays 2.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(c.options.editorSeconds, 5.0));
    int frames = 0, called = 0;
    while (std::chrono::steady_clock::now() < until) {
        c.window->frame(&c.random);
        called += s.host.pump(kFrameMs);
        // Audio goes on between the frames, on this same thread, so the view is exercised beside a
        // running processor.
        block<float>(s, c.random, 64);
        ++frames;
    }
    // Lets an edit begun by a drag come to its end before the view goes and the begins and ends
    // are compared.
    c.window->releaseButton();
    // Taken while the view is still attached: after removal both counts should be zero, and the
    // verdict tells how many there were.
    const int timers = s.host.timers(), fds = s.host.handlers();
    Problems p;
    if (view->remove() != kOk) p.add("removed() failed");
    if (s.host.timers() || s.host.handlers()) p.add("timers or descriptors left on the run loop after removal");
    const auto edits = s.host.edits();
    int begins = 0, ends = 0;
    for (const auto& e : edits) {
        begins += e.kind == vst3host::Edit::Begin;
        ends += e.kind == vst3host::Edit::End;
    }
    // Only the totals are compared, not which parameter each begin or end belongs to.
    if (begins != ends) p.add(std::to_string(begins) + " begin edits, " + std::to_string(ends) + " end edits");
    return p.verdict(std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top) + ", " +
                     std::to_string(frames) + " frames, " + std::to_string(c.window->clicks()) + " clicks, " +
                     std::to_string(timers) + " timers and " + std::to_string(fds) + " descriptors run " +
                     std::to_string(called) + " times, " + std::to_string(edits.size()) + " edits");
}

// --------------------------------------------------------------------------------------------
// automation

Outcome sampleAccurate(V3& c) {
    Problems p;
    const Stereo in = noiseSignal(c.random, 4096);
    // Noise level starts at zero, so the later point to 0.8 should be heard as noise coming in.
    const std::vector<Point> initial = {{0, c.layout.ids[3], 0.0}};
    const Stereo plain = render(c.path, in, {}, {}, initial);
    int cases = 0;
    // Offsets 1, 300 and 511 fall in the first block, near its start, inside it and on its last
    // frame; 777 falls in the second, at offset 265.
    for (std::int32_t n : {1, 300, 511, 777}) {
        const std::vector<Point> points = {{n, c.layout.ids[3], 0.8}};
        const Stereo inBlock = render(c.path, in, {}, points, initial);
        // The cut puts the same point at offset 0 of a block of its own, the reference for the
        // exact frame where the change belongs.
        const Stereo split = render(c.path, in, {n}, points, initial);
        const std::int64_t d = firstDifference(inBlock, split);
        if (d >= 0) p.add("a point at " + std::to_string(n) + " differs from a block split there at frame " + std::to_string(d));
        const std::int64_t change = firstDifference(plain, inBlock);
        // Output before the point must match the render without one, or the change took effect
        // early.
        if (change >= 0 && change < n) p.add("a point at " + std::to_string(n) + " changed the output from frame " + std::to_string(change));
        // If the point had no effect, the two renders above would agree without proving anything
        // about timing.
        if (change < 0) p.add("a point at " + std::to_string(n) + " changed nothing");
        ++cases;
    }
    return p.verdict(std::to_string(cases) + " noise points in a block equal to a render split at their offsets, and nothing before them");
}

// --------------------------------------------------------------------------------------------
// bypass

Outcome bypassCrossfade(V3& c) {
    if (!c.layout.hasBypass) return failed("no bypass parameter");
    // 8192 is 16 blocks of 512, so the bypass point arrives at offset 0 of a block.
    const std::int32_t total = 44100, at = 8192;
    Stereo in{std::vector<float>(total), std::vector<float>(total)};
    double inputStep = 0;
    for (std::int32_t i = 0; i < total; ++i) {
        // Two different tones, so that swapped channels would show in the comparison with the
        // delayed input.
        in.l[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * kPi * 440 * i / kRate));
        in.r[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * kPi * 330 * i / kRate));
        // Taken from the left channel, whose higher tone has the larger steps, about 0.031 from
        // one sample to the next.
        if (i) inputStep = std::max(inputStep, static_cast<double>(std::fabs(in.l[static_cast<std::size_t>(i)] - in.l[static_cast<std::size_t>(i - 1)])));
    }
    // Noise is off from the start; its jumps from sample to sample would hide a click in the
    // crossfade.
    const std::vector<Point> quiet = {{0, c.layout.ids[3], 0.0}};
    const Stereo out = render(c.path, in, {}, {{at, c.layout.bypass, 1.0}}, quiet);
    Problems p;
    double step = 0, before = 0;
    for (std::int32_t i = 1; i < total; ++i) {
        const double s = std::max(std::fabs(out.l[static_cast<std::size_t>(i)] - out.l[static_cast<std::size_t>(i - 1)]),
                                  std::fabs(out.r[static_cast<std::size_t>(i)] - out.r[static_cast<std::size_t>(i - 1)]));
        // Steps from 64 frames before the switch to 2048 after it are judged; earlier ones set the
        // measure, and later ones count for neither.
        if (i >= at - 64 && i < at + 2048) step = std::max(step, s);
        else if (i < at) before = std::max(before, s);
    }
    // The crossfade may not step further than the signals it fades between already do.
    const double bound = 2 * std::max(before, inputStep) + 1e-3;
    if (step > bound) p.add("a step of " + decimalText(step, 4) + " during the crossfade (bound " + decimalText(bound, 4) + ")");
    double worst = 0;
    // Starts well after the judged crossfade, at frame 12288, which is compared with input frame
    // 11887; the index can therefore never fall below 0.
    for (std::int32_t i = at + 4096; i < total; ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(out.l[static_cast<std::size_t>(i)] - in.l[static_cast<std::size_t>(i - kLatency)])));
        worst = std::max(worst, static_cast<double>(std::fabs(out.r[static_cast<std::size_t>(i)] - in.r[static_cast<std::size_t>(i - kLatency)])));
    }
    if (worst > 1e-6) p.add("once bypassed, the output is off the input delayed 401 by " + decimalText(worst, 6));
    return p.verdict("largest step " + decimalText(step, 4) + " (bound " + decimalText(bound, 4) +
                     "), then the input 401 samples late within " + decimalText(worst, 7));
}

// --------------------------------------------------------------------------------------------
// latency

Outcome latencyAtRates(V3& c) {
    Problems p;
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        Session s(c.module);
        s.start(rate, kBlock);
        // Asked after start(), since a plug-in may settle its latency only once it knows the rate.
        // A fixed 401 samples means a shorter time at higher rates: about 9.1 ms at 44100 Hz and
        // 4.2 ms at 96000 Hz.
        if (s->latency() != kLatency) p.add(decimalText(rate, 0) + " Hz: " + std::to_string(s->latency()));
    }
    return p.verdict("401 samples at 22.05 to 192 kHz");
}

// --------------------------------------------------------------------------------------------
// formats

Outcome chunkAsState(V3& c) {
    if (c.vst2Path.empty()) return skipped("no VST 2.4 module beside the bundle (set VELMORA_VST2_MODULE)");
    vsthost::Module m2;
    if (!m2.load(c.vst2Path)) return failed(m2.error());
    vsthost::Host h2;
    std::string why;
    auto p2 = vsthost::Plugin::create(m2, h2, &why);
    if (!p2) return failed("VST 2.4 instance: " + why);
    p2->open();
    float set[5];
    for (int i = 0; i < 5; ++i) {
        set[i] = static_cast<float>(c.random.uniform());
        p2->setParameter(i, set[i]);
    }
    // The setChunk into the second instance below passes the same false, so both ends use the same
    // kind of chunk.
    const auto chunk = p2->getChunk(false);
    if (chunk.size <= 0 || !chunk.data) return failed("the VST 2.4 module gave no chunk");
    const auto* bytes = static_cast<const std::uint8_t*>(chunk.data);
    // The memory belongs to the plug-in, so the bytes are copied before the module is called
    // again.
    const std::vector<std::uint8_t> vst2(bytes, bytes + chunk.size);
    Problems p;
    // Loaded here because the shared module is unloaded while this category runs.
    vst3host::Module m3;
    if (!m3.load(c.path)) return failed(m3.error());
    Session s(m3);
    // The component state is the chunk, then the bypass: this one's bypass after the VST 2.4 chunk.
    const auto fresh = s->getState();
    // Also guards the iterator below: the bytes from vst2.size() onwards are taken from this
    // state, so it has to be longer than the chunk.
    if (fresh.size() <= vst2.size()) return failed("the component state (" + std::to_string(fresh.size()) +
                                                   " bytes) is no longer than the chunk (" + std::to_string(vst2.size()) + ")");
    std::vector<std::uint8_t> moved = vst2;
    // If the chunk had 24 bytes and the state 28, the first 24 would come from VST 2.4 and the
    // last 4 from this instance.
    moved.insert(moved.end(), fresh.begin() + static_cast<std::ptrdiff_t>(vst2.size()), fresh.end());
    if (s->setState(moved) != kOk) p.add("the chunk and a bypass refused as the component state");
    const auto state = s->getState();
    if (state != moved) p.add("the component state read back is not the chunk then the bypass");
    // The controller learns the values only through this call, so it must come before the
    // normalised values are read below.
    if (s->setComponentState(state) != kOk) p.add("the controller refused it");
    for (int i = 0; i < 5; ++i) {
        const double got = s->normalised(c.layout.ids[i]);
        // The VST 2.4 value is the normalised one: both formats share the slider rules.
        if (std::fabs(got - p2->getParameter(i)) > 1e-6)
            p.add(std::string(kNames[i]) + ": " + decimalText(got, 6) + " through VST3, " + decimalText(p2->getParameter(i), 6) + " in VST 2.4");
    }
    // And back: the VST3 state's chunk part into a fresh VST 2.4 instance.
    auto q2 = vsthost::Plugin::create(m2, h2, &why);
    if (!q2) return failed("second VST 2.4 instance: " + why);
    q2->open();
    // Only the first vst2.size() bytes are passed on, which leaves out the bypass at the end.
    q2->setChunk(state.data(), static_cast<std::int32_t>(vst2.size()), false);
    for (int i = 0; i < 5; ++i)
        // The chunk holds the plain values; their normalised floats come back within rounding.
        if (std::fabs(q2->getParameter(i) - p2->getParameter(i)) > 1e-6f) p.add(std::string(kNames[i]) + " not restored in VST 2.4 from the VST3 state");
    q2->close();
    p2->close();
    // The last setState runs while the text is put together. Either answer is accepted, but it may
    // change the instance, so nothing can be read from it afterwards.
    return p.verdict(std::to_string(vst2.size()) + "-byte chunk as state (" + std::to_string(state.size()) +
                     " bytes with the bypass) and back; the chunk alone " + (s->setState(vst2) == kOk ? "taken" : "refused"));
}

Outcome sameRenderAsVst2(V3& c) {
    if (c.vst2Path.empty()) return skipped("no VST 2.4 module beside the bundle (set VELMORA_VST2_MODULE)");
    const Stereo in = noiseSignal(c.random, 44100);
    float values[5];
    for (float& v : values) v = static_cast<float>(c.random.uniform());
    std::vector<Point> initial;
    // The floats widen to double without loss, so both formats start from exactly the same
    // settings.
    for (int i = 0; i < 5; ++i) initial.push_back({0, c.layout.ids[i], static_cast<double>(values[i])});
    const Stereo v3 = render(c.path, in, {}, {}, initial);
    // Set before this module is loaded, just as render() does for the VST3 one, so that both begin
    // their noise from the same seed.
    fixSeed();
    vsthost::Module m2;
    if (!m2.load(c.vst2Path)) return failed(m2.error());
    vsthost::Host h2;
    // The host's answers are set before the instance is made, as a plug-in may ask for them while
    // it is being created. The offline level matches the offline mode render() uses.
    h2.setSampleRate(kRate);
    h2.setBlockSize(kBlock);
    h2.setProcessLevel(vsthost::kProcessLevelOffline);
    auto p2 = vsthost::Plugin::create(m2, h2);
    if (!p2) return failed("no VST 2.4 instance");
    p2->setSampleRate(static_cast<float>(kRate));
    p2->setBlockSize(kBlock);
    p2->open();
    p2->resume();
    for (int i = 0; i < 5; ++i) p2->setParameter(i, values[i]);
    Stereo v2{std::vector<float>(in.l.size()), std::vector<float>(in.l.size())};
    // Cuts the signal as render() does without cuts: 86 blocks of 512 and a last one of 68.
    // Different lengths could make the renders differ for reasons that have nothing to do with the
    // format.
    for (std::size_t at = 0; at < in.l.size(); at += kBlock) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, in.l.size() - at));
        float* i[2] = {const_cast<float*>(in.l.data() + at), const_cast<float*>(in.r.data() + at)};
        float* o[2] = {v2.l.data() + at, v2.r.data() + at};
        p2->processReplacing(i, o, n);
    }
    p2->suspend();
    p2->close();
    const std::int64_t d = firstDifference(v2, v3);
    if (d >= 0) return failed("the renders differ from frame " + std::to_string(d));
    return passed("one second of noise at random settings, sample-identical through both formats");
}

// --------------------------------------------------------------------------------------------
// bad input

Outcome nanSamples(V3& c) {
    Session s(c.module);
    s.start();
    Problems p;
    // The last value is finite but just below the largest float, so a gain only slightly above 1
    // is enough to overflow it to infinity.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 3.4e38f}) {
        Buffers<float> in(kBlock), out(kBlock);
        noise(in, c.random, kBlock);
        // Each channel gets the bad value at a different frame, amid ordinary noise.
        in.l[100] = bad;
        in.r[7] = bad;
        vst3host::Plugin::Block b;
        b.frames = kBlock;
        if (s->process(in.p, out.p, b) != kOk) p.add("block with " + decimalText(bad, 1) + " refused");
        if (!out.finite(kBlock)) p.add(decimalText(bad, 1) + " came out not finite");
        // Same instance, clean input: a NaN that stayed behind in a filter or delay line would
        // come out here.
        const std::string after = block<float>(s, c.random, kBlock);
        if (!after.empty()) p.add("after " + decimalText(bad, 1) + ": " + after);
    }
    return p.verdict("NaN, infinities and the largest float in: output finite, and in the block after");
}

Outcome unknownInterfaces(V3& c) {
    const v3_tuid unknown = V3_ID(0x0BADF00D, 0x12345678, 0x9ABCDEF0, 0x0BADF00D);
    Session s(c.module);
    Problems p;
    auto check = [&](void* obj, const char* what) {
        // An absent object is passed over, because this check is only about how those that exist
        // answer.
        if (!obj) return;
        // A marker that is never followed: starting from something other than null shows whether
        // the plug-in really clears the pointer.
        void* out = reinterpret_cast<void*>(1);
        const v3_result r = (*static_cast<v3_funknown**>(obj))->query_interface(obj, unknown, &out);
        if (r != vst3host::kNoInterface) p.add(std::string(what) + " answered " + std::to_string(r));
        if (out != nullptr) p.add(std::string(what) + " left the pointer set");
    };
    check(s->component(), "component");
    check(s->processor(), "processor");
    check(s->controller(), "controller");
    check(c.module.factory(), "factory");
    auto view = s->createView();
    if (view) check(view->get(), "view");
    void* obj = nullptr;
    v3_tuid none = V3_ID(1, 2, 3, 4);
    // Either a success code or a pointer filled in counts as a failure, so a plug-in cannot refuse
    // and still hand something out.
    if (v3_cpp_obj(c.module.factory())->create_instance(c.module.factory(), none, v3_component_iid, &obj) == kOk || obj)
        p.add("the factory made an unknown class");
    return p.verdict("component, processor, controller, factory and view answer an unknown IID with no-interface and a null pointer");
}

Outcome nullPointers(V3& c) {
    Session s(c.module);
    s.start();
    Problems p;
    // What the interface allows to be absent: no parameter changes, events or context, and a
    // block with no buses (a host flushing parameters).
    v3_process_data d{};
    d.process_mode = V3_REALTIME;
    d.symbolic_sample_size = V3_SAMPLE_32;
    d.nframes = 0;
    if (s->processRaw(d) != kOk) p.add("a 0-frame block with no buses refused");
    vst3host::ParameterChanges ch;
    ch.add(c.layout.ids[2], 0, 0.5);
    // d keeps only a pointer, so ch has to live until the call is done.
    d.input_params = ch.get();
    if (s->processRaw(d) != kOk) p.add("a parameter flush (no buses, 0 frames) refused");
    Buffers<float> in(64), out(64);
    v3_audio_bus_buffers ib{}, ob{};
    ib.num_channels = ob.num_channels = 2;
    ib.channel_buffers_32 = in.p;
    ob.channel_buffers_32 = out.p;
    // Starts again from zeros, which drops the parameter changes of the flush; the next block
    // truly has none.
    d = v3_process_data{};
    d.symbolic_sample_size = V3_SAMPLE_32;
    d.nframes = 64;
    d.num_input_buses = d.num_output_buses = 1;
    d.inputs = &ib;
    d.outputs = &ob;
    if (s->processRaw(d) != kOk || !out.finite(64)) p.add("a block without events, changes or context refused");
    // Nulls a plug-in must refuse, not follow.
    if (v3_cpp_obj(s->component())->set_state(s->component(), nullptr) == kOk) p.add("setState(null) taken");
    if (v3_cpp_obj(s->component())->get_state(s->component(), nullptr) == kOk) p.add("getState(null) taken");
    if (v3_cpp_obj(s->controller())->get_parameter_info(s->controller(), 0, nullptr) == kOk) p.add("getParameterInfo(null) taken");
    if (v3_cpp_obj(s->processor())->setup_processing(s->processor(), nullptr) == kOk) p.add("setupProcessing(null) taken");
    return p.verdict("null changes, events and context processed; null streams and records refused");
}

// --------------------------------------------------------------------------------------------

struct V3Check {
    const char* name;
    Outcome (*run)(V3&);
    // Has runVst3 skip the check when there is no display or --no-editor was given, and otherwise
    // make the window before the first such check.
    bool needsEditor = false;
};
struct V3Category {
    // What --only names and the prefix in the report. It also seeds the category's generator, so a
    // new name means new random values.
    std::string name;
    std::vector<V3Check> checks;
};

// Categories run in this order, whatever order --only gives. The names automation, bypass and
// formats are repeated in freshLoads() and must agree with it.
std::vector<V3Category> categories() {
    return {
        {"lifecycle", {{"factory", factoryClasses}, {"create-release", createAndRelease}, {"activation", activation}, {"buses", buses}}},
        {"processing", {{"matrix", matrix}, {"silence-flags", silenceFlags}, {"transport", transport}}},
        {"variable", {{"random-blocks", variableBlocks}}},
        {"parameters", {{"info", parameterInfo}, {"text-round-trip", textRoundTrip}, {"out-of-range", outOfRange}}},
        {"state", {{"round-trip", stateRoundTrip}, {"refused", stateRefused}}},
        {"threads", {{"controller-while-processing", controllerWhileProcessing}}},
        {"editor", {{"view", editorView, true}}},
        {"automation", {{"sample-accurate", sampleAccurate}}},
        {"bypass", {{"crossfade", bypassCrossfade}}},
        {"latency", {{"rates", latencyAtRates}}},
        {"formats", {{"chunk-as-state", chunkAsState}, {"same-render", sameRenderAsVst2}}},
        {"badinput", {{"bad-samples", nanSamples}, {"unknown-iid", unknownInterfaces}, {"null-pointers", nullPointers}}},
    };
}

// The VST 2.4 module built beside the bundle: <folder>/velmora.so (or .dll) next to
// <folder>/velmora.vst3.
std::string vst2Beside(const std::string& path) {
    // A value set in the environment wins and is returned without testing that the file exists; an
    // empty one is ignored.
    if (const char* env = std::getenv("VELMORA_VST2_MODULE"); env && *env) return env;
    fs::path p = fs::path(path);
    while (!p.empty() && p.has_parent_path() && p.extension() != ".vst3") p = p.parent_path();
    if (p.extension() != ".vst3") return {};
#if defined(_WIN32)
    const fs::path sibling = p.parent_path() / (p.stem().string() + ".dll");
#else
    // From build/velmora.vst3/Contents/x86_64-linux/velmora.so the climb stops at
    // build/velmora.vst3, and its stem gives build/velmora.so.
    const fs::path sibling = p.parent_path() / (p.stem().string() + ".so");
#endif
    // With an error code, exists() reports trouble as "not there" instead of throwing; the empty
    // answer then makes the formats checks skip.
    std::error_code ec;
    return fs::exists(sibling, ec) ? sibling.string() : std::string();
}

// Categories whose checks load the module themselves. While the shared copy was loaded, a second
// load would share it, and the instance in render() would not be the module's first. A new check
// that calls render() belongs in a category named here, and must leave c.module alone.
bool freshLoads(const std::string& category) {
    return category == "automation" || category == "bypass" || category == "formats";
}

Layout readLayout(const vst3host::Module& m) {
    Layout l;
    // Throws if no instance can be made; loadCheck catches that and reports it as a failed load.
    Session s(m);
    l.params = s->parameters();
    // If two parameters carry the same title, the later one wins.
    for (int i = 0; i < 5; ++i)
        for (const auto& x : l.params)
            if (x.title == kNames[i]) l.ids[i] = x.id;
    for (const auto& x : l.params)
        if (x.flags & V3_PARAM_IS_BYPASS) {
            l.bypass = x.id;
            l.hasBypass = true;
        }
    return l;
}

}  // namespace

const std::vector<std::string>& vst3CategoryNames() {
    // Built once from the table, on first use, so the reference returned stays valid for the rest
    // of the run and the names cannot drift from the categories.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& c : categories()) n.push_back(c.name);
        return n;
    }();
    return names;
}

namespace {

// Loads the module and reads what its first instance declares, as the "module/load" check.
Outcome loadCheck(vst3host::Module& module, Layout& layout, const std::string& path, Guard& guard) {
    // Begun before the load, so a module that hangs while loading or making its first instance
    // comes under the limit as well.
    guard.begin("module/load", std::chrono::seconds(kCheckLimitSeconds));
    Outcome load;
    if (!module.load(path)) {
        load = failed(module.error());
    } else {
        // Exceptions are caught here so that guard.end() is reached on every path out of the load.
        try {
            layout = readLayout(module);
            const auto classes = module.classes();
            load = passed("VST3 " + module.path() + ": " + std::to_string(classes.size()) + " classes, " + layout.describe());
        } catch (const std::exception& e) {
            load = failed(e.what());
        }
    }
    guard.end();
    return load;
}

}  // namespace

// Does the load check on its own and reports it whatever comes of it, without running any
// category.
bool checkVst3Load(const std::string& path, Report& report, Guard& guard) {
    vst3host::Module module;
    Layout layout;
    const Outcome load = loadCheck(module, layout, path, guard);
    report.check("module/load", load);
    return load.kind == Outcome::Kind::Pass;
}

void runVst3(const Options& o, const std::string& path, std::uint32_t seed, Report& report, Guard& guard) {
    vst3host::Module module;
    Layout layout;
    const Outcome load = loadCheck(module, layout, path, guard);
    // A child stays silent about a good load, which its parent would otherwise print once per
    // category; a failed load is told by the child too.
    if (!o.child || load.kind != Outcome::Kind::Pass) report.check("module/load", load);
    if (load.kind != Outcome::Kind::Pass) return;

    // Empty means the editor checks may run. Otherwise it is the reason printed for skipping them,
    // with the option taking precedence over the display.
    const std::string skipEditor = o.noEditor ? "--no-editor" : noDisplayReason();
    // Made when first needed, then kept for later editor checks; declared after the module, so it
    // is destroyed before it.
    std::unique_ptr<EditorWindow> window;
    bool windowTried = false;
    const std::string vst2 = vst2Beside(path);
    for (const V3Category& category : categories()) {
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), category.name) == o.only.end()) continue;
        // Those that compare renders load the module afresh for each: it is unloaded for them
        // (see render()), and loaded again for the rest.
        if (freshLoads(category.name)) {
            module.unload();
        } else if (!module.loaded() && !module.load(path)) {
            // Reported under the bare category name, as none of its checks ran; the loop still
            // goes on to the other categories.
            report.check(category.name, failed("could not load the module again: " + module.error()));
            continue;
        }
        V3 c{module, path, o, layout, Random::forCategory(seed, category.name), report, nullptr, vst2};
        // Taken afresh for each category, so a locale change is blamed on the category in which it
        // happened.
        const LocaleState before = LocaleState::now();
        for (const V3Check& check : category.checks) {
            const std::string name = category.name + "/" + check.name;
            if (check.needsEditor && !skipEditor.empty()) {
                report.check(name, skipped(skipEditor));
                continue;
            }
            guard.begin(name, std::chrono::seconds(kCheckLimitSeconds));
            Outcome outcome;
            try {
                if (check.needsEditor && !windowTried) {
                    // Set before the attempt: if making the window throws, this check fails with
                    // that reason and later ones do not try again but see a null window.
                    windowTried = true;
                    window = std::make_unique<EditorWindow>(kFallbackWidth, kFallbackHeight);
                }
                c.window = window.get();
                outcome = check.run(c);
            } catch (const std::exception& e) {
                // An exception ends only this check; the guard is still released below and the
                // next check runs.
                outcome = failed(e.what());
            }
            guard.end();
            report.check(name, outcome);
        }
        // Comes after the category's checks, and is reported even if all of them were skipped.
        report.check(category.name + "/locale", checkLocaleKept(before));
    }
}

}  // namespace velmora_validate
