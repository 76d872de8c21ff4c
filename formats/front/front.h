// The format-neutral front: one plug-in instance as every format but VST 2.4's own entry sees
// it. A Front owns a TQuenraEffect inside a CTovek made exactly as the VST 2.4 module makes
// one (the same callback table, so the same block loop, chunks, parameters and editor), but
// with the front's own audioMaster callback: the runtime's host questions (rate, block size,
// time information) are answered from what the format's skin gave, and its edits go out
// through the skin's HostLink. On top it adds what the newer formats share: the parameter
// rules with full names, steps and texts, a soft bypass, sample-accurate parameter points and
// the state bytes (the VST 2.4 chunk, then the bypass).
//
// Threads, as a skin calls them. "UI thread" is the host's main thread; "audio thread" the one
// that runs process. "Nothing" means the call allocates nothing, takes no lock and calls no
// system. A skin never calls two of the "not while processing" calls at once; the rest may run
// beside each other from any thread, as the VST 2.4 adapter allows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vst2/aeffect.h"

class CTovek;
class TQuenraEffect;
namespace quenra { class TQuenra; }

namespace front {

using ParamId = std::uint32_t;

// Ids 0..4 are the VST 2.4 parameter indexes (sliders 1, 2, 4, 14, 15); 5 is the bypass.
enum : ParamId {
    kParamSpeed = 0,
    kParamLink = 1,
    kParamDepth = 2,
    kParamNoise = 3,
    kParamGate = 4,
    kParamBypass = 5,
    kParamCount = 6
};

struct ParamInfo {
    ParamId id;
    const char* name;       // the full name users read
    const char* shortName;  // for hosts with little room
    const char* units;      // "" where the value has none
    double minimum;         // plain range
    double maximum;
    double defaultPlain;
    std::int32_t stepCount;  // 0: continuous; n: n + 1 values (the texts below)
    const char* stepTexts[2];  // per step for a switch or the speed; null for continuous
    bool isBypass;
};

// The table, id order; null for an unknown id. Any thread; nothing.
const ParamInfo* paramInfo(ParamId id);

// The parameter rules, without an instance (a controller may have none). Any thread; nothing.
// Normalised values outside 0..1 (and NaN) count as the nearer end (NaN as 0), as the VST 2.4
// adapter takes them; plain values go to the slider's step grid through runtime/sliders.h.
double normalisedToPlain(ParamId id, double normalised);
double plainToNormalised(ParamId id, double plain);
double defaultNormalised(ParamId id);
// Text the way the VST 2.4 display shows the value ("350.00"), the step's text for the speed and
// the switches ("33 1/3 rpm", "On"). Writes at most `capacity` bytes, terminated; false for an
// unknown id.
bool normalisedToText(ParamId id, double normalised, char* text, std::size_t capacity);
// Back: a step's text (case-insensitive) or a number in the plain range (clamped), for the speed
// also "33", "45", "0", "1"; false (and `normalised` untouched) for text that is none of these.
bool textToNormalised(ParamId id, const char* text, double& normalised);

// Time information for one block, from the host's transport; `valid` bits say what it holds.
struct TimeInfo {
    enum : std::uint32_t {
        kPlaying = 1,
        kRecording = 2,
        kTempoValid = 4,
        kPpqValid = 8,
        kBarValid = 16,
        kTimeSigValid = 32,
        kCycleActive = 64
    };
    std::uint32_t flags = 0;
    double samplePos = 0;
    double ppqPos = 0;
    double tempo = 0;
    double barStartPpq = 0;
    double cycleStartPpq = 0;
    double cycleEndPpq = 0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

// What the skin gives the front. Each call says on which thread it comes.
class HostLink {
public:
    virtual ~HostLink() = default;
    // An edit in the editor: begin, each value (normalised), end. The UI thread (the editor's
    // idle), never from process, never under a lock of the front's; may call back into the
    // front (setParam, getParam) at once.
    virtual void beginEdit(ParamId id) = 0;
    virtual void performEdit(ParamId id, double normalised) = 0;
    virtual void endEdit(ParamId id) = 0;
    // The plug-in's latency or its I/O changed (not in this plug-in after creation, but a host
    // that asks is answered). The UI thread.
    virtual void restartNeeded() {}
    // The editor wants a repaint. The UI thread.
    virtual void redraw() {}
};

// One parameter change at a sample offset within the block.
struct ParamPoint {
    ParamId id;
    std::int32_t offset;  // 0..frames-1; clamped
    double normalised;
};

// One call to process. `inputs` and `outputs` hold two channel pointers each (float or double
// by `doublePrecision`), or null when `frames` is 0. Points come ordered by offset (a skin
// merging several queues sorts them); a point with an offset below the one before is applied
// at once. `time` may be null (no transport).
struct ProcessBlock {
    std::int32_t frames = 0;
    bool doublePrecision = false;
    void* const* inputs = nullptr;
    void* const* outputs = nullptr;
    const ParamPoint* points = nullptr;
    std::int32_t pointCount = 0;
    const TimeInfo* time = nullptr;
};

class Front {
public:
    static constexpr std::int32_t kLatency = 401;
    static constexpr std::int32_t kChannels = 2;

    // Makes the instance (the effect, the adapter, its editor object but no window) through the
    // same path as the VST 2.4 module, and opens it. The UI thread; allocates. Null when it
    // cannot be made. `link` may be null and must outlive the front.
    static Front* create(HostLink* link);
    // The UI thread; not while processing. Frees everything.
    ~Front();

    // The UI thread; not while processing. Rate and largest block the host will give; sized here
    // (the bypass's delay line). False for a rate that is no number or not above 0.
    bool setup(double sampleRate, std::int32_t maxBlock);
    // The UI thread; not while processing. Resume (allocates: the rings) and suspend. Active
    // resets the bypass line and starts a fully bypassed instance bypassed.
    void setActive(bool active);
    bool active() const { return isActive; }

    // The audio thread; nothing. Points apply sample-accurately: the block is cut at each offset
    // and each piece runs as one CTovek process call; 0 frames applies the points only. Returns
    // false (and writes silence where it can) for blocks it cannot run (no channels, inactive).
    bool process(const ProcessBlock& block);

    // Any thread, the audio thread included; nothing. As VST 2.4's setParameter/getParameter
    // for ids 0..4; the bypass's target for 5 (its crossfade runs in process).
    void setParam(ParamId id, double normalised);
    double getParam(ParamId id) const;

    // Any thread but process; allocate. The state bytes are the VST 2.4 chunk bytes (260)
    // followed by an 8-byte tag and the bypass (4 bytes, little-endian 0 or 1). A restore also
    // takes a VST 2.4 chunk alone (260 bytes: not bypassed), and refuses bytes that are not
    // ours, or that end early or go on, and then changes nothing.
    bool saveState(std::vector<unsigned char>& out);
    bool restoreState(const void* data, std::size_t size);
    // For a controller without an instance: fills `values` (normalised, ids 0..5) from state
    // bytes as a restore would take them; false (nothing written) for bytes restoreState would
    // refuse. Any thread; nothing.
    static bool readStateValues(const void* data, std::size_t size, double values[kParamCount]);

    // Samples the output goes on after the input stops, from the values now in force (the
    // reasons in front.cpp); kInfiniteTail while the gate is off and the noise above 0. Any
    // thread; nothing.
    static constexpr std::int64_t kInfiniteTail = -1;
    std::int64_t tailSamples() const;
    double sampleRate() const { return rate; }
    std::int32_t maxBlock() const { return blockSize; }

    // For the editor (formats/vst3/view.*): the adapter, whose AEffEditor (getEditor()) is what
    // a plug view opens, idles and closes on the UI thread, and the runtime object, whose
    // published values (the meter, the flutter curve) the panel draws. Valid while the front
    // lives; any thread; nothing.
    CTovek* tovek() const { return adapter; }
    quenra::TQuenra* runtime() const;
    TQuenraEffect* effect() const { return effectObject; }
    // Where edits go: the component makes the front, the controller that shares it takes the
    // edits over once connected (null: edits go nowhere). The UI thread; nothing.
    void setHostLink(HostLink* l) { link.store(l); }
    HostLink* hostLink() const { return link.load(); }

    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

private:
    Front() = default;
    static vst2::VstIntPtr master(vst2::AEffect* effect, vst2::VstInt32 opcode,
                                  vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr, float opt);
    template <typename Sample>
    void run(const ProcessBlock& block);
    template <typename Sample>
    void runPiece(Sample** in, Sample** out, std::int32_t from, std::int32_t frames);
    void applyPoint(const ParamPoint& p);

    CTovek* adapter = nullptr;
    TQuenraEffect* effectObject = nullptr;
    std::atomic<HostLink*> link{nullptr};
    double rate = 44100;
    std::int32_t blockSize = 1024;
    bool isActive = false;
    // The host's time as the runtime asks for it: during process, the block's (its position
    // moved to the piece under way); elsewhere the rate alone.
    std::atomic<bool> inProcess{false};
    const TimeInfo* blockTime = nullptr;
    std::int32_t pieceOffset = 0;
    vst2::VstTimeInfo processTime{};
    vst2::VstTimeInfo idleTime{};

    // Bypass: the target (set from any thread) and the crossfade's place, 0 (effect) to
    // fadeLength (bypassed), moved one per sample in process.
    std::atomic<bool> bypassTarget{false};
    std::int32_t fadePos = 0;
    std::int32_t fadeLength = 441;
    std::int32_t preroll = 0;  // samples the effect still runs unheard after a bypass ends
    bool effectSkipped = false;  // the effect has not run since the bypass was complete
    std::vector<double> fadeCurve;  // fadeLength + 1 weights of the delayed input
    std::vector<double> dryLine;  // kChannels * kLatency doubles: the input, delayed
    std::int32_t dryPos = 0;
    std::vector<double> scratch;  // kChannels * maxBlock doubles: the effect's output beside
};

}  // namespace front
