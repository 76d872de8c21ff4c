/*
 * Loads a plug-in module, drives its float and its double path in turn under the watch, and prints
 * what the watch caught. run() walks the passes; for each one runPass() builds and sets up an
 * instance on the calling thread, then gives it to audioThread() on a new thread and joins that
 * before tearing the instance down. Only audioThread() runs inside the watched scope, so loading,
 * buffer allocation and printing stay outside it. The results are collected after the join, when
 * the audio thread can add no more.
 */
#include "rtcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cli/cli.h"
#include "vsthost.h"
#include "watch.h"

namespace rtcheck {

using cli::UsageError;

// Options that are not given keep the defaults in Options. Mistakes in the arguments are thrown as
// UsageError.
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
    // Help returns before the module checks, so "-h" alone is not an error for want of a module.
    if (o.help) return o;
    if (parsed.files.empty()) throw UsageError("no module given");
    if (parsed.files.size() > 1)
        throw UsageError("unexpected argument " + cli::inQuotes(parsed.files[1]) +
                         ": one module at a time");
    if (parsed.files[0].empty()) throw UsageError("the module path is empty");
    o.module = parsed.files[0];
    return o;
}

std::string usageText() {
    return R"(usage: velmora-rtcheck MODULE [options]

Loads a VST 2.4 module and drives it as a host's audio thread does, watching every call the
process makes there. For each of the float and the double path, a fresh instance is opened,
given rate and block size, and resumed; then a new audio thread enters a real-time scope and,
from the first block on, calls process and sets and reads every parameter in every block.
Allocation, freeing, locks and waits, sleeps, file and stream calls, memory mappings and raw
system calls in that scope are violations, each reported with its stack.

  --blocks N     blocks per pass, 1 to 100000 (default 300)
  --rate HZ      sample rate, 8000 to 384000 (default 48000)
  --block N      the most frames per call, 1 to 8192 (default 512); some calls get fewer
  -h, --help     this text

The watch is RealtimeSanitizer where the tool was linked with it (it stops at the first
violation, with its own report), else hooks of the tool's own on the C library's functions
(they report every distinct call). The first output line names it.
Exit status: 0 no violation, 1 violations or the module failed, 2 the command line is wrong.
)";
}

// With a block size of 512, blocks 1 to 6 get 512, 512, 1, 511, 259 and 64 frames, and block 7
// starts over at 512.
long framesOfBlock(long block, long blockSize) {
    long frames = blockSize;
    switch ((block - 1) % 6) {
        case 2: frames = 1; break;
        case 3: frames = blockSize - 1; break;
        case 4: frames = blockSize / 2 + 3; break;
        case 5: frames = 64; break;
        default: break;  // the first two of every six get the full block
    }
    // Small block sizes need both limits: size 1 would give 0 frames in block 4 and 64 in block 6,
    // and both become 1. The upper limit also keeps every call within the buffers, which hold
    // blockSize frames. The clamp itself needs blockSize to be at least 1, which parseOptions
    // ensures.
    return std::clamp(frames, 1L, blockSize);
}

float parameterValue(long block, int index) {
    return static_cast<float>(((block - 1) / 8 + index) % 5) / 4.0f;
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

// doublePath must agree with the sample type runPass is instantiated with; run() picks the
// instantiation from it.
struct Pass {
    const char* name;
    const char* process;  // the activity text of its process calls
    bool doublePath;
};

// A tone, then a silence long enough for the gate to close, then a quieter tone.
template <typename Sample>
void fillInput(vsthost::ChannelBuffers<Sample>& in, long block, long frames, long blocks,
               double rate, long& sampleIndex) {
    // With 300 blocks, 1 to 100 are loud, 101 to 150 silent and 151 to 300 quiet. Very short runs
    // lose sections: a single block gets only the quiet tone.
    const bool silent = block > blocks / 3 && block <= blocks / 2;
    const double level = block > blocks / 2 ? 0.05 : 0.5;
    // sampleIndex belongs to the caller and runs on through the silence too, so the tone's phase
    // does not depend on how the blocks are cut.
    for (long i = 0; i < frames; ++i, ++sampleIndex) {
        const double t = static_cast<double>(sampleIndex) / rate;
        // The slow sine moves the tone's amplitude between 0.6 and 1.0 of the level, three times a
        // second.
        const double v = silent ? 0.0
                                : level * std::sin(kTwoPi * 220.0 * t) *
                                      (0.8 + 0.2 * std::sin(kTwoPi * 3.0 * t));
        for (std::int32_t c = 0; c < in.channels(); ++c)
            in.channel(c)[i] = static_cast<Sample>(c == 0 ? v : -v);
    }
}

// The audio thread's whole life: everything between enter and leave is watched.
template <typename Sample>
void audioThread(vsthost::Plugin& plugin, const Pass& pass, const Options& o,
                 vsthost::ChannelBuffers<Sample>& in, vsthost::ChannelBuffers<Sample>& out) {
    const int params = plugin.effect()->numParams;
    long sampleIndex = 0;
    // The scope belongs to the calling thread, so it has to be entered here and not by the thread
    // that starts this one.
    watchEnter();
    for (long b = 1; b <= o.blocks; ++b) {
        const long frames = framesOfBlock(b, o.blockSize);
        // Filling the input is watched as well; its own label keeps anything caught there from
        // being put down to the plug-in's process call.
        watchActivity("the tool's input", b, -1);
        fillInput(in, b, frames, o.blocks, o.sampleRate, sampleIndex);
        watchActivity(pass.process, b, -1);
        // The choice must be made at compile time: the two calls take different pointer types, so
        // a plain if would not compile for either sample type.
        if constexpr (sizeof(Sample) == sizeof(double)) {
            plugin.processDoubleReplacing(in.pointers(), out.pointers(),
                                          static_cast<std::int32_t>(frames));
        } else {
            plugin.processReplacing(in.pointers(), out.pointers(),
                                    static_cast<std::int32_t>(frames));
        }
        // Parameters change after the process call, so block 1 runs with the state left by the
        // resume, and values set in block b first reach processing in block b + 1.
        for (int i = 0; i < params; ++i) {
            watchActivity("setParameter", b, i);
            plugin.setParameter(i, parameterValue(b, i));
            watchActivity("getParameter", b, i);
            (void)plugin.getParameter(i);
        }
    }
    watchActivity(nullptr, -1, -1);
    watchLeave();
}

vst2::VstTimeInfo playingTransport(double rate) {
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
    vsthost::Host host;
    // The host is filled in before create(), since a VST 2.4 plug-in may already query it from its
    // entry point.
    host.setSampleRate(o.sampleRate);
    host.setBlockSize(static_cast<std::int32_t>(o.blockSize));
    host.setTransport(playingTransport(o.sampleRate));
    std::string error;
    auto plugin = vsthost::Plugin::create(module, host, &error);
    if (!plugin) throw std::runtime_error("no instance of " + module.path() + ": " + error);
    const vst2::AEffect* e = plugin->effect();
    // Both the flag and the function pointer are required, as a flag with a null pointer would
    // crash at the first call.
    const bool has =
        pass.doublePath ? (e->flags & vst2::effFlagsCanDoubleReplacing) && e->processDoubleReplacing
                        : (e->flags & vst2::effFlagsCanReplacing) && e->processReplacing;
    if (!has) return false;

    plugin->open();
    plugin->setSampleRate(static_cast<float>(o.sampleRate));
    plugin->setBlockSize(static_cast<std::int32_t>(o.blockSize));
    // Resume comes last, so the first watched block directly follows it, with rate and block size
    // already set.
    plugin->suspend();
    plugin->resume();

    vsthost::ChannelBuffers<Sample> in(e->numInputs, static_cast<std::int32_t>(o.blockSize));
    vsthost::ChannelBuffers<Sample> out(e->numOutputs, static_cast<std::int32_t>(o.blockSize));
    in.fill(0);
    out.fill(0);
    // The host answers the process-level question as its audio thread would, for the pass.
    host.setProcessLevel(vsthost::kProcessLevelRealtime);
    // The lambda holds references to locals of this function; the join keeps them alive for as
    // long as the thread runs. A new thread for each pass also makes first uses of per-thread
    // storage happen again.
    std::thread audio([&] { audioThread(*plugin, pass, o, in, out); });
    audio.join();
    host.setProcessLevel(vsthost::kProcessLevelUser);

    plugin->suspend();
    plugin->close();
    return true;
}

}  // namespace

int run(const Options& o) {
    vsthost::Module module;
    if (!module.load(o.module)) throw std::runtime_error(module.error());

    std::printf("velmora-rtcheck: %s\n", o.module.c_str());
    std::printf("  watch: %s\n", watchName());
    // Flushed before any pass, because a watch that stops the process at the first violation could
    // otherwise lose these lines.
    std::fflush(stdout);
    watchPrepare();

    static const Pass kPasses[] = {
        {"float", "processReplacing", false},
        {"double", "processDoubleReplacing", true},
    };
    std::vector<Violation> violations;
    for (const Pass& pass : kPasses) {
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
        std::fflush(stdout);
        // Collecting after each pass is what lets an entry be tagged with its pass, as in
        // "processReplacing, block 1 (pass float)".
        for (Violation& v : watchCollect()) {
            v.during += " (pass " + std::string(pass.name) + ")";
            violations.push_back(std::move(v));
        }
    }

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
    // Two entries seen 25 times each print as "50 violations (2 distinct)".
    std::printf("velmora-rtcheck: %lu violation%s (%zu distinct)\n", calls, calls == 1 ? "" : "s",
                violations.size());
    return cli::kExitFailed;
}

}  // namespace rtcheck
