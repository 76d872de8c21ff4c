/*
 * Puts one plug-in instance into a running state and pulls a stereo source through it into an
 * output file. The PluginSession constructor chooses the format from the module's path, and the
 * instance pointer it leaves set is what process() later tests to pick the matching call. render()
 * chooses float or double once, and renderIn() then repeats read, split, process, join and write
 * until the source runs dry. VST 2.4 and LV2 instances have their parameters before the first
 * block, while a VST3 instance receives them with it. Problems found here are thrown as Failure.
 */
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"
#include "output.h"
#include "progress.h"
#include "sources.h"

namespace velmora_render {

namespace {

namespace fs = std::filesystem;

// Sample must agree with the precision the session was opened in, because a VST3 instance was
// started for one sample size. render() ensures this by choosing Sample from the same option.
template <typename Sample>
void process(PluginSession& session, vsthost::ChannelBuffers<Sample>& in,
             vsthost::ChannelBuffers<Sample>& out, std::int32_t frames, bool first) {
    if (session.isVst3()) {
        vst3host::Plugin::Block block;
        block.frames = frames;
        // Null from the second block on: the parameter points are sent once and hold from there.
        block.changes = first ? &session.firstChanges() : nullptr;
        if (session.vst3().process(in.pointers(), out.pointers(), block) != vst3host::kOk)
            throw Failure("the VST3 module refused a block of " + std::to_string(frames) + " frames");
        return;
    }
    // Compiled for float alone, since run() has no double form. A double session cannot be LV2
    // here, as openLv2() refuses --double.
    if constexpr (sizeof(Sample) == sizeof(float)) {
        if (session.isLv2()) {
            session.lv2().run(in.pointers(), out.pointers(), static_cast<std::uint32_t>(frames));
            return;
        }
    }
    if constexpr (sizeof(Sample) == sizeof(float))
        session.plugin().processReplacing(in.pointers(), out.pointers(), frames);
    else
        session.plugin().processDoubleReplacing(in.pointers(), out.pointers(), frames);
}

template <typename Sample>
void deinterleave(const std::vector<double>& from, vsthost::ChannelBuffers<Sample>& to,
                  std::int64_t frames) {
    for (std::int64_t i = 0; i < frames; ++i) {
        // Frame i sits at 2i and 2i + 1, so frame 3 is read from indices 6 and 7.
        to.channel(0)[i] = static_cast<Sample>(from[static_cast<std::size_t>(2 * i)]);
        to.channel(1)[i] = static_cast<Sample>(from[static_cast<std::size_t>(2 * i + 1)]);
    }
}

// Interleaves into `to` and returns the block's peak.
template <typename Sample>
double interleave(const vsthost::ChannelBuffers<Sample>& from, std::vector<double>& to,
                  std::int64_t frames) {
    double peak = 0;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double s = from.channel(c)[i];
            to[static_cast<std::size_t>(2 * i + c)] = s;
            // A NaN compares false inside std::max, so it leaves the peak as it was, though it is
            // still stored in `to`.
            peak = std::max(peak, std::fabs(s));
        }
    return peak;
}

// One interleaved buffer serves both directions: the source fills it, and interleave() overwrites
// it with the result once the input has been split into `in`. The buffers are sized for a full
// block, so the loop itself allocates nothing.
template <typename Sample>
RenderResult renderIn(PluginSession& session, StereoSource& source, OutputFile& output,
                      std::int32_t block, Progress& progress) {
    vsthost::ChannelBuffers<Sample> in(2, block), out(2, block);
    std::vector<double> frames(2 * static_cast<std::size_t>(block));
    RenderResult result;
    for (;;) {
        const std::int64_t n = source.read(frames.data(), block);
        if (n <= 0) break;
        // Just the n frames read are converted, processed and written. With 1000 frames and a
        // block of 512 the rounds are 512 and 488, and what the last round leaves behind in the
        // buffers is not used.
        deinterleave(frames, in, n);
        // The frame total is still 0 here in the first round alone, so it must be raised after
        // this call for the VST3 parameters to go out once.
        process(session, in, out, static_cast<std::int32_t>(n), result.frames == 0);
        result.peak = std::max(result.peak, interleave(out, frames, n));
        output.write(frames.data(), n);
        result.frames += n;
        progress.update(result.frames);
    }
    return result;
}

// The options' parameters as the plug-in's normalised values, in its parameters' order.
std::array<float, kParamCount> normalisedSettings(const Options& o) {
    // The order has to follow the Parameter enum, because callers use the position as the
    // parameter index. Depth and noise are divided by their maximum, so the maximum itself becomes
    // 1.0.
    return {o.rpm == 45 ? 1.0f : 0.0f, o.link ? 1.0f : 0.0f, static_cast<float>(o.depth / kMaxDepth),
            static_cast<float>(o.noise / kMaxNoise), o.gate ? 1.0f : 0.0f};
}

}  // namespace

PluginSession::PluginSession(const std::string& modulePath, const Options& options,
                             int sampleRate)
    : path_(modulePath) {
    std::error_code ec;
    // The error_code overload reports a path that cannot be examined as absent instead of throwing
    // a filesystem_error.
    if (!fs::exists(modulePath, ec)) throw Failure("module '" + modulePath + "' not found");
    // The plug-in takes its noise's start from VELMORA_SEED when it creates an instance, and
    // from the process otherwise: fixed here, a render repeats.
    setenv("VELMORA_SEED", std::to_string(options.seed).c_str(), 1);
    if (vst3host::isVst3Path(modulePath)) {
        openVst3(options, sampleRate);
        return;
    }
    if (lv2host::isLv2Path(modulePath)) {
        openLv2(options, sampleRate);
        return;
    }
    if (!module_.load(modulePath)) throw Failure(module_.error());

    // The host is filled in before create(), as a VST 2.4 plug-in may already ask for these values
    // while it is being created.
    host_.setSampleRate(sampleRate);
    host_.setBlockSize(options.block);
    // Nothing waits for this render in real time.
    host_.setProcessLevel(vsthost::kProcessLevelOffline);
    std::string why;
    plugin_ = vsthost::Plugin::create(module_, host_, &why);
    if (!plugin_) throw Failure("module '" + modulePath + "': " + why);
    // Checked before open(): when a constructor throws, the destructor does not run, so a refused
    // instance must not yet need suspend() and close().
    checkCapabilities(options);

    plugin_->setSampleRate(static_cast<float>(sampleRate));
    plugin_->setBlockSize(options.block);
    plugin_->open();
    plugin_->resume();
    applyParameters(options);
}

void PluginSession::openVst3(const Options& options, int sampleRate) {
    if (!module3_.load(path_)) throw Failure(module3_.error());
    std::string why;
    vst3_ = vst3host::Plugin::create(module3_, host3_, &why);
    if (!vst3_) throw Failure("module '" + path_ + "': " + why);
    const auto params = vst3_->parameters();
    // More parameters than expected are accepted; the first kParamCount in the list are the ones
    // used.
    if (params.size() < kParamCount)
        throw Failure("module '" + path_ + "' has " + std::to_string(params.size()) + " parameters, not " +
                      std::to_string(kParamCount) + "; is it the Velmora plug-in?");
    if (options.doublePrecision && !vst3_->canProcess(V3_SAMPLE_64))
        throw Failure("module '" + path_ + "' cannot process in double precision (--double)");
    // Nothing waits for this render in real time.
    const v3_result r = vst3_->start(sampleRate, options.block, options.doublePrecision, V3_OFFLINE);
    if (r != vst3host::kOk) throw Failure("module '" + path_ + "' refused to start processing (" + std::to_string(r) + ")");
    // The very floats the VST 2.4 path sends, so both formats render alike.
    const auto values = normalisedSettings(options);
    // Parameters are matched by position but addressed by id. Offset 0 puts each point on the
    // block's first frame, and nothing reaches the plug-in until process() passes the list on.
    for (std::int32_t i = 0; i < kParamCount; ++i)
        firstChanges_.add(params[static_cast<std::size_t>(i)].id, 0, static_cast<double>(values[static_cast<std::size_t>(i)]));
}

void PluginSession::openLv2(const Options& options, int sampleRate) {
    if (options.doublePrecision) throw Failure("an LV2 plug-in processes single precision only (no --double)");
    std::string why;
    lv2_ = lv2host::Plugin::load(path_, sampleRate, options.block, &why);
    if (!lv2_) throw Failure("bundle '" + path_ + "': " + why);
    int audioIn = 0, audioOut = 0;
    for (const lv2host::PortInfo& p : lv2_->ports())
        if (p.audio) ++(p.input ? audioIn : audioOut);
    // Exactly two each way, stricter than checkCapabilities(), which lets a VST 2.4 module have
    // more.
    if (audioIn != 2 || audioOut != 2)
        throw Failure("bundle '" + path_ + "' has " + std::to_string(audioIn) + " audio inputs and " +
                      std::to_string(audioOut) + " outputs, not 2 and 2; is it the Velmora plug-in?");
    // The plain values a user would set on the ports.
    const std::pair<const char*, float> values[] = {
        {"speed", options.rpm == 45 ? 1.0f : 0.0f}, {"link", options.link ? 1.0f : 0.0f},
        {"depth", static_cast<float>(options.depth)}, {"noise", static_cast<float>(options.noise)},
        {"gate", options.gate ? 1.0f : 0.0f}};
    for (const auto& [symbol, value] : values) {
        // Looked up by symbol, so the bundle may number its ports in any order.
        const int index = lv2_->portIndex(symbol);
        if (index < 0) throw Failure("bundle '" + path_ + "' has no port '" + symbol + "'; is it the Velmora plug-in?");
        lv2_->setControl(static_cast<std::uint32_t>(index), value);
    }
    // Activation comes last, so a missing port throws while there is nothing to deactivate.
    lv2_->activate();
}

// Runs just for a fully constructed session, so the instance found here was started, activated or
// resumed. The VST 2.4 calls undo resume() and open() in reverse.
PluginSession::~PluginSession() {
    if (lv2_) lv2_->deactivate();
    if (vst3_) vst3_->stop();
    if (!plugin_) return;
    plugin_->suspend();
    plugin_->close();
}

void PluginSession::checkCapabilities(const Options& options) const {
    const vst2::AEffect& e = *plugin_->effect();
    // Does not return, so the checks below may rely on the ones above having passed.
    auto refuse = [this](const std::string& why) {
        throw Failure("module '" + path_ + "' " + why + "; is it the Velmora plug-in?");
    };
    if (e.numInputs < 2 || e.numOutputs < 2)
        refuse("has " + std::to_string(e.numInputs) + " inputs and " +
               std::to_string(e.numOutputs) + " outputs, not 2 and 2");
    if (e.numParams < kParamCount)
        refuse("has " + std::to_string(e.numParams) + " parameters, not " +
               std::to_string(kParamCount));
    // Both the flag and the function pointer are required, since the render calls through that
    // pointer.
    if (!(e.flags & vst2::effFlagsCanReplacing) || !e.processReplacing)
        refuse("cannot process replacing");
    if (options.doublePrecision &&
        (!(e.flags & vst2::effFlagsCanDoubleReplacing) || !e.processDoubleReplacing))
        throw Failure("module '" + path_ + "' cannot process in double precision (--double)");
}

void PluginSession::applyParameters(const Options& o) {
    const auto values = normalisedSettings(o);
    for (std::int32_t i = 0; i < kParamCount; ++i) plugin_->setParameter(i, values[static_cast<std::size_t>(i)]);
}

RenderResult render(PluginSession& session, StereoSource& source, OutputFile& output,
                    const Options& options, Progress& progress) {
    if (options.doublePrecision)
        return renderIn<double>(session, source, output, options.block, progress);
    return renderIn<float>(session, source, output, options.block, progress);
}

}  // namespace velmora_render
