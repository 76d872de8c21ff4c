// Processing and variable blocks: noise through every rate and block size, both precisions, in
// place and not; rate changes; block sizes a host is not supposed to send but some do.
#include <string>
#include <vector>

#include "checks.h"

namespace velmora_validate {

namespace {

// Each matrix check pairs every rate with every size in kBlocks on a fresh instance: 5 x 5 = 25
// instances with kBlocksEach = 10 blocks each, so 250 calls.
const double kRates[] = {22050, 44100, 48000, 96000, 192000};
const std::int32_t kBlocks[] = {64, 128, 256, 512, 1024};
constexpr int kBlocksEach = 10;

template <typename Sample>
constexpr bool isDouble() {
    return sizeof(Sample) == sizeof(double);
}

template <typename Sample>
const char* precisionName() {
    return isDouble<Sample>() ? "double" : "float";
}

// Why this precision cannot be checked, if it cannot.
template <typename Sample>
std::string missingPrecision(Context& c) {
    // The order matters to matrix: a flag that is not set means the plug-in does not offer
    // doubles, which is a skip, while a set flag with a null function breaks its promise and
    // fails. Float has no flag to ask.
    if (isDouble<Sample>() && !c.facts.canDouble())
        return "no double precision: effFlagsCanDoubleReplacing is not set";
    if (!(isDouble<Sample>() ? c.facts.doubleReplacing : c.facts.replacing))
        return isDouble<Sample>() ? "the flag is set but processDoubleReplacing is null"
                                  : "processReplacing is null";
    return {};
}

// `count` blocks of noise (or silence) through the instance; what came out.
template <typename Sample>
Scan runBlocks(Context& c, Instance& instance, std::int32_t frames, int count, bool inPlace,
               const std::string& label, bool silent = false) {
    // One set of buffers serves all the blocks and is refilled before each, so no block's input
    // depends on what the one before left there.
    Audio<Sample> audio(c.facts.channels(), frames);
    Scan total;
    for (int i = 0; i < count; ++i) {
        if (silent)
            audio.silence();
        else
            audio.noise(c.random);
        // The index is added only when there are several blocks: the label "noise block" becomes
        // "noise block 0", "noise block 1" and so on, while a single block keeps its label as it
        // is.
        total.add(audio.run(instance.plugin(), c.facts.numOutputs, inPlace,
                            count == 1 ? label : label + " " + std::to_string(i)));
    }
    return total;
}

// Both choices are template arguments so that each instantiation is a plain function of Context
// and can stand in the table of processingChecks.
template <typename Sample, bool InPlace>
Outcome matrix(Context& c) {
    const std::string missing = missingPrecision<Sample>(c);
    if (!missing.empty())
        return isDouble<Sample>() && !c.facts.canDouble() ? skipped(missing) : failed(missing);
    Scan total;
    for (double rate : kRates)
        for (std::int32_t block : kBlocks) {
            // A new instance for each pair keeps the tail of one rate or size out of the next;
            // rateWalk covers changes on a living instance.
            auto instance = c.started(rate, block);
            instance->setPrecision(isDouble<Sample>());
            total.add(runBlocks<Sample>(c, *instance, block, kBlocksEach, InPlace,
                                        std::to_string(static_cast<long>(rate)) + " Hz, " +
                                            std::to_string(block) + "-frame block"));
        }
    if (!total.ok()) return failed(total.problem());
    return passed(std::to_string(std::size(kRates)) + " rates x " + std::to_string(std::size(kBlocks)) +
                  " block sizes, " + std::to_string(total.blocks) + " blocks of noise, " +
                  peakText(total.peak));
}

// Both precisions the plug-in has, each given to `body`; what they came to together.
template <typename Body>
Scan eachPrecision(Context& c, Body body) {
    // The argument matters only for its type, which body reads back with decltype. Float comes
    // first, and double follows only if it is usable. A flag set over a null function is left out
    // quietly here because the double matrix checks report it.
    Scan total = body(float{});
    if (missingPrecision<double>(c).empty()) total.add(body(double{}));
    return total;
}

std::string precisionsText(Context& c) {
    return missingPrecision<double>(c).empty() ? "float and double" : "float";
}

Outcome silenceDecay(Context& c) {
    constexpr int kNoiseBlocks = 20;
    // Two seconds of samples cut into default blocks, the fraction dropped: a rate of 48000 and a
    // block of 512 would give 96000 / 512 = 187 blocks.
    const int silentBlocks = static_cast<int>(2 * kDefaultRate / kDefaultBlock);
    const Scan total = eachPrecision(c, [&](auto sample) {
        using Sample = decltype(sample);
        // Created inside the body, so the double run does not start with what the float run left
        // behind.
        auto instance = c.started();
        instance->setPrecision(isDouble<Sample>());
        // The scan of the noise is dropped on purpose: these blocks only give the plug-in
        // something to decay from, and the silence that follows is what is judged.
        runBlocks<Sample>(c, *instance, kDefaultBlock, kNoiseBlocks, false, "noise block");
        return runBlocks<Sample>(c, *instance, kDefaultBlock, silentBlocks, false,
                                 std::string(precisionName<Sample>()) + " silent block", true);
    });
    if (!total.ok()) return failed("in the silence after noise: " + total.problem());
    return passed("2 s of silence after noise, " + precisionsText(c) + ", " + peakText(total.peak));
}

const double kRateWalk[] = {22050, 44100, 48000, 96000, 192000, 48000, 22050, 44100};

// The rate walks through kRateWalk, with a suspend and resume around each change or (as some
// hosts do) none, the rate moving between two blocks of a running instance.
Outcome rateWalk(Context& c, bool suspend) {
    auto instance = c.started();
    const std::string how = suspend ? " after a suspend," : " without a suspend,";
    Scan total;
    for (double rate : kRateWalk) {
        if (suspend) {
            instance->restart(rate, kDefaultBlock);
        } else {
            // The host gets the rate first, so a plug-in that asks its host while taking the new
            // rate hears the same number.
            instance->host().setSampleRate(rate);
            instance->plugin().setSampleRate(static_cast<float>(rate));
        }
        // The text in how ends with a comma because runBlocks appends the index, giving "the block
        // at 48000 Hz after a suspend, 3".
        total.add(runBlocks<float>(c, *instance, kDefaultBlock, kBlocksEach, false,
                                   "the block at " + std::to_string(static_cast<long>(rate)) +
                                       " Hz" + how));
    }
    if (!total.ok()) return failed(total.problem());
    return passed(std::to_string(std::size(kRateWalk)) + " rates, " +
                  (suspend ? "each after a suspend, " : "no suspend between, ") + peakText(total.peak));
}

Outcome rateChangeSuspended(Context& c) { return rateWalk(c, true); }
Outcome rateChangeLive(Context& c) { return rateWalk(c, false); }

// ---------------------------------------------------------------------------------------------
// Variable blocks

Outcome zeroFrames(Context& c) {
    auto instance = c.started();
    Scan total = eachPrecision(c, [&](auto sample) {
        using Sample = decltype(sample);
        instance->setPrecision(isDouble<Sample>());
        Scan s = runBlocks<Sample>(c, *instance, 0, 4, false, "a 0-frame call");
        s.add(runBlocks<Sample>(c, *instance, 0, 4, true, "an in-place 0-frame call"));
        return s;
    });
    // And the instance still works afterwards.
    instance->setPrecision(false);
    total.add(runBlocks<float>(c, *instance, 64, 1, false, "the block after the 0-frame calls"));
    if (!total.ok()) return failed(total.problem());
    return passed("0-frame calls, " + precisionsText(c) + ", in place and not, wrote nothing");
}

// The number of calls is per precision, so with doubles the instance gets twice that many; both
// precisions share the one instance.
Outcome fixedSmall(Context& c, std::int32_t frames, int calls) {
    auto instance = c.started();
    const Scan total = eachPrecision(c, [&](auto sample) {
        using Sample = decltype(sample);
        instance->setPrecision(isDouble<Sample>());
        return runBlocks<Sample>(c, *instance, frames, calls, false,
                                 std::string(precisionName<Sample>()) + " call");
    });
    if (!total.ok()) return failed(total.problem());
    return passed(std::to_string(calls) + " calls of " + std::to_string(frames) +
                  (frames == 1 ? " frame, " : " frames, ") +
                  precisionsText(c) + ", " + peakText(total.peak));
}

// Enough 1-frame calls for the input to come through a latency of a few hundred samples.
Outcome oneFrame(Context& c) { return fixedSmall(c, 1, 1024); }
// 31 is odd and one short of 32, so a loop working in steps of 4, 8 or 16 has a remainder in every
// call; 64 calls make 1984 frames.
Outcome thirtyOneFrames(Context& c) { return fixedSmall(c, 31, 64); }

Outcome randomSizes(Context& c) {
    constexpr int kSizes = 21;
    constexpr std::int32_t kMaxFrames = 8192;
    std::vector<std::int32_t> sizes;
    // below gives 0 to 8191, so sizes run from 1 to 8192, and 0 is left to zeroFrames. Drawing the
    // list up front gives both precisions the same sizes.
    for (int i = 0; i < kSizes; ++i) sizes.push_back(1 + static_cast<std::int32_t>(c.random.below(kMaxFrames)));
    auto instance = c.started();
    std::int32_t largest = 0;
    for (std::int32_t n : sizes) largest = std::max(largest, n);
    const Scan total = eachPrecision(c, [&](auto sample) {
        using Sample = decltype(sample);
        instance->setPrecision(isDouble<Sample>());
        Scan s;
        for (std::int32_t n : sizes)
            s.add(runBlocks<Sample>(c, *instance, n, 1, false,
                                    std::string(precisionName<Sample>()) + " block of " +
                                        std::to_string(n) + " frames"));
        return s;
    });
    std::string list;
    for (std::int32_t n : sizes) list += (list.empty() ? "" : " ") + std::to_string(n);
    // Told before the verdict so that a failing run also lists its sizes, though only with
    // --verbose.
    c.report.detail("sizes: " + list);
    if (!total.ok()) return failed(total.problem());
    return passed(std::to_string(kSizes) + " sizes up to " + std::to_string(largest) +
                  " frames (declared " + std::to_string(kDefaultBlock) + "), " + precisionsText(c) +
                  ", " + peakText(total.peak));
}

Outcome parameterChanges(Context& c) {
    if (c.facts.numParams <= 0) return skipped("no parameters");
    constexpr int kSubBlocks = 1000;
    constexpr std::int32_t kFrames = 32;
    auto instance = c.started();
    Audio<float> audio(c.facts.channels(), kFrames);
    Scan total;
    for (int i = 0; i < kSubBlocks; ++i) {
        // below takes a remainder by its argument, so the early return for no parameters has to
        // stay ahead of this.
        const auto index = static_cast<std::int32_t>(c.random.below(static_cast<std::uint32_t>(c.facts.numParams)));
        // Values stay within [0, 1] here; the parameter checks send the extreme ones.
        instance->plugin().setParameter(index, static_cast<float>(c.random.uniform()));
        audio.noise(c.random);
        total.add(audio.run(instance->plugin(), c.facts.numOutputs, false,
                            "sub-block " + std::to_string(i)));
    }
    if (!total.ok()) return failed(total.problem());
    return passed(std::to_string(kSubBlocks) + " sub-blocks of 32 frames, a parameter set before each, " +
                  peakText(total.peak));
}

}  // namespace

// The double entries are listed for every plug-in and end as skips where the flag is not set.
std::vector<Check> processingChecks() {
    return {{"float-separate", matrix<float, false>},
            {"float-in-place", matrix<float, true>},
            {"double-separate", matrix<double, false>},
            {"double-in-place", matrix<double, true>},
            {"silence-after-noise", silenceDecay},
            {"rate-change-suspended", rateChangeSuspended},
            {"rate-change-live", rateChangeLive}};
}

std::vector<Check> variableChecks() {
    return {{"zero-frames", zeroFrames},
            {"one-frame", oneFrame},
            {"31-frames", thirtyOneFrames},
            {"random-sizes", randomSizes},
            {"parameter-changes", parameterChanges}};
}

}  // namespace velmora_validate
