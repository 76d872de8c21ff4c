// velmora-rtcheck's VST3 run (see rtcheck.h): an instance set up and started by the host's main
// thread, then processed block by block by a new audio thread, as a host's is. The real-time
// scope holds the plug-in's calls alone: the tool's part of each block (the input, the parameter
// changes, the process data and context) is made before the scope opens, so whatever the watch
// sees came from the plug-in, or from the host objects it calls back (the queues it reads, the
// output changes it may write), which allocate nothing.
#include "rtcheck_vst3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vst3host.h"

namespace rtcheck {
namespace {

using vst3host::ParameterChanges;

struct Pass {
    const char* name;
    bool doublePath;
};

// The controller's parameters as a host automates them: those it may change, and the bypass.
struct Parameters {
    struct Automated {
        v3_param_id id;
        std::int32_t steps;  // 0: continuous
    };
    std::vector<Automated> automated;
    bool hasBypass = false;
    v3_param_id bypass = 0;
};

Parameters parametersOf(vst3host::Plugin& plugin) {
    Parameters p;
    // One queue each, and one left for the bypass.
    const std::size_t room = ParameterChanges::kMaxParameters - 1;
    for (const vst3host::ParameterInfo& info : plugin.parameters()) {
        if (info.flags & V3_PARAM_IS_BYPASS) {
            if (!p.hasBypass) p.bypass = info.id;
            p.hasBypass = true;
        } else if (!(info.flags & V3_PARAM_READ_ONLY) && p.automated.size() < room) {
            p.automated.push_back({info.id, info.stepCount});
        }
    }
    return p;
}

enum class Flush { None, WithBuffers, WithoutBuses };

// What one block holds besides its points.
struct BlockPlan {
    std::int32_t frames = 0;
    Flush flush = Flush::None;
    bool silentInput = false;        // both channels silent, and flagged so
    bool silentRight = false;        // the right channel alone
    bool context = true;             // a process context given
    bool playing = true;
    bool restartProcessing = false;  // setProcessing(false) and (true) on the audio thread first
};

BlockPlan planOf(long b, long blocks, long blockSize) {
    BlockPlan p;
    // Hosts send the parameter changes of an idle stretch in blocks of no frames, some with
    // their buffers, some with no buses at all.
    p.flush = b % 20 == 0 ? Flush::WithoutBuses : b % 10 == 5 ? Flush::WithBuffers : Flush::None;
    p.frames = p.flush == Flush::None ? static_cast<std::int32_t>(framesOfBlock(b, blockSize)) : 0;
    p.silentInput = silentBlock(b, blocks);
    p.silentRight = !p.silentInput && b % 7 == 0;
    p.context = b % 9 != 4;
    p.playing = !(b > blocks * 2 / 3 && b <= blocks * 3 / 4);
    // Processing may be switched on the audio thread, so the plug-in must do no more there.
    p.restartProcessing = b == blocks * 3 / 4 + 1;
    return p;
}

const char* activityOf(Flush flush) {
    switch (flush) {
        case Flush::WithBuffers: return "process of 0 frames";
        case Flush::WithoutBuses: return "process of 0 frames without buses";
        default: return "process";
    }
}

double normalisedValue(long block, std::size_t index, std::int32_t steps) {
    const double v = parameterValue(block, static_cast<int>(index));
    return steps > 0 ? std::round(v * steps) / steps : v;
}

// The block's points. Every other parameter in turn gets its start, a third and two thirds in,
// the values stepping through the range. The bypass goes on halfway into block 11 of every 40
// and off a third into block 31, and block 37 turns it on at its start and off at its end, so
// the fade turns back before it is through. Returns how often the bypass went on.
int addPoints(ParameterChanges& changes, const Parameters& params, long b, std::int32_t frames) {
    for (std::size_t i = 0; i < params.automated.size(); ++i) {
        if ((b + static_cast<long>(i)) % 2 != 0) continue;
        const Parameters::Automated& p = params.automated[i];
        changes.add(p.id, 0, normalisedValue(b, i, p.steps));
        if (frames >= 3) {
            changes.add(p.id, frames / 3, normalisedValue(b + 8, i, p.steps));
            changes.add(p.id, 2 * frames / 3, normalisedValue(b + 16, i, p.steps));
        }
    }
    if (!params.hasBypass) return 0;
    switch ((b - 1) % 40) {
        case 10:
            changes.add(params.bypass, frames / 2, 1.0);
            return 1;
        case 30:
            changes.add(params.bypass, frames / 3, 0.0);
            return 0;
        case 36:
            changes.add(params.bypass, 0, 1.0);
            changes.add(params.bypass, std::max(frames - 1, 0), 0.0);
            return 1;
        default:
            return 0;
    }
}

// What a pass did, for its report line.
struct Counts {
    long flushes = 0, busless = 0, bypassOn = 0, silentIn = 0, silentOut = 0, restarts = 0;
    long refused = 0, firstRefused = 0;  // blocks process answered with other than ok
    v3_result firstResult = vst3host::kOk;
};

// Everything the audio thread uses, made by the main thread.
template <typename Sample>
struct Workspace {
    std::vector<Sample> in[2], out[2];
    Sample* inPointers[2];
    Sample* outPointers[2];
    ParameterChanges changes, outChanges;
    vst3host::EventList events;
    v3_process_context context{};

    explicit Workspace(long frames) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(static_cast<std::size_t>(frames), Sample(0));
            out[c].assign(static_cast<std::size_t>(frames), Sample(0));
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
    }
};

template <typename Sample>
void audioThread(vst3host::Plugin& plugin, const Parameters& params, const Options& o,
                 Workspace<Sample>& w, Counts& counts) {
    constexpr bool kDouble = sizeof(Sample) == sizeof(double);
    long sampleIndex = 0;
    std::int64_t position = 0, continuous = 0;
    for (long b = 1; b <= o.blocks; ++b) {
        // The host's part of the block, outside the scope.
        const BlockPlan plan = planOf(b, o.blocks, o.blockSize);
        for (std::int32_t i = 0; i < plan.frames; ++i, ++sampleIndex) {
            const double v = inputSample(b, o.blocks, o.sampleRate, sampleIndex);
            w.in[0][static_cast<std::size_t>(i)] = static_cast<Sample>(v);
            w.in[1][static_cast<std::size_t>(i)] = static_cast<Sample>(plan.silentRight ? 0.0 : -v);
        }
        w.changes.clear();
        w.outChanges.clear();
        counts.bypassOn += addPoints(w.changes, params, b, plan.frames);

        v3_audio_bus_buffers inBus{}, outBus{};
        inBus.num_channels = outBus.num_channels = 2;
        inBus.channel_silence_bitset = plan.silentInput ? 3 : plan.silentRight ? 2 : 0;
        if constexpr (kDouble) {
            inBus.channel_buffers_64 = w.inPointers;
            outBus.channel_buffers_64 = w.outPointers;
        } else {
            inBus.channel_buffers_32 = w.inPointers;
            outBus.channel_buffers_32 = w.outPointers;
        }
        v3_process_context& ctx = w.context;
        ctx = v3_process_context{};
        ctx.state = V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_CONT_TIME_VALID |
                    V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_TIME_SIG_VALID |
                    V3_PROCESS_CTX_BAR_POSITION_VALID | V3_PROCESS_CTX_CYCLE_VALID |
                    V3_PROCESS_CTX_CYCLE_ACTIVE | (plan.playing ? V3_PROCESS_CTX_PLAYING : 0);
        ctx.sample_rate = o.sampleRate;
        ctx.project_time_in_samples = position;
        ctx.continuous_time_in_samples = continuous;
        ctx.bpm = 120.0;
        ctx.project_time_quarters = static_cast<double>(position) / o.sampleRate * ctx.bpm / 60.0;
        ctx.bar_position_quarters = std::floor(ctx.project_time_quarters / 4.0) * 4.0;
        ctx.cycle_start_quarters = 0.0;
        ctx.cycle_end_quarters = 64.0;
        ctx.time_sig_numerator = 4;
        ctx.time_sig_denom = 4;

        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = kDouble ? V3_SAMPLE_64 : V3_SAMPLE_32;
        data.nframes = plan.frames;
        if (plan.flush != Flush::WithoutBuses) {
            data.num_input_buses = data.num_output_buses = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
        }
        data.input_params = w.changes.get();
        data.output_params = w.outChanges.get();
        data.input_events = w.events.get();
        data.ctx = plan.context ? &ctx : nullptr;

        if (plan.restartProcessing) {
            watchActivity("setProcessing", b, -1);
            watchEnter();
            plugin.setProcessing(false);
            plugin.setProcessing(true);
            watchLeave();
            ++counts.restarts;
        }
        watchActivity(activityOf(plan.flush), b, -1);
        watchEnter();
        const v3_result r = plugin.processRaw(data);
        watchLeave();

        if (r != vst3host::kOk && counts.refused++ == 0) {
            counts.firstRefused = b;
            counts.firstResult = r;
        }
        if (plan.flush != Flush::None) ++counts.flushes;
        if (plan.flush == Flush::WithoutBuses) ++counts.busless;
        if (plan.silentInput) ++counts.silentIn;
        if (plan.flush == Flush::None && (outBus.channel_silence_bitset & 3) == 3) ++counts.silentOut;
        if (plan.playing) position += plan.frames;
        continuous += plan.frames;
    }
    watchActivity(nullptr, -1, -1);
}

// One pass: a fresh instance started by this (the host's main) thread, processed on a new audio
// thread, stopped here again. False when the plug-in has no such path.
template <typename Sample>
bool runPass(const vst3host::Module& module, const Pass& pass, const Options& o) {
    vst3host::Host host;
    std::string error;
    auto plugin = vst3host::Plugin::create(module, host, &error);
    if (!plugin) throw std::runtime_error("no instance of " + module.path() + ": " + error);
    if (!plugin->canProcess(pass.doublePath ? V3_SAMPLE_64 : V3_SAMPLE_32)) return false;

    const Parameters params = parametersOf(*plugin);
    const v3_result started = plugin->start(o.sampleRate, static_cast<std::int32_t>(o.blockSize),
                                            pass.doublePath, V3_REALTIME);
    if (started != vst3host::kOk)
        throw std::runtime_error("the plug-in did not start for the " + std::string(pass.name) +
                                 " pass (" + std::to_string(started) + ")");

    auto workspace = std::make_unique<Workspace<Sample>>(o.blockSize);
    Counts counts;
    std::thread audio([&] { audioThread(*plugin, params, o, *workspace, counts); });
    audio.join();
    plugin->stop();

    std::printf(
        "  pass %s: %ld blocks of up to %ld frames at %g Hz, %ld of 0 frames (%ld without buses); "
        "points in %zu parameters, the bypass switched on %ld time%s%s; %ld blocks of silent "
        "input flagged, %ld of output flagged silent by the plug-in; processing stopped and "
        "started again %ld time%s\n",
        pass.name, o.blocks, o.blockSize, o.sampleRate, counts.flushes, counts.busless,
        params.automated.size(), counts.bypassOn, counts.bypassOn == 1 ? "" : "s",
        params.hasBypass ? "" : " (it has none)", counts.silentIn, counts.silentOut,
        counts.restarts, counts.restarts == 1 ? "" : "s");
    if (counts.refused)
        throw std::runtime_error("process refused " + std::to_string(counts.refused) +
                                 " block(s) of the " + pass.name + " pass, the first block " +
                                 std::to_string(counts.firstRefused) + " (" +
                                 std::to_string(counts.firstResult) + ")");
    return true;
}

}  // namespace

std::vector<Violation> runVst3(const Options& o) {
    vst3host::Module module;
    if (!module.load(o.module)) throw std::runtime_error(module.error());
    announce(o);

    static const Pass kPasses[] = {{"float", false}, {"double", true}};
    std::vector<Violation> violations;
    for (const Pass& pass : kPasses) {
        const bool ran = pass.doublePath ? runPass<double>(module, pass, o)
                                         : runPass<float>(module, pass, o);
        if (!ran)
            std::printf("  pass %s: skipped, the plug-in cannot process %d-bit samples\n",
                        pass.name, pass.doublePath ? 64 : 32);
        std::fflush(stdout);
        keepViolations(pass.name, violations);
    }
    return violations;
}

}  // namespace rtcheck
