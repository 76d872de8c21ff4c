/*
 * Drives plug-in instances through a host's sequence of calls and turns what comes back into texts
 * a check can report. Instance ties a plug-in to a host and tracks whether it is resumed, so that
 * rate, block size and precision change while it is suspended. Audio holds the buffers: noise or
 * silence fills them, run makes one process call and returns a Scan, and scans are merged with add
 * and put into words by problem. The locale belongs to the whole process, so the locale helpers
 * take a snapshot before a group of checks and compare it afterwards.
 */
#include "harness.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace velmora_validate {

// ---------------------------------------------------------------------------------------------
// Facts

std::int32_t Facts::channels() const {
    // The 1 keeps buffers from having no channel at all: 0 in and 0 out give 1, while 1 in and 2
    // out give 2.
    return std::max<std::int32_t>({numInputs, numOutputs, 1});
}

std::string Facts::describe() const {
    std::string d = "'" + name + "'" + (vendor.empty() ? "" : " by '" + vendor + "'") + ", " +
                    std::to_string(numParams) + " parameters, " + std::to_string(numInputs) +
                    " in / " + std::to_string(numOutputs) + " out";
    // A width of 0 means the plug-in gave no rectangle, so just the word editor is printed.
    if (hasEditor())
        d += ", editor" + (editorWidth > 0 ? " " + std::to_string(editorWidth) + "x" +
                                                 std::to_string(editorHeight)
                                           : std::string());
    if (hasChunks()) d += ", chunks";
    if (canDouble()) d += ", double precision";
    if (initialDelay) d += ", latency " + std::to_string(initialDelay);
    return d;
}

Facts readFacts(Instance& instance) {
    const vst2::AEffect& e = instance.effect();
    Facts f;
    f.numParams = e.numParams;
    f.numPrograms = e.numPrograms;
    f.numInputs = e.numInputs;
    f.numOutputs = e.numOutputs;
    f.flags = e.flags;
    f.uniqueID = e.uniqueID;
    f.initialDelay = e.initialDelay;
    f.replacing = e.processReplacing != nullptr;
    f.doubleReplacing = e.processDoubleReplacing != nullptr;
    // Generous buffers here: these texts are only for the reader, not checks of the sizes.
    f.name = instance->effectName(256).text;
    f.vendor = instance->vendor(256).text;
    if (f.hasEditor()) {
        if (const auto rect = instance->editGetRect()) {
            f.editorWidth = rect->right - rect->left;
            f.editorHeight = rect->bottom - rect->top;
        }
    }
    return f;
}

// Returns the first difference in the order listed below. Names, program count, latency and editor
// size are not compared, so they may vary between instances.
std::string factsDiffer(const Facts& want, const Facts& got) {
    auto field = [](const char* what, std::int32_t a, std::int32_t b) {
        return a == b ? std::string()
                      : std::string(what) + " " + std::to_string(b) + " (first instance " +
                            std::to_string(a) + ")";
    };
    for (const std::string& d :
         {field("numParams", want.numParams, got.numParams),
          field("numInputs", want.numInputs, got.numInputs),
          field("numOutputs", want.numOutputs, got.numOutputs),
          field("flags", want.flags, got.flags), field("uniqueID", want.uniqueID, got.uniqueID)})
        if (!d.empty()) return d;
    return {};
}

// ---------------------------------------------------------------------------------------------
// Instance

Instance::Instance(const vsthost::Module& module) {
    std::string why;
    // host_ is declared before plugin_, so it exists when create is handed it and is destroyed
    // after the plug-in. A throw here skips ~Instance, but the members already built are still
    // destroyed.
    plugin_ = vsthost::Plugin::create(module, host_, &why);
    if (!plugin_) throw CheckError("no instance: " + why);
}

Instance::~Instance() { stop(); }

// The host's answers are set first, so a plug-in that asks for the rate or block size during these
// calls hears the values it is being told.
void Instance::start(double rate, std::int32_t block) {
    host_.setSampleRate(rate);
    host_.setBlockSize(block);
    plugin_->setSampleRate(static_cast<float>(rate));
    plugin_->setBlockSize(block);
    plugin_->open();
    plugin_->resume();
    resumed_ = true;
}

// Does not open the plug-in, so start has to come first.
void Instance::restart(double rate, std::int32_t block) {
    if (resumed_) plugin_->suspend();
    host_.setSampleRate(rate);
    host_.setBlockSize(block);
    plugin_->setSampleRate(static_cast<float>(rate));
    plugin_->setBlockSize(block);
    plugin_->resume();
    resumed_ = true;
}

void Instance::setPrecision(bool doublePrecision) {
    // The suspend depends on the current state, but the plug-in is left resumed either way.
    if (resumed_) plugin_->suspend();
    plugin_->dispatch(vst2::effSetProcessPrecision, 0, doublePrecision ? 1 : 0);
    plugin_->resume();
    resumed_ = true;
}

void Instance::stop() {
    // A second call does nothing, as when the destructor runs after a check has already stopped
    // the instance.
    if (!plugin_ || plugin_->closed()) return;
    if (resumed_) plugin_->suspend();
    resumed_ = false;
    plugin_->close();
}

// ---------------------------------------------------------------------------------------------
// Scan and Audio

std::string valueText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+inf" : "-inf";
    char text[40];
    // Nine significant digits are enough to tell two different floats apart; a double is rounded.
    std::snprintf(text, sizeof text, "%.9g", v);
    // Whatever the locale says, the point is a point here.
    for (char* p = text; *p; ++p)
        if (*p == ',') *p = '.';
    return text;
}

std::string peakText(double peak) { return "peak " + decimalText(peak, 3); }

std::string Scan::problem() const {
    if (ok()) return {};
    std::string what;
    // Counts of 0 are left out: 2 NaN and 1 over in 1024 samples read "2 NaN, 1 above 1 of 1024
    // output samples".
    auto count = [&what](std::uint64_t n, const char* name) {
        if (n) what += (what.empty() ? "" : ", ") + std::to_string(n) + " " + name;
    };
    count(nans, "NaN");
    count(infinities, "infinite");
    count(subnormals, "subnormal");
    count(overs, "above 1");
    std::string text;
    if (!what.empty())
        text = what + " of " + std::to_string(samples) + " output samples (first: " + first + ")";
    if (tailWrites)
        text += (text.empty() ? "" : "; ") + std::string("wrote past the frame count in ") +
                std::to_string(tailWrites) + " of " + std::to_string(blocks) + " blocks";
    if (inputWrites)
        text += (text.empty() ? "" : "; ") + std::string("wrote into the input buffers in ") +
                std::to_string(inputWrites) + " of " + std::to_string(blocks) + " blocks";
    return text;
}

void Scan::add(const Scan& o) {
    // Scans have to be added in the order their blocks ran, or first may name a later sample than
    // the earliest bad one.
    if (first.empty()) first = o.first;
    samples += o.samples;
    nans += o.nans;
    infinities += o.infinities;
    subnormals += o.subnormals;
    overs += o.overs;
    blocks += o.blocks;
    tailWrites += o.tailWrites;
    inputWrites += o.inputWrites;
    peak = std::max(peak, o.peak);
}

template <typename Sample>
void Audio<Sample>::noise(Random& random) {
    for (std::int32_t c = 0; c < in_.channels(); ++c) {
        Sample* p = in_.channel(c);
        for (std::int32_t i = 0; i < in_.frames(); ++i)
            p[i] = static_cast<Sample>(random.between(-kNoiseLevel, kNoiseLevel));
    }
}

template <typename Sample>
void Audio<Sample>::silence() {
    in_.fill(Sample(0));
}

template <typename Sample>
Scan Audio<Sample>::run(vsthost::Plugin& plugin, std::int32_t outputs, bool inPlace,
                        const std::string& where) {
    // In place, the output replaces the noise in in_, so a caller that wants fresh input has to
    // fill it again before the next call.
    vsthost::ChannelBuffers<Sample>& out = inPlace ? in_ : out_;
    const std::int32_t n = in_.frames();
    if (!inPlace) {
        // Zeroed so that a channel the plug-in leaves unwritten reads as silence, not as the
        // previous block.
        out_.fill(Sample(0));
        // The host's inputs are its own (often another track's output): kept, to compare.
        inputCopy_.clear();
        for (std::int32_t c = 0; c < in_.channels(); ++c)
            inputCopy_.insert(inputCopy_.end(), in_.channel(c), in_.channel(c) + n);
    }
    if constexpr (sizeof(Sample) == sizeof(float))
        plugin.processReplacing(in_.pointers(), out.pointers(), n);
    else
        plugin.processDoubleReplacing(in_.pointers(), out.pointers(), n);

    Scan s;
    s.blocks = 1;
    if (!in_.tailIntact() || !out_.tailIntact()) s.tailWrites = 1;
    // inputCopy_ holds the channels one after another: with 512 frames, channel 1 starts at 512.
    // In place nothing was copied, since the plug-in is expected to write there.
    if (!inPlace)
        for (std::int32_t c = 0; c < in_.channels() && !s.inputWrites; ++c)
            if (!std::equal(in_.channel(c), in_.channel(c) + n,
                            inputCopy_.begin() + static_cast<std::ptrdiff_t>(c) * n))
                s.inputWrites = 1;
    // The buffers also cover the inputs, so they can have more channels than the plug-in has
    // outputs; the extra ones are not scanned.
    const std::int32_t channels = std::min(outputs, out.channels());
    for (std::int32_t c = 0; c < channels; ++c) {
        const Sample* p = out.channel(c);
        for (std::int32_t i = 0; i < n; ++i) {
            const Sample x = p[i];
            // Classified in the sample's own type: a subnormal float becomes a normal double, so a
            // test of the converted value would miss it.
            const int kind = std::fpclassify(x);
            const double magnitude = std::fabs(static_cast<double>(x));
            bool bad = true;
            // The infinity test comes before the one for magnitude, which an infinity would also
            // meet, so a bad sample is counted once.
            if (kind == FP_NAN)
                ++s.nans;
            else if (kind == FP_INFINITE)
                ++s.infinities;
            else if (kind == FP_SUBNORMAL)
                ++s.subnormals;
            else if (magnitude > 1.0)
                ++s.overs;
            else
                bad = false;
            // NaN stays out of the peak, while an infinity makes the peak infinite.
            if (kind != FP_NAN) s.peak = std::max(s.peak, magnitude);
            if (bad && s.first.empty())
                s.first = valueText(static_cast<double>(x)) + " at " + where + ", channel " +
                          std::to_string(c) + ", frame " + std::to_string(i);
        }
    }
    s.samples = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(std::max(n, 0));
    return s;
}

// The template bodies are in this file and the header declares these two instantiations extern, so
// another sample type needs its own line here to link.
template class Audio<float>;
template class Audio<double>;

// ---------------------------------------------------------------------------------------------
// Parameters and chunks

std::vector<float> readParameters(vsthost::Plugin& plugin, std::int32_t count) {
    std::vector<float> values;
    for (std::int32_t i = 0; i < count; ++i) values.push_back(plugin.getParameter(i));
    return values;
}

void randomiseParameters(vsthost::Plugin& plugin, std::int32_t count, Random& random) {
    for (std::int32_t i = 0; i < count; ++i)
        plugin.setParameter(i, static_cast<float>(random.uniform()));
}

std::string parametersDiffer(const std::vector<float>& want, const std::vector<float>& got,
                             float tolerance) {
    if (want.size() != got.size()) return "a different number of parameters";
    std::string text;
    int shown = 0, differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Equal bits are accepted first, which lets a NaN match the same NaN. With a tolerance of
        // 0 this is the whole test, so 0 and -0 differ.
        if (std::memcmp(&want[i], &got[i], sizeof(float)) == 0) continue;
        // With a NaN on one side this comparison is false, so the pair counts as different
        // whatever the tolerance.
        if (tolerance > 0 && std::fabs(want[i] - got[i]) <= tolerance) continue;
        ++differ;
        if (shown++ < 2)
            text += (text.empty() ? "" : ", ") + std::string("parameter ") + std::to_string(i) +
                    " is " + valueText(got[i]) + ", was " + valueText(want[i]);
    }
    if (differ > shown) text += " (and " + std::to_string(differ - shown) + " more)";
    return text;
}

std::vector<unsigned char> saveChunk(vsthost::Plugin& plugin, bool preset) {
    const vsthost::Plugin::Chunk c = plugin.getChunk(preset);
    // A null pointer and a size of 0 or less both come back as an empty vector, so callers cannot
    // tell them apart.
    if (!c.data || c.size <= 0) return {};
    const auto* bytes = static_cast<const unsigned char*>(c.data);
    return std::vector<unsigned char>(bytes, bytes + c.size);
}

const char* chunkKind(bool preset) { return preset ? "program chunk" : "bank chunk"; }

// ---------------------------------------------------------------------------------------------
// Locale

LocaleState LocaleState::now() {
    LocaleState s;
    // A null argument asks for the name without changing the locale. The text belongs to the C
    // library and a later setlocale may overwrite it, so it is copied.
    const char* name = std::setlocale(LC_ALL, nullptr);
    s.name = name ? name : "(none)";
    const std::lconv* conv = std::localeconv();
    s.decimal = conv && conv->decimal_point ? conv->decimal_point : "";
    return s;
}

std::string LocaleState::describe() const { return name + ", decimal point '" + decimal + "'"; }

Outcome checkLocaleKept(const LocaleState& before) {
    const LocaleState after = LocaleState::now();
    if (after == before) return passed("unchanged: " + after.describe());
    // after was read before this, so the message still shows the locale that was found.
    std::setlocale(LC_ALL, before.name.c_str());
    return failed("changed from " + before.describe() + " to " + after.describe());
}

LocaleState setCommaLocale() {
    // Names differ between C libraries; the first that is there and uses a comma wins.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252",
                             "German_Germany", "de-DE", "fr_FR.UTF-8", "French_France.1252"}) {
        // A failed setlocale leaves the locale as it was. One that succeeds without giving a comma
        // stays in force until a later name or the final "C" replaces it.
        if (!std::setlocale(LC_ALL, name)) continue;
        if (LocaleState::now().decimal == ",") return LocaleState::now();
    }
    std::setlocale(LC_ALL, "C");
    return LocaleState::now();
}

}  // namespace velmora_validate
