/*
 * Plays the part of a host's audio thread for a plug-in and reports the watched calls made while
 * it does so. run() hands VST3 and LV2 paths to their own runners and drives VST 2.4 modules
 * itself, with one runPass() per precision. A pass sets its instance up on the calling thread,
 * lets audioThread() process it inside the watch, and joins that thread before keepViolations()
 * gathers what was recorded. report() prints the gathered list and turns it into the exit status.
 * Block lengths, parameter values and input depend on block and sample numbers and the options
 * alone, so a run can be repeated.
 */
#include "rtcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cli/cli.h"
#include "lv2host.h"
#include "rtcheck_lv2.h"
#include "rtcheck_vst3.h"
#include "vst3host.h"
#include "vsthost.h"
#include "watch.h"

namespace rtcheck {

using cli::UsageError;

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    const cli::Grammar grammar{{}, {"--blocks", "--rate", "--block"}};
    const cli::Arguments parsed = cli::walkArguments(
        args, grammar, [](const std::string&) {},
        [&o](const std::string& name, const std::string& value) {
            if (name == "--blocks") o.blocks = cli::integerIn(name, value, 1, kMaxBlocks);
            if (name == "--rate") o.sampleRate = cli::numberIn(name, value, 8000, 384000);
            if (name == "--block") o.blockSize = cli::integerIn(name, value, 1, kMaxBlockSize);
        });
    o.help = parsed.help;
    // Returns before the module checks, so --help works without a module.
    if (o.help) return o;
    if (parsed.files.empty()) throw UsageError("no module given");
    if (parsed.files.size() > 1)
        throw UsageError("unexpected argument " + cli::inQuotes(parsed.files[1]) +
                         ": one module at a time");
    // An empty argument still counts as a file, so it passes the check for a missing module and
    // needs its own message.
    if (parsed.files[0].empty()) throw UsageError("the module path is empty");
    o.module = parsed.files[0];
    return o;
}

std::string usageText() {
    return R"(usage: velmora-rtcheck MODULE [options]

Loads a plug-in and drives it as a host's audio thread does, watching every call it makes
there. For each of the float and the double path, a fresh instance is set up by the main thread
and started; then a new audio thread processes it from the first block on.

MODULE is a VST 2.4 module, a VST3 bundle (a .vst3 folder) or module, or an LV2 bundle (a .lv2
folder). A VST 2.4 instance is given rate and block size and resumed; its audio thread, in a
real-time scope throughout, calls process and sets and reads every parameter in every block.
A VST3 instance gets
setupProcessing, setActive(true) and setProcessing(true); its audio thread sends each block as a
host does: points at offsets in several parameters, the bypass turned on and off (and back
within a block), blocks of 0 frames with and without buses, channels flagged silent, a process
context in most blocks, and once processing stopped and started again. The scope is the
plug-in's calls alone: each block's parameter changes are filled before it.
An LV2 instance (float only, as LV2 has it) is made through lilv with URID map and unmap and
the longest run as an option, its ports connected and activated by the main thread; its audio
thread connects the audio ports and runs it, in place and not, for 0, 1, odd and full runs,
every input control changed between runs (NaN and out-of-range values among them) and the
enabled port switched so the bypass fades both ways, once turning back mid-fade. Half way the
audio thread stops, the main thread restores the state saved after activation (unwatched) and a
new audio thread runs the rest. Each run's control values are set before its scope opens.
Allocation, freeing, locks and waits, sleeps, file and stream calls, memory mappings and raw
system calls in the scope are violations, each reported with its stack.

  --blocks N     blocks per pass (an LV2 instance's runs, both passes), 1 to 100000 (default 300)
  --rate HZ      sample rate, 8000 to 384000 (default 48000)
  --block N      the most frames per call, 1 to 8192 (default 512); some calls get fewer
  -h, --help     this text

The watch is RealtimeSanitizer where the tool was linked with it (it stops at the first
violation, with its own report), else hooks of the tool's own on the C library's functions
(they report every distinct call). The first output line names it.
Exit status: 0 no violation, 1 violations or the module failed, 2 the command line is wrong.
)";
}

// Blocks count from 1 and the lengths repeat every six. With a block size of 512 they are 512,
// 512, 1, 511, 259 and 64.
long framesOfBlock(long block, long blockSize) {
    long frames = blockSize;
    switch ((block - 1) % 6) {
        case 2: frames = 1; break;
        case 3: frames = blockSize - 1; break;
        case 4: frames = blockSize / 2 + 3; break;
        case 5: frames = 64; break;
        default: break;  // the first two of every six get the full block
    }
    // Small block sizes need both limits: at size 1, case 3 gives 0 and case 4 gives 3, and both
    // become 1. The upper limit also keeps the length within the buffers runPass() allocates.
    return std::clamp(frames, 1L, blockSize);
}

// Steps through 0, 0.25, 0.5, 0.75 and 1, moving on after eight blocks, with neighbouring
// parameters one step apart. Parameter 2 is 0.5 in blocks 1 to 8, 0.75 in blocks 9 to 16, and back
// at 0 in block 25.
float parameterValue(long block, int index) {
    return static_cast<float>(((block - 1) / 8 + index) % 5) / 4.0f;
}

// Integer thirds and halves: of 300 blocks, 101 to 150 are silent. Very short runs may have no
// silence at all, as with 1 or 3 blocks.
bool silentBlock(long block, long blocks) { return block > blocks / 3 && block <= blocks / 2; }

// A 220 Hz tone whose level swings between 0.6 and 1.0 three times a second. It is loud up to the
// silent stretch and ten times quieter after it, so the plug-in meets a signal that stops and one
// that returns faintly.
double inputSample(long block, long blocks, double rate, long sampleIndex) {
    constexpr double kTwoPi = 6.283185307179586;
    if (silentBlock(block, blocks)) return 0.0;
    const double level = block > blocks / 2 ? 0.05 : 0.5;
    // The index has to run on across blocks; restarting it would put a jump in the tone at each
    // block's start.
    const double t = static_cast<double>(sampleIndex) / rate;
    return level * std::sin(kTwoPi * 220.0 * t) * (0.8 + 0.2 * std::sin(kTwoPi * 3.0 * t));
}

void announce(const Options& o) {
    std::printf("velmora-rtcheck: %s\n", o.module.c_str());
    std::printf("  watch: %s\n", watchName());
    // Flushed so that these lines are out even if the watch or the plug-in ends the process later.
    std::fflush(stdout);
    // Has to precede the first watched scope, so the watch's own first-use costs are not counted
    // against the plug-in.
    watchPrepare();
}

// Call it after the pass's audio thread has been joined and before the next pass starts; otherwise
// calls could be missed or be given the wrong pass name.
void keepViolations(const char* pass, std::vector<Violation>& into) {
    for (Violation& v : watchCollect()) {
        v.during += " (pass " + std::string(pass) + ")";
        into.push_back(std::move(v));
    }
}

namespace {

// Every violation with its stack, then the verdict line; the exit status.
int report(const std::vector<Violation>& violations) {
    // Counts repeats, unlike the size of the list: a single entry with a count of 300 ends in "300
    // violations (1 distinct)".
    unsigned long calls = 0;
    for (const Violation& v : violations) {
        calls += v.count;
        std::printf("violation: %s, %lu time%s, first during %s\n", v.call.c_str(), v.count,
                    v.count == 1 ? "" : "s", v.during.c_str());
        for (std::size_t i = 0; i < v.stack.size(); ++i)
            std::printf("    #%zu %s\n", i, v.stack[i].c_str());
    }
    if (violations.empty()) {
        std::printf("velmora-rtcheck: 0 violations\n");
        return 0;
    }
    std::printf("velmora-rtcheck: %lu violation%s (%zu distinct)\n", calls, calls == 1 ? "" : "s",
                violations.size());
    return cli::kExitFailed;
}

// The texts are literals, so the pointers given to the watch stay valid after the pass. doublePath
// must match the Sample type runPass() is instantiated with.
struct Pass {
    const char* name;
    const char* process;  // the activity text of its process calls
    bool doublePath;
};

// Advances the caller's sampleIndex, through silent blocks too. Channels after the first get the
// inverted signal, so left and right differ; in silence that is negative zero, which still equals
// 0.
template <typename Sample>
void fillInput(vsthost::ChannelBuffers<Sample>& in, long block, long frames, long blocks,
               double rate, long& sampleIndex) {
    for (long i = 0; i < frames; ++i, ++sampleIndex) {
        const double v = inputSample(block, blocks, rate, sampleIndex);
        for (std::int32_t c = 0; c < in.channels(); ++c)
            in.channel(c)[i] = static_cast<Sample>(c == 0 ? v : -v);
    }
}

// The audio thread's whole life: everything between enter and leave is watched.
template <typename Sample>
void audioThread(vsthost::Plugin& plugin, const Pass& pass, const Options& o,
                 vsthost::ChannelBuffers<Sample>& in, vsthost::ChannelBuffers<Sample>& out) {
    // Read before the scope opens, as the count is needed in each block.
    const int params = plugin.effect()->numParams;
    long sampleIndex = 0;
    watchEnter();
    for (long b = 1; b <= o.blocks; ++b) {
        const long frames = framesOfBlock(b, o.blockSize);
        // The tool's own work runs inside the scope as well, so it gets its own label and a call
        // made there is not blamed on processing.
        watchActivity("the tool's input", b, -1);
        fillInput(in, b, frames, o.blocks, o.sampleRate, sampleIndex);
        watchActivity(pass.process, b, -1);
        if constexpr (sizeof(Sample) == sizeof(double)) {
            plugin.processDoubleReplacing(in.pointers(), out.pointers(),
                                          static_cast<std::int32_t>(frames));
        } else {
            plugin.processReplacing(in.pointers(), out.pointers(),
                                    static_cast<std::int32_t>(frames));
        }
        // Parameters follow the processing, so block 1 runs with the plug-in's initial values and
        // what is set in block b is first heard in block b + 1.
        for (int i = 0; i < params; ++i) {
            watchActivity("setParameter", b, i);
            plugin.setParameter(i, parameterValue(b, i));
            // Relabelled between the two calls so that a record tells setting from reading; the
            // value read does not matter.
            watchActivity("getParameter", b, i);
            (void)plugin.getParameter(i);
        }
    }
    watchActivity(nullptr, -1, -1);
    watchLeave();
}

vst2::VstTimeInfo playingTransport(double rate) {
    // Value-initialised, so the fields not set below are zero.
    vst2::VstTimeInfo t{};
    t.sampleRate = rate;
    t.tempo = 120.0;
    t.timeSigNumerator = 4;
    t.timeSigDenominator = 4;
    t.flags = vst2::kVstTransportPlaying;
    return t;
}

// One pass: a fresh instance set up by this (the host's main) thread, then processed on a new
// audio thread. False when the plug-in has no such path.
template <typename Sample>
bool runPass(const vsthost::Module& module, const Pass& pass, const Options& o) {
    // Declared before the plug-in so that it is destroyed after it: the instance may call its host
    // until it is gone.
    vsthost::Host host;
    host.setSampleRate(o.sampleRate);
    host.setBlockSize(static_cast<std::int32_t>(o.blockSize));
    host.setTransport(playingTransport(o.sampleRate));
    std::string error;
    auto plugin = vsthost::Plugin::create(module, host, &error);
    if (!plugin) throw std::runtime_error("no instance of " + module.path() + ": " + error);
    const vst2::AEffect* e = plugin->effect();
    const bool has =
        pass.doublePath ? (e->flags & vst2::effFlagsCanDoubleReplacing) && e->processDoubleReplacing
                        : (e->flags & vst2::effFlagsCanReplacing) && e->processReplacing;
    // Left before open(), so a missing path needs no suspend() or close().
    if (!has) return false;

    plugin->open();
    plugin->setSampleRate(static_cast<float>(o.sampleRate));
    plugin->setBlockSize(static_cast<std::int32_t>(o.blockSize));
    // Rate and block size are in place by now, and suspending first means resume() starts from a
    // suspended state.
    plugin->suspend();
    plugin->resume();

    // Allocated here, outside the watched scope, and for the largest length framesOfBlock() can
    // return.
    vsthost::ChannelBuffers<Sample> in(e->numInputs, static_cast<std::int32_t>(o.blockSize));
    vsthost::ChannelBuffers<Sample> out(e->numOutputs, static_cast<std::int32_t>(o.blockSize));
    in.fill(0);
    out.fill(0);
    // The host answers the process-level question as its audio thread would, for the pass.
    host.setProcessLevel(vsthost::kProcessLevelRealtime);
    // A new thread has none of the plug-in's per-thread state yet, so anything set up lazily on
    // first use falls inside the scope. Capturing by reference holds because the join follows at
    // once.
    std::thread audio([&] { audioThread(*plugin, pass, o, in, out); });
    audio.join();
    // Put back before suspend() and close(), which run on this thread and not on the audio thread.
    host.setProcessLevel(vsthost::kProcessLevelUser);

    plugin->suspend();
    plugin->close();
    return true;
}

}  // namespace

int run(const Options& o) {
    // These runners return their violations in the same form, so all three formats share one
    // report and exit status.
    if (vst3host::isVst3Path(o.module)) return report(runVst3(o));
    if (lv2host::isLv2Path(o.module)) return report(runLv2(o));

    vsthost::Module module;
    if (!module.load(o.module)) throw std::runtime_error(module.error());
    announce(o);

    static const Pass kPasses[] = {
        {"float", "processReplacing", false},
        {"double", "processDoubleReplacing", true},
    };
    std::vector<Violation> violations;
    for (const Pass& pass : kPasses) {
        // The flag is known at run time but the sample type at compile time, so both
        // instantiations are named here.
        const bool ran =
            pass.doublePath ? runPass<double>(module, pass, o) : runPass<float>(module, pass, o);
        if (ran)
            std::printf(
                "  pass %s: %ld blocks of up to %ld frames at %g Hz, every parameter set and read "
                "in each\n",
                pass.name, o.blocks, o.blockSize, o.sampleRate);
        else
            std::printf("  pass %s: skipped, the plug-in has no %s path\n", pass.name,
                        pass.process);
        // Written out now, so the line survives if the next pass ends the process.
        std::fflush(stdout);
        keepViolations(pass.name, violations);
    }
    // Reported after both passes, so violations in the float pass do not keep the double pass from
    // running.
    return report(violations);
}

}  // namespace rtcheck
