// Parameters: every parameter set to values in and far outside [0, 1], NaN and infinities
// included; what is read back, the texts the host shows, and the audio afterwards.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "checks.h"

namespace velmora_validate {

namespace {

// Together with the seven special rounds before them, these make 23 settings of all parameters for
// each sweep.
constexpr int kRandomRounds = 16;
constexpr std::size_t kTextSize = vst2::kVstMaxParamStrLen;

std::vector<float> specialValues() {
    return {0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            -5.0f, 5.0f};
}

// One setting of every parameter: the value each was given, and a name for the round.
struct Round {
    std::string name;
    std::vector<float> values;
};

// First every parameter at each special value, then rounds in which each parameter gets a
// random value or, one time in two, a random special one.
std::vector<Round> rounds(Context& c) {
    // A negative count would become a huge size once converted to size_t, so it is raised to 0
    // first.
    const std::size_t n = static_cast<std::size_t>(std::max(c.facts.numParams, 0));
    std::vector<Round> out;
    for (float v : specialValues()) out.push_back({"all at " + valueText(v), std::vector<float>(n, v)});
    const std::vector<float> special = specialValues();
    for (int r = 0; r < kRandomRounds; ++r) {
        Round round{"random round " + std::to_string(r), {}};
        // Each parameter takes two draws whichever branch it falls in, one for the coin and one
        // for the value, so 10 parameters use 320 draws over the 16 rounds.
        for (std::size_t i = 0; i < n; ++i)
            round.values.push_back(c.random.below(2)
                                       ? special[c.random.below(static_cast<std::uint32_t>(special.size()))]
                                       : static_cast<float>(c.random.uniform()));
        out.push_back(round);
    }
    return out;
}

// Sets each round on a started instance and hands it to `look`, which may add problems.
Outcome sweep(Context& c, const std::string& figures,
              const std::function<void(Instance&, const Round&, Problems&)>& look) {
    if (c.facts.numParams <= 0) return skipped("no parameters");
    // One instance lives through every round, so what an extreme setting leaves behind is still
    // there when later rounds are judged.
    auto instance = c.started();
    Problems problems;
    // All values are drawn before the first call of look, so the noise that audio draws in its
    // callback cannot shift the settings of later rounds.
    const std::vector<Round> all = rounds(c);
    for (const Round& round : all) {
        for (std::size_t i = 0; i < round.values.size(); ++i)
            instance->plugin().setParameter(static_cast<std::int32_t>(i), round.values[i]);
        look(*instance, round, problems);
    }
    return problems.verdict(std::to_string(c.facts.numParams) + " parameters, " +
                            std::to_string(all.size()) + " settings of all" +
                            (figures.empty() ? "" : ", " + figures));
}

// An empty string means the text is fine. The overrun is tested first because a text that ran past
// the buffer may lack its zero as well, and the overrun is the worse of the two.
std::string textProblem(const vsthost::TextAnswer& a, std::size_t size) {
    if (a.overrun) return "wrote past the " + std::to_string(size) + "-byte buffer";
    if (!a.terminated) return "no terminating zero within " + std::to_string(size) + " bytes";
    return {};
}

Outcome readBack(Context& c) {
    // Hosts store and automate what they read back; it must be a normalised value whatever
    // they sent.
    return sweep(c, "every value read back within [0, 1]",
                 [](Instance& instance, const Round& round, Problems& problems) {
                     for (std::size_t i = 0; i < round.values.size(); ++i) {
                         const float v = instance.plugin().getParameter(static_cast<std::int32_t>(i));
                         // Written as a negated range test because comparisons with NaN are false:
                         // v < 0 || v > 1 would let a NaN through, while this form reports it.
                         if (!(v >= 0.0f && v <= 1.0f))
                             problems.add("parameter " + std::to_string(i) + " reads " +
                                          valueText(v) + " after being set to " +
                                          valueText(round.values[i]) + " (" + round.name + ")");
                     }
                 });
}

// The text is asked for after every setting, as the plug-in has to format whatever it kept of a
// NaN, an infinity or -5. The message gives the value sent, not the one kept.
Outcome display(Context& c) {
    return sweep(c, "every display text within 8 bytes",
                 [](Instance& instance, const Round& round, Problems& problems) {
                     for (std::size_t i = 0; i < round.values.size(); ++i) {
                         const vsthost::TextAnswer a =
                             instance.plugin().parameterDisplay(static_cast<std::int32_t>(i), kTextSize);
                         const std::string bad = textProblem(a, kTextSize);
                         if (!bad.empty())
                             problems.add("display text of parameter " + std::to_string(i) +
                                          " at " + valueText(round.values[i]) + ": " + bad +
                                          " ('" + a.text + "')");
                     }
                 });
}

// Names and labels are asked once each from an instance that is opened but given no parameter
// values, so this check does not go through sweep and draws nothing from c.random.
Outcome names(Context& c) {
    if (c.facts.numParams <= 0) return skipped("no parameters");
    Instance instance(c.module);
    instance->open();
    Problems problems;
    for (std::int32_t i = 0; i < c.facts.numParams; ++i) {
        const vsthost::TextAnswer name = instance->parameterName(i, kTextSize);
        const vsthost::TextAnswer label = instance->parameterLabel(i, kTextSize);
        std::string bad = textProblem(name, kTextSize);
        if (!bad.empty()) problems.add("name of parameter " + std::to_string(i) + ": " + bad + " ('" + name.text + "')");
        bad = textProblem(label, kTextSize);
        if (!bad.empty()) problems.add("label of parameter " + std::to_string(i) + ": " + bad + " ('" + label.text + "')");
    }
    return problems.verdict(std::to_string(c.facts.numParams) +
                            " names and labels within 8 bytes");
}

// sweep does the setting and collects the problems. The callback plays one block per round and
// also gathers the scans in total, which outlives the sweep for the pass line.
Outcome audio(Context& c) {
    Scan total;
    const Outcome o = sweep(c, "", [&c, &total](Instance& instance, const Round& round, Problems& problems) {
        Audio<float> block(c.facts.channels(), 64);
        block.noise(c.random);
        const Scan s = block.run(instance.plugin(), c.facts.numOutputs, false, "the block after " + round.name);
        total.add(s);
        if (!s.ok()) problems.add(s.problem());
    });
    // A skip or failure goes back as it is. Only a pass is rewritten, since sweep's own figures
    // say nothing of blocks or peak.
    if (o.kind != Outcome::Kind::Pass) return o;
    return passed(std::to_string(total.blocks) + " blocks, one after each setting, " + peakText(total.peak));
}

}  // namespace

std::vector<Check> parameterChecks() {
    return {{"read-back", readBack}, {"display", display}, {"names", names}, {"audio", audio}};
}

}  // namespace velmora_validate
