// velmora-rtcheck's LV2 run (see rtcheck.h): the bundle loaded through lilv by lv2host, an
// instance made with the features a host gives (URID map and unmap, the longest run as an
// option, bounded runs), its control ports connected to the host's values and activated by the
// host's main thread; then a new audio thread runs it from the first run on, as a host's does.
//
// The real-time scope holds the plug-in's calls alone: the host's part of each run (the input,
// the control values it sets) is done before the scope opens. Inside it is lv2host's run, which
// connects the audio ports (connect_port is the audio thread's as much as run is) and runs: its
// own part is a walk over the port list that calls nothing but the plug-in.
//
// Half way through, the audio thread stops, and the main thread restores the state it saved
// after activation, outside any scope (LV2's state calls are never made beside run); a new audio
// thread then runs the rest, so what a restore leaves for the next run is watched too.
#include "rtcheck_lv2.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lv2host.h"

namespace rtcheck {
namespace {

// The input controls a host sets: every one but the enabled port, and that one apart.
struct Controls {
    struct Port {
        std::uint32_t index;
        float minimum, maximum;
    };
    std::vector<Port> ports;
    bool hasEnabled = false;
    std::uint32_t enabled = 0;
    std::size_t audioIns = 0, audioOuts = 0;
};

Controls controlsOf(const lv2host::Plugin& plugin) {
    Controls c;
    for (const lv2host::PortInfo& p : plugin.ports()) {
        if (p.audio) ++(p.input ? c.audioIns : c.audioOuts);
        if (!p.control || !p.input) continue;
        if (p.designation == LV2_CORE__enabled) {
            if (!c.hasEnabled) c.enabled = p.index;
            c.hasEnabled = true;
            continue;
        }
        const float lo = std::isnan(p.minimum) ? 0.0f : p.minimum;
        const float hi = std::isnan(p.maximum) ? 1.0f : p.maximum;
        c.ports.push_back({p.index, lo, hi});
    }
    return c;
}

// The frames of run b: every tenth from the fifth on has none (hosts run a plug-in for no
// frames to hand it control changes), the rest as the VST runs have them: the longest the host
// announced, 1, one less than that (odd where it is even), about half, 64.
std::uint32_t framesOfRun(long b, long blockSize) {
    return b % 10 == 5 ? 0 : static_cast<std::uint32_t>(framesOfBlock(b, blockSize));
}

bool inPlace(long b) { return b % 3 == 0; }

// Control port i in run b: through its range from end to end, then what a careless host or a
// broken automation lane sends: NaN, a range below the minimum, one above the maximum, and both
// infinities. The ports change in different runs, each every third run.
float controlValue(long b, std::size_t i, float lo, float hi) {
    const long step = ((b - 1 + static_cast<long>(i)) / 3 + static_cast<long>(i)) % 10;
    const float range = hi - lo;
    switch (step) {
        case 5: return std::numeric_limits<float>::quiet_NaN();
        case 6: return lo - range;
        case 7: return hi + range;
        case 8: return -std::numeric_limits<float>::infinity();
        case 9: return std::numeric_limits<float>::infinity();
        default: return lo + range * static_cast<float>(step) / 4.0f;
    }
}

// The enabled port over every 40 runs: off from run 11 (the fade to the bypass) until run 31
// turns it on again (the fade back), held off meanwhile with values that still mean off (-1 in
// run 20, 0.25 in run 25); off in run 36, a short one, and on in run 37, so the fade turns back
// before it is through. NaN (run 5) and 2 (run 33) mean on.
float enabledValue(long b) {
    const long run = (b - 1) % 40 + 1;
    if (run >= 11 && run < 31) return run == 20 ? -1.0f : run == 25 ? 0.25f : 0.0f;
    if (run == 36) return 0.0f;
    if (run == 5) return std::numeric_limits<float>::quiet_NaN();
    if (run == 33) return 2.0f;
    return 1.0f;
}

bool meansOff(float enabled) { return !std::isnan(enabled) && enabled < 0.5f; }

// What a pass did, for its report line.
struct Counts {
    long runs = 0, empty = 0, inPlace = 0, changes = 0, nan = 0, outOfRange = 0;
    long off = 0, on = 0;  // the enabled port switched
};

// Everything the audio thread uses, made by the main thread: a buffer for each audio port
// (in place, the inputs are the outputs' buffers, so each side has as many as the larger).
struct Workspace {
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPointers, inPlacePointers;
    std::vector<float*> outPointers;
    long sampleIndex = 0;  // of the input, across the threads, one after the other
    Workspace(const Controls& c, long frames) {
        const std::size_t channels = std::max<std::size_t>(std::max(c.audioIns, c.audioOuts), 1);
        in.assign(channels, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        out = in;
        for (std::size_t i = 0; i < channels; ++i) {
            inPointers.push_back(in[i].data());
            inPlacePointers.push_back(out[i].data());
            outPointers.push_back(out[i].data());
        }
    }
};

// The host setting one control port before a run, counted.
void setControl(lv2host::Plugin& plugin, std::uint32_t index, float value, float lo, float hi,
                Counts& counts) {
    const float was = plugin.control(index);
    if (was == value || (std::isnan(was) && std::isnan(value))) return;
    plugin.setControl(index, value);
    ++counts.changes;
    if (std::isnan(value)) ++counts.nan;
    else if (value < lo || value > hi) ++counts.outOfRange;
}

// Runs first..last. The first run of a thread that follows a restore keeps the ports as the
// restore left them, as a host's next run does.
void audioThread(lv2host::Plugin& plugin, const Controls& controls, const Options& o, long first,
                 long last, bool keepFirstPorts, Workspace& w, Counts& counts) {
    for (long b = first; b <= last; ++b) {
        // The host's part of the run, outside the scope.
        const std::uint32_t frames = framesOfRun(b, o.blockSize);
        const bool same = inPlace(b);
        std::vector<std::vector<float>>& input = same ? w.out : w.in;
        for (std::uint32_t i = 0; i < frames; ++i, ++w.sampleIndex) {
            const float v = static_cast<float>(inputSample(b, o.blocks, o.sampleRate, w.sampleIndex));
            for (std::size_t c = 0; c < input.size(); ++c) input[c][i] = c % 2 ? -v : v;
        }
        if (!(keepFirstPorts && b == first)) {
            for (std::size_t i = 0; i < controls.ports.size(); ++i) {
                const Controls::Port& p = controls.ports[i];
                setControl(plugin, p.index, controlValue(b, i, p.minimum, p.maximum), p.minimum,
                           p.maximum, counts);
            }
            if (controls.hasEnabled) {
                const bool wasOff = meansOff(plugin.control(controls.enabled));
                const float e = enabledValue(b);
                setControl(plugin, controls.enabled, e, 0.0f, 1.0f, counts);
                if (meansOff(e) != wasOff) ++(wasOff ? counts.on : counts.off);
            }
        }
        watchActivity(same ? "run in place" : "run", b, -1);
        watchEnter();
        plugin.run(same ? w.inPlacePointers.data() : w.inPointers.data(), w.outPointers.data(),
                   frames);
        watchLeave();

        ++counts.runs;
        if (frames == 0) ++counts.empty;
        if (same) ++counts.inPlace;
    }
    watchActivity(nullptr, -1, -1);
}

void runOnAudioThread(lv2host::Plugin& plugin, const Controls& controls, const Options& o,
                      long first, long last, bool keepFirstPorts, Workspace& w, Counts& counts) {
    std::thread audio(
        [&] { audioThread(plugin, controls, o, first, last, keepFirstPorts, w, counts); });
    audio.join();
}

void printPass(const char* name, long first, long last, const Options& o, const Controls& controls,
               const Counts& c) {
    std::printf(
        "  pass %s: runs %ld to %ld of up to %ld frames at %g Hz, %ld of 0 frames, %ld in place; "
        "%ld control changes in %zu port%s%s (%ld NaN, %ld out of range); %s %ld time%s and on "
        "again %ld time%s\n",
        name, first, last, o.blockSize, o.sampleRate, c.empty, c.inPlace, c.changes,
        controls.ports.size(), controls.ports.size() == 1 ? "" : "s",
        controls.hasEnabled ? " and the enabled one" : "", c.nan, c.outOfRange,
        controls.hasEnabled ? "the enabled port off" : "no enabled port, so the bypass never off",
        c.off, c.off == 1 ? "" : "s", c.on, c.on == 1 ? "" : "s");
    std::fflush(stdout);
}

}  // namespace

std::vector<Violation> runLv2(const Options& o) {
    std::string why;
    auto plugin = lv2host::Plugin::load(o.module, o.sampleRate,
                                        static_cast<std::int32_t>(o.blockSize), &why);
    if (!plugin) throw std::runtime_error(why);
    announce(o);

    // The main thread's part: the ports are connected by the load, activation here, and the
    // state a host would save once the instance is set up.
    const Controls controls = controlsOf(*plugin);
    const bool hasState = plugin->hasExtensionData(LV2_STATE__interface);
    plugin->activate();
    std::string saved;
    if (hasState && !plugin->saveState(saved))
        throw std::runtime_error("the plug-in's state could not be saved after activation");

    Workspace w(controls, o.blockSize);
    std::vector<Violation> violations;
    const long half = (o.blocks + 1) / 2;
    Counts first;
    runOnAudioThread(*plugin, controls, o, 1, half, false, w, first);
    printPass("activated", 1, half, o, controls, first);
    keepViolations("activated", violations);

    if (half < o.blocks) {
        if (hasState) {
            if (!plugin->restoreState(saved))
                throw std::runtime_error("the state saved after activation was not restored");
            std::printf("  state: saved after activation and restored here, on the main thread\n");
        } else {
            std::printf("  state: the plug-in has no state interface, so nothing restored\n");
        }
        const char* pass = hasState ? "restored" : "resumed";
        Counts second;
        runOnAudioThread(*plugin, controls, o, half + 1, o.blocks, hasState, w, second);
        printPass(pass, half + 1, o.blocks, o, controls, second);
        keepViolations(pass, violations);
    }
    plugin->deactivate();
    return violations;
}

}  // namespace rtcheck
