// State: chunks saved and restored, and every kind of chunk a host should never send but
// might (cut short, empty, null, noise, another plug-in's), which must change nothing.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "checks.h"

namespace velmora_validate {

namespace {

using Bytes = std::vector<unsigned char>;

// Lengths beyond this are sampled rather than all tried.
constexpr std::size_t kAllTruncationsUpTo = 16384;
constexpr int kRandomChunks = 64;

std::string bytesDiffer(const Bytes& a, const Bytes& b) {
    if (a == b) return {};
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "the second save differs from the first (" + std::to_string(b.size()) + " bytes, was " +
           std::to_string(a.size()) + "; first difference at byte " + std::to_string(i) + ")";
}

Outcome roundTrip(Context& c) {
    if (!c.facts.hasChunks()) return skipped(kNoChunks);
    auto instance = c.started();
    Problems problems;
    std::string sizes;
    for (bool preset : {false, true}) {
        const std::string kind = chunkKind(preset);
        randomiseParameters(instance->plugin(), c.facts.numParams, c.random);
        const Bytes first = saveChunk(instance->plugin(), preset);
        if (first.empty()) {
            problems.add(kind + ": effGetChunk gave no chunk");
            continue;
        }
        sizes += (sizes.empty() ? "" : ", ") + kind + " " + std::to_string(first.size()) + " bytes";
        const std::vector<float> saved = readParameters(instance->plugin(), c.facts.numParams);
        randomiseParameters(instance->plugin(), c.facts.numParams, c.random);
        instance->plugin().setChunk(first.data(), static_cast<std::int32_t>(first.size()), preset);
        const std::string differ = parametersDiffer(
            saved, readParameters(instance->plugin(), c.facts.numParams), kChunkTolerance);
        if (!differ.empty()) problems.add(kind + " restored: " + differ);
        const std::string bytes = bytesDiffer(first, saveChunk(instance->plugin(), preset));
        if (!bytes.empty()) problems.add(kind + ": " + bytes);
    }
    return problems.verdict(sizes + ", same parameters and bytes after save, randomise, restore");
}

// A chunk no plug-in should accept from a host.
struct BadChunk {
    std::string name;
    Bytes bytes;
    bool null = false;  // a null pointer, with the size below
    std::int32_t size = 0;
};

BadChunk bytesChunk(const std::string& name, Bytes bytes) {
    BadChunk b{name, std::move(bytes)};
    b.size = static_cast<std::int32_t>(b.bytes.size());
    return b;
}

// How a restore is judged: by the parameters before it, those of the state the bad chunk was
// made from, and those after it. An empty answer passes.
using Judge = std::function<std::string(const std::vector<float>& before,
                                        const std::vector<float>& carried,
                                        const std::vector<float>& after)>;

std::string unchanged(const std::vector<float>& before, const std::vector<float>&,
                      const std::vector<float>& after) {
    return parametersDiffer(before, after);
}

// Restores each bad chunk (of both kinds) on an instance in a known state, put back before
// each one so every chunk is judged on its own: by default the parameters must stay what they
// were, and a block afterwards must be sound. `make` builds the bad chunks from a valid chunk
// of another state ("other") or of the known state itself.
Outcome restoresChangeNothing(
    Context& c, const std::string& figures,
    const std::function<std::vector<BadChunk>(const Bytes& other, const Bytes& known)>& make,
    const Judge& judge = unchanged, const std::string& verdict = "nothing changed") {
    if (!c.facts.hasChunks()) return skipped(kNoChunks);
    auto instance = c.started();
    vsthost::Plugin& plugin = instance->plugin();
    Audio<float> block(c.facts.channels(), 32);
    Problems problems;
    std::size_t tried = 0;
    for (bool preset : {false, true}) {
        const std::string kind = chunkKind(preset);
        randomiseParameters(plugin, c.facts.numParams, c.random);
        const Bytes other = saveChunk(plugin, preset);
        const std::vector<float> carried = readParameters(plugin, c.facts.numParams);
        randomiseParameters(plugin, c.facts.numParams, c.random);
        const Bytes known = saveChunk(plugin, preset);
        // The known state as a restore gives it (the chunk's own precision).
        auto backToKnown = [&] {
            if (!known.empty())
                plugin.setChunk(known.data(), static_cast<std::int32_t>(known.size()), preset);
        };
        backToKnown();
        const std::vector<float> before = readParameters(plugin, c.facts.numParams);
        for (const BadChunk& bad : make(other, known)) {
            ++tried;
            backToKnown();
            plugin.setChunk(bad.null ? nullptr : bad.bytes.data(), bad.size, preset);
            const std::string wrong =
                judge(before, carried, readParameters(plugin, c.facts.numParams));
            if (!wrong.empty()) problems.add(kind + ", " + bad.name + ": " + wrong);
            block.noise(c.random);
            const Scan s = block.run(plugin, c.facts.numOutputs, false,
                                     "the block after the " + kind + " " + bad.name);
            if (!s.ok()) problems.add(s.problem());
        }
    }
    return problems.verdict(std::to_string(tried) + " " + figures + ", " + verdict);
}

std::vector<BadChunk> cutsOf(const Bytes& valid) {
    std::vector<BadChunk> out;
    const std::size_t n = valid.size();
    const std::size_t step = n <= kAllTruncationsUpTo ? 1 : n / kAllTruncationsUpTo + 1;
    for (std::size_t length = 0; length < n; length += step)
        out.push_back(bytesChunk("chunk cut to " + std::to_string(length) + " of " +
                                     std::to_string(n) + " bytes",
                                 Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length))));
    return out;
}

// Each parameter is what it was or what the chunk holds for it: a cut chunk may bring in the
// part it still carries (a plug-in may read chunks of older, shorter versions), nothing else.
std::string takesOnlyWhatItCarries(const std::vector<float>& before,
                                   const std::vector<float>& carried,
                                   const std::vector<float>& got) {
    if (before.size() != got.size() || carried.size() != got.size())
        return "a different number of parameters";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::fabs(got[i] - before[i]) <= kChunkTolerance) continue;
        if (std::fabs(got[i] - carried[i]) <= kChunkTolerance) continue;
        return "parameter " + std::to_string(i) + " is " + std::to_string(got[i]) +
               ", neither what it was (" + std::to_string(before[i]) +
               ") nor what the chunk holds (" + std::to_string(carried[i]) + ")";
    }
    return {};
}

// A chunk cut short, restored into the very state it was saved from, changes nothing; one from
// another state brings in at most what it still carries. Resets, garbage or a crash fail both.
Outcome truncated(Context& c) {
    const Outcome own = restoresChangeNothing(
        c, "truncated chunks of the state itself",
        [](const Bytes&, const Bytes& known) { return cutsOf(known); });
    if (own.kind != Outcome::Kind::Pass) return own;
    const Outcome foreign = restoresChangeNothing(
        c, "of another state", [](const Bytes& other, const Bytes&) { return cutsOf(other); },
        takesOnlyWhatItCarries, "brought in nothing they do not carry");
    if (foreign.kind != Outcome::Kind::Pass) return foreign;
    return passed(own.text + "; " + foreign.text);
}

Outcome empty(Context& c) {
    return restoresChangeNothing(c, "empty chunks (size 0, a valid pointer)", [](const Bytes&, const Bytes&) {
        return std::vector<BadChunk>{bytesChunk("empty chunk", {})};
    });
}

Outcome null(Context& c) {
    return restoresChangeNothing(c, "null chunks (size 0)", [](const Bytes&, const Bytes&) {
        BadChunk b{"null chunk", {}, true, 0};
        return std::vector<BadChunk>{b};
    });
}

Outcome randomBytes(Context& c) {
    return restoresChangeNothing(c, "chunks of random bytes", [&c](const Bytes& valid, const Bytes&) {
        std::vector<BadChunk> out;
        const auto most = static_cast<std::uint32_t>(std::max<std::size_t>(2 * valid.size(), 64));
        for (int i = 0; i < kRandomChunks; ++i) {
            Bytes bytes(1 + c.random.below(most));
            for (unsigned char& b : bytes) b = static_cast<unsigned char>(c.random.below(256));
            // Half of them as long as a valid chunk, where a size check alone lets them in.
            if (i % 2 == 0 && !valid.empty()) bytes.resize(valid.size());
            out.push_back(bytesChunk(std::to_string(bytes.size()) + " random bytes", bytes));
        }
        return out;
    });
}

void putBigEndian(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void putText(Bytes& out, const char* text, std::size_t width) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < n ? static_cast<unsigned char>(text[i]) : 0);
}

// A program or bank file as hosts exchange them ("CcnK"), of a plug-in with another id, whose
// own chunk is opaque data.
Bytes presetFile(bool bank, std::uint32_t otherId, Random& random) {
    Bytes data(96);
    for (unsigned char& b : data) b = static_cast<unsigned char>(random.below(256));
    Bytes body;
    putText(body, bank ? "FBCh" : "FPCh", 4);
    putBigEndian(body, 1);        // format version
    putBigEndian(body, otherId);  // the other plug-in's id
    putBigEndian(body, 1);        // its version
    putBigEndian(body, 1);        // programs
    putText(body, bank ? "" : "Other preset", bank ? 128 : 28);
    putBigEndian(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    Bytes file;
    putText(file, "CcnK", 4);
    putBigEndian(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Outcome foreign(Context& c) {
    return restoresChangeNothing(c, "chunks of other plug-ins", [&c](const Bytes&, const Bytes&) {
        const std::uint32_t otherId = static_cast<std::uint32_t>(c.facts.uniqueID) ^ 0x5A5A5A5Au;
        const char* xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preset plugin=\"Other\" version=\"3\">"
            "<param id=\"gain\" value=\"0.25\"/><param id=\"mix\" value=\"1\"/></preset>\n";
        Bytes floats;
        for (int i = 0; i < 16; ++i) {
            const float v = 0.5f;
            unsigned char raw[sizeof v];
            std::memcpy(raw, &v, sizeof v);
            floats.insert(floats.end(), raw, raw + sizeof v);
        }
        return std::vector<BadChunk>{
            bytesChunk("program file of another plug-in", presetFile(false, otherId, c.random)),
            bytesChunk("bank file of another plug-in", presetFile(true, otherId, c.random)),
            bytesChunk("XML preset of another plug-in",
                       Bytes(reinterpret_cast<const unsigned char*>(xml),
                             reinterpret_cast<const unsigned char*>(xml) + std::strlen(xml))),
            bytesChunk("16 raw floats of another plug-in", floats)};
    });
}

}  // namespace

std::vector<Check> stateChecks() {
    return {{"round-trip", roundTrip}, {"truncated", truncated}, {"empty", empty},
            {"null", null},           {"random-bytes", randomBytes}, {"foreign", foreign}};
}

}  // namespace velmora_validate
