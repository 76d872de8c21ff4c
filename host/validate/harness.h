// What the checks share: instances with their own host, audio buffers and what came out of
// them, parameter and chunk snapshots, and the process locale.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "random.h"
#include "report.h"
#include "vsthost.h"

namespace velmora_validate {

constexpr double kDefaultRate = 44100;
constexpr std::int32_t kDefaultBlock = 512;
// Noise fed to the plug-in: half of full scale, so an effect that adds a little of its own
// (noise, a resonance) still has room below 1.
constexpr double kNoiseLevel = 0.5;

// What the module's first instance declared; every later instance is held to it.
struct Facts {
    std::int32_t numParams = 0, numPrograms = 0, numInputs = 0, numOutputs = 0;
    std::int32_t flags = 0, uniqueID = 0, initialDelay = 0;
    std::string name, vendor;
    int editorWidth = 0, editorHeight = 0;  // 0: no rectangle before the editor opens
    bool replacing = false, doubleReplacing = false;  // the process pointers are set

    bool hasEditor() const { return flags & vst2::effFlagsHasEditor; }
    bool hasChunks() const { return flags & vst2::effFlagsProgramChunks; }
    bool canDouble() const { return flags & vst2::effFlagsCanDoubleReplacing; }
    // Channels of every buffer: enough for inputs and outputs, so in-place runs fit too.
    std::int32_t channels() const;
    std::string describe() const;
};

// Why the state checks cannot run on a plug-in without chunks.
constexpr const char* kNoChunks = "no chunks: effFlagsProgramChunks is not set";

// One plug-in instance with a host of its own (the host outlives it).
class Instance {
public:
    // Throws CheckError when the module gives no instance.
    explicit Instance(const vsthost::Module& module);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vsthost::Plugin& plugin() { return *plugin_; }
    vsthost::Host& host() { return host_; }
    vst2::AEffect& effect() { return *plugin_->effect(); }
    vsthost::Plugin* operator->() { return plugin_.get(); }

    // As a host starts one: rate and block size, open, resume.
    void start(double rate = kDefaultRate, std::int32_t block = kDefaultBlock);
    // Suspended, new rate and block size (host answers too), resumed.
    void restart(double rate, std::int32_t block);
    // effSetProcessPrecision while suspended, as hosts do before switching precision.
    void setPrecision(bool doublePrecision);
    // Suspends (when resumed) and closes.
    void stop();
    bool resumed() const { return resumed_; }

private:
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    bool resumed_ = false;
};

// Facts of a fresh instance.
Facts readFacts(Instance& instance);
// What differs between two instances' declarations; empty when nothing does.
std::string factsDiffer(const Facts& want, const Facts& got);

// What came out of process calls: counts of bad samples, the peak, writes past the frames.
struct Scan {
    std::uint64_t samples = 0, nans = 0, infinities = 0, subnormals = 0, overs = 0;
    std::uint64_t blocks = 0, tailWrites = 0, inputWrites = 0;
    double peak = 0;
    std::string first;  // the first bad sample, where

    bool ok() const {
        return nans + infinities + subnormals + overs + tailWrites + inputWrites == 0;
    }
    // One text of what was wrong (empty when ok).
    std::string problem() const;
    void add(const Scan& other);
};

std::string peakText(double peak);

// Input and output buffers of one block size, for either precision.
template <typename Sample>
class Audio {
public:
    Audio(std::int32_t channels, std::int32_t frames) : in_(channels, frames), out_(channels, frames) {}

    std::int32_t frames() const { return in_.frames(); }
    // Fresh noise at kNoiseLevel in every input channel (or silence).
    void noise(Random& random);
    void silence();
    // One process call of frames() frames, separate or in place, then what came out;
    // `where` names the block in the first bad sample's text.
    Scan run(vsthost::Plugin& plugin, std::int32_t outputs, bool inPlace, const std::string& where);

private:
    vsthost::ChannelBuffers<Sample> in_, out_;
    std::vector<Sample> inputCopy_;
};

extern template class Audio<float>;
extern template class Audio<double>;

// Every parameter's value as getParameter reads it.
std::vector<float> readParameters(vsthost::Plugin& plugin, std::int32_t count);
// Sets every parameter to a random value in [0, 1].
void randomiseParameters(vsthost::Plugin& plugin, std::int32_t count, Random& random);
// Where two sets of values differ by more than `tolerance` (0: bit for bit, so NaN equals
// NaN); empty when they do not.
std::string parametersDiffer(const std::vector<float>& want, const std::vector<float>& got,
                             float tolerance = 0);
// What a value may move by on its way through a chunk: chunks commonly hold 32-bit floats of
// the plain values, and 1e-6 of the normalised range is far below any step a user or host
// can tell apart.
constexpr float kChunkTolerance = 1e-6f;

// The chunk's bytes, copied out of the plug-in's memory; empty for none.
std::vector<unsigned char> saveChunk(vsthost::Plugin& plugin, bool preset);
const char* chunkKind(bool preset);

// A float as text that tells NaN and the infinities apart.
std::string valueText(double v);

// The process locale as the C library tells it.
struct LocaleState {
    std::string name;     // setlocale(LC_ALL, nullptr)
    std::string decimal;  // localeconv()->decimal_point
    static LocaleState now();
    bool operator==(const LocaleState& o) const { return name == o.name && decimal == o.decimal; }
    std::string describe() const;
};

// Sets a locale whose decimal point is a comma, if the system has one, so a plug-in that
// resets the locale (or depends on it) shows. Returns what was set.
LocaleState setCommaLocale();

// The "<category>/locale" line: a pass when the locale is still `before`; else a failure, and
// `before` put back so the next category is judged on its own.
Outcome checkLocaleKept(const LocaleState& before);

}  // namespace velmora_validate
