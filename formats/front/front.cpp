#include "front.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "adapter/entry.h"
#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "runtime/format.h"
#include "runtime/sliders.h"
#include "runtime/values.h"

namespace front {
namespace {

using namespace vst2;

// The five as the effect registers them (slider number, range, default, step); the table test
// holds them against the runtime's own registration.
const ParamInfo kParams[kParamCount] = {
    {kParamSpeed, "Record speed", "Speed", "", 0, 1, 0, 1, {"33 1/3 rpm", "45 rpm"}, false},
    {kParamLink, "L/R flutter linked", "Link", "", 0, 1, 1, 1, {"Off", "On"}, false},
    {kParamDepth, "Flutter depth", "Depth", "", 0, 1000, 350, 0, {nullptr, nullptr}, false},
    {kParamNoise, "Noise level", "Noise", "", 0, 10, 1, 0, {nullptr, nullptr}, false},
    {kParamGate, "Noise gate", "Gate", "", 0, 1, 1, 1, {"Off", "On"}, false},
    {kParamBypass, "Bypass", "Bypass", "", 0, 1, 0, 1, {"Off", "On"}, true},
};

// The runtime's slider for each id, for its step rule. Made once when the module loads: no
// call ever waits on a first-use guard.
quenra::TSlider makeSlider(double minimum, double maximum, double step) {
    quenra::TSlider s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    return s;
}
const quenra::TSlider kSliders[kParamCount] = {
    makeSlider(0, 1, 1),       makeSlider(0, 1, 1), makeSlider(0, 1000, 0.001),
    makeSlider(0, 10, 0.001), makeSlider(0, 1, 1), makeSlider(0, 1, 1),
};

// The effect's chunk: its marker, then sliders 1 to 64, each a float; the state adds a tag and
// the bypass after it.
constexpr std::size_t kChunkValues = 65;
constexpr std::size_t kChunkBytes = kChunkValues * sizeof(float);
constexpr char kBypassTag[8] = {'V', 'l', 'm', 'B', 'y', 'p', 'a', 's'};
constexpr std::size_t kStateBytes = kChunkBytes + sizeof kBypassTag + 4;
constexpr std::int32_t kSliderOfId[5] = {TQuenraEffect::kSliderSpeed, TQuenraEffect::kSliderLink,
                                         TQuenraEffect::kSliderDepth, TQuenraEffect::kSliderVolume,
                                         TQuenraEffect::kSliderGate};

// After a bypass ends, the effect runs this long unheard before it is faded in: its delay
// lines (at most 401 + 0.19 x 1000 samples deep, plus the cubic's reach) then hold the input
// of now, not of the moment it stopped.
constexpr std::int32_t kPreroll = 1024;

double clamp01(double x) {
    if (!(x >= 0)) return 0;  // NaN too
    return x > 1 ? 1 : x;
}

bool editable(VstInt32 index) { return index >= 0 && index < static_cast<VstInt32>(kParamBypass); }

bool equalsIgnoringCase(const char* a, std::size_t n, const char* b) {
    if (std::strlen(b) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const ParamInfo* paramInfo(ParamId id) { return id < kParamCount ? &kParams[id] : nullptr; }

double normalisedToPlain(ParamId id, double normalised) {
    if (id >= kParamCount) return 0;
    return quenra::sliderValueFromNormalised(kSliders[id], clamp01(normalised));
}

double plainToNormalised(ParamId id, double plain) {
    const ParamInfo* p = paramInfo(id);
    if (!p) return 0;
    if (!(plain >= p->minimum)) plain = p->minimum;  // NaN to the bottom
    if (plain > p->maximum) plain = p->maximum;
    return clamp01(quenra::sliderNormalised(kSliders[id], plain));
}

double defaultNormalised(ParamId id) {
    const ParamInfo* p = paramInfo(id);
    return p ? plainToNormalised(id, p->defaultPlain) : 0;
}

bool normalisedToText(ParamId id, double normalised, char* text, std::size_t capacity) {
    const ParamInfo* p = paramInfo(id);
    if (!p || !text || capacity == 0) return false;
    const double plain = normalisedToPlain(id, normalised);
    if (p->stepCount > 0) {
        const int step = plain >= 0.5 ? 1 : 0;
        copyHostText(text, p->stepTexts[step], capacity);
        return true;
    }
    char shown[64];
    quenra::formatFixed(plain, 2, shown, sizeof shown);
    copyHostText(text, shown, capacity);
    return true;
}

bool textToNormalised(ParamId id, const char* text, double& normalised) {
    const ParamInfo* p = paramInfo(id);
    if (!p || !text) return false;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    const auto n = static_cast<std::size_t>(end - begin);
    if (n == 0) return false;
    if (p->stepCount > 0) {
        for (int step = 0; step < 2; ++step)
            if (equalsIgnoringCase(begin, n, p->stepTexts[step])) {
                normalised = step;
                return true;
            }
        if (id == kParamSpeed) {
            if (equalsIgnoringCase(begin, n, "33") || equalsIgnoringCase(begin, n, "33 1/3")) {
                normalised = 0;
                return true;
            }
            if (equalsIgnoringCase(begin, n, "45")) {
                normalised = 1;
                return true;
            }
        }
    }
    double plain = 0;
    const auto parsed = std::from_chars(begin, end, plain);
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(plain)) return false;
    if (p->stepCount > 0) plain = plain >= 0.5 ? 1 : 0;
    normalised = plainToNormalised(id, plain);
    return true;
}

// ------------------------------------------------------------------------------ the instance

Front* Front::create(HostLink* hostLink) {
    Front* f = nullptr;
    try {
        f = new Front();
        f->link.store(hostLink);
        f->idleTime.sampleRate = f->rate;
        // As the VST 2.4 entry makes an instance, with the front as its host.
        const TTovekCallbacks& table = effectCallbacks();
        auto* runtime = new TQuenraEffect();
        f->effectObject = runtime;
        CTovek* adapter = CTovek::create(&Front::master, runtime, table);
        if (!adapter) {
            delete f;
            return nullptr;
        }
        runtime->adapter = adapter;
        adapter->getAeffect()->user = f;
        f->adapter = adapter;
        adapter->open();
        if (!f->setup(f->rate, f->blockSize)) {
            delete f;
            return nullptr;
        }
        return f;
    } catch (...) {
        delete f;
        return nullptr;
    }
}

Front::~Front() {
    if (!adapter) return;
    if (isActive) adapter->suspend();
    adapter->close();
    // As a host's effClose: the adapter frees the runtime object and the editor with itself.
    delete adapter;
}

quenra::TQuenra* Front::runtime() const { return adapter ? adapter->runtime : nullptr; }

bool Front::setup(double sampleRate, std::int32_t maxBlock) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return false;
    if (maxBlock <= 0) maxBlock = 1024;
    rate = sampleRate;
    blockSize = maxBlock;
    idleTime = VstTimeInfo{};
    idleTime.sampleRate = rate;
    adapter->setSampleRate(static_cast<float>(rate));
    adapter->setBlockSize(blockSize);
    fadeLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(rate * 0.01)));
    fadeCurve.resize(static_cast<std::size_t>(fadeLength) + 1);
    // A raised cosine from the effect (0) to the delayed input (1): no corner at either end.
    for (std::int32_t i = 0; i <= fadeLength; ++i)
        fadeCurve[static_cast<std::size_t>(i)] =
            0.5 - 0.5 * std::cos(3.141592653589793 * i / fadeLength);
    dryLine.assign(static_cast<std::size_t>(kChannels) * kLatency, 0.0);
    scratch.assign(static_cast<std::size_t>(kChannels) * static_cast<std::size_t>(blockSize), 0.0);
    return true;
}

void Front::setActive(bool on) {
    if (on == isActive) return;
    if (on) {
        adapter->resume();
        std::fill(dryLine.begin(), dryLine.end(), 0.0);
        dryPos = 0;
        const bool bypassed = bypassTarget.load(std::memory_order_relaxed);
        fadePos = bypassed ? fadeLength : 0;
        effectSkipped = bypassed;
        preroll = 0;
    } else {
        adapter->suspend();
    }
    isActive = on;
}

void Front::setParam(ParamId id, double normalised) {
    if (id == kParamBypass) {
        bypassTarget.store(normalisedToPlain(id, normalised) >= 0.5, std::memory_order_relaxed);
        return;
    }
    if (id >= kParamBypass || !adapter) return;
    adapter->callbacks.setParameter(adapter, static_cast<std::int32_t>(id), clamp01(normalised));
}

double Front::getParam(ParamId id) const {
    if (id == kParamBypass) return bypassTarget.load(std::memory_order_relaxed) ? 1 : 0;
    if (id >= kParamBypass || !adapter) return 0;
    return clamp01(adapter->callbacks.getParameter(adapter, static_cast<std::int32_t>(id)));
}

void Front::applyPoint(const ParamPoint& p) { setParam(p.id, p.normalised); }

// With the gate on, the noise lasts until the released envelope falls below -96 dB (up to
// about 4.2 s from full scale at 23.04 dB a second), then up to a second of the gate's timer,
// then the fade of about 3.1 s: 8.3 s plus the latency, so a host that stops a silent track
// keeps the whole fade. With the gate off and noise above 0, the noise never ends: an infinite
// tail, as the user asked for noise on silence. With no noise the output is the delayed input
// alone: the latency plus the deepest the flutter sweeps the line (0.19 of the depth, with the
// cubic's overshoot a quarter) and the cubic's reach.
std::int64_t Front::tailSamples() const {
    const quenra::TQuenra* q = runtime();
    if (!q) return kLatency;
    const double noise = q->sliderValues[TQuenraEffect::kSliderVolume];
    const bool gated = quenra::nearlyEqual(q->sliderValues[TQuenraEffect::kSliderGate], 1);
    if (noise > 0 && !gated) return kInfiniteTail;
    if (noise > 0) return kLatency + static_cast<std::int64_t>(std::ceil(8.3 * rate));
    const double depth = std::fabs(quenra::finiteGuard(q->sliderValues[TQuenraEffect::kSliderDepth]));
    return kLatency + static_cast<std::int64_t>(std::ceil(0.25 * std::min(depth, 1e6))) + 4;
}

bool Front::process(const ProcessBlock& block) {
    const std::int32_t frames = std::max<std::int32_t>(0, block.frames);
    bool usable = adapter && isActive && block.inputs && block.outputs;
    if (usable && frames > 0)
        for (int c = 0; c < kChannels; ++c)
            usable = usable && block.inputs[c] && block.outputs[c];
    if (!usable || frames == 0) {
        for (std::int32_t i = 0; i < block.pointCount; ++i) applyPoint(block.points[i]);
        if (block.outputs && frames > 0)
            for (int c = 0; c < kChannels; ++c) {
                if (!block.outputs[c]) continue;
                if (block.doublePrecision)
                    std::fill_n(static_cast<double*>(block.outputs[c]), frames, 0.0);
                else
                    std::fill_n(static_cast<float*>(block.outputs[c]), frames, 0.0f);
            }
        // A flush needs no audio: only an instance.
        return frames == 0 ? adapter != nullptr : usable;
    }
    blockTime = block.time;
    pieceOffset = 0;
    inProcess.store(true, std::memory_order_release);
    if (block.doublePrecision)
        run<double>(block);
    else
        run<float>(block);
    inProcess.store(false, std::memory_order_release);
    blockTime = nullptr;
    return true;
}

template <typename Sample>
void Front::run(const ProcessBlock& block) {
    Sample* in[kChannels];
    Sample* out[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        in[c] = static_cast<Sample*>(block.inputs[c]);
        out[c] = static_cast<Sample*>(block.outputs[c]);
    }
    const std::int32_t frames = block.frames;
    std::int32_t pos = 0;
    std::int32_t next = 0;
    for (;;) {
        // Every point up to here counts from this sample on; one out of order counts at once.
        while (next < block.pointCount &&
               std::min(std::max(block.points[next].offset, 0), frames - 1) <= pos)
            applyPoint(block.points[next++]);
        if (pos >= frames) break;
        std::int32_t end = frames;
        if (next < block.pointCount) end = std::min(end, std::max(block.points[next].offset, pos + 1));
        runPiece(in, out, pos, end - pos);
        pos = end;
    }
}

template <typename Sample>
void Front::runPiece(Sample** in, Sample** out, std::int32_t from, std::int32_t frames) {
    const auto stride = static_cast<std::size_t>(blockSize);
    while (frames > 0) {
        const std::int32_t n = std::min(frames, blockSize);
        Sample* pin[kChannels];
        Sample* pout[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            pin[c] = in[c] + from;
            pout[c] = out[c] + from;
        }
        pieceOffset = from;
        const bool bypass = bypassTarget.load(std::memory_order_relaxed);
        if (bypass && fadePos == fadeLength) {
            // Fully bypassed: the input, delayed, and nothing of the effect runs.
            for (std::int32_t i = 0; i < n; ++i) {
                for (int c = 0; c < kChannels; ++c) {
                    double& cell = dryLine[static_cast<std::size_t>(c) * kLatency + dryPos];
                    const double delayed = cell;
                    cell = static_cast<double>(pin[c][i]);  // before the write: in may be out
                    pout[c][i] = static_cast<Sample>(delayed);
                }
                if (++dryPos == kLatency) dryPos = 0;
            }
            effectSkipped = true;
        } else if (!bypass && !effectSkipped && preroll == 0 && fadePos == 0) {
            // The effect alone is heard, as nearly always: the dry line only needs the piece's
            // last inputs (those a bypass would fade to), taken before an in-place process
            // writes over them.
            const std::int32_t keep = std::min<std::int32_t>(n, kLatency);
            const std::int32_t at = (dryPos + n - keep) % kLatency;
            const std::int32_t before = std::min<std::int32_t>(keep, kLatency - at);  // up to the line's end
            for (int c = 0; c < kChannels; ++c) {
                double* line = &dryLine[static_cast<std::size_t>(c) * kLatency];
                const Sample* src = pin[c] + (n - keep);
                for (std::int32_t i = 0; i < before; ++i) line[at + i] = static_cast<double>(src[i]);
                for (std::int32_t i = before; i < keep; ++i) line[i - before] = static_cast<double>(src[i]);
            }
            dryPos = (dryPos + n) % kLatency;
            if constexpr (std::is_same_v<Sample, float>)
                adapter->processReplacing(pin, pout, n);
            else
                adapter->processDoubleReplacing(pin, pout, n);
        } else {
            if (!bypass && effectSkipped) {
                preroll = kPreroll;
                effectSkipped = false;
            }
            for (int c = 0; c < kChannels; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    scratch[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(i)] =
                        static_cast<double>(pin[c][i]);
            if constexpr (std::is_same_v<Sample, float>)
                adapter->processReplacing(pin, pout, n);
            else
                adapter->processDoubleReplacing(pin, pout, n);
            for (std::int32_t i = 0; i < n; ++i) {
                bool heard = true;  // the effect's sample stands alone
                if (preroll > 0) {
                    --preroll;
                } else if (bypass) {
                    if (fadePos < fadeLength) ++fadePos;
                } else if (fadePos > 0) {
                    --fadePos;
                }
                const double w = preroll > 0 ? 1.0 : fadeCurve[static_cast<std::size_t>(fadePos)];
                if (w > 0) heard = false;
                for (int c = 0; c < kChannels; ++c) {
                    double& cell = dryLine[static_cast<std::size_t>(c) * kLatency + dryPos];
                    const double delayed = cell;
                    cell = scratch[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(i)];
                    if (!heard)
                        pout[c][i] = static_cast<Sample>(
                            w >= 1 ? delayed : static_cast<double>(pout[c][i]) * (1 - w) + delayed * w);
                }
                if (++dryPos == kLatency) dryPos = 0;
            }
        }
        from += n;
        frames -= n;
    }
}

// ------------------------------------------------------------------------------ state

bool Front::saveState(std::vector<unsigned char>& out) {
    if (!adapter) return false;
    void* data = nullptr;
    const std::int32_t size = adapter->getChunk(&data, false);
    if (size <= 0 || !data) return false;
    out.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    out.insert(out.end(), kBypassTag, kBypassTag + sizeof kBypassTag);
    const std::uint32_t b = bypassTarget.load(std::memory_order_relaxed) ? 1 : 0;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(b >> (8 * i)));
    return true;
}

namespace {

// The bypass of our state bytes, or -1 when they are not ours or end early. A VST 2.4 chunk on
// its own (a preset or project of that format) is taken whole, as not bypassed.
int stateBypass(const void* data, std::size_t size) {
    if (!data || (size != kStateBytes && size != kChunkBytes)) return -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    float marker;
    std::memcpy(&marker, bytes, sizeof marker);
    if (marker != quenra::TQuenra::kChunkMarker) return -1;
    if (size == kChunkBytes) return 0;
    if (std::memcmp(bytes + kChunkBytes, kBypassTag, sizeof kBypassTag) != 0) return -1;
    std::uint32_t b = 0;
    for (int i = 0; i < 4; ++i)
        b |= static_cast<std::uint32_t>(bytes[kChunkBytes + sizeof kBypassTag + i]) << (8 * i);
    return b <= 1 ? static_cast<int>(b) : -1;
}

}  // namespace

bool Front::restoreState(const void* data, std::size_t size) {
    const int bypass = stateBypass(data, size);
    if (bypass < 0 || !adapter) return false;
    if (adapter->setChunk(const_cast<void*>(data), static_cast<std::int32_t>(kChunkBytes), false) <= 0)
        return false;
    bypassTarget.store(bypass == 1, std::memory_order_relaxed);
    return true;
}

bool Front::readStateValues(const void* data, std::size_t size, double values[kParamCount]) {
    const int bypass = stateBypass(data, size);
    if (bypass < 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (ParamId id = 0; id < kParamBypass; ++id) {
        float v;
        std::memcpy(&v, bytes + sizeof(float) * static_cast<std::size_t>(kSliderOfId[id]), sizeof v);
        // As a restore stores it: within the range, off the step if it was saved so.
        values[id] = plainToNormalised(id, quenra::finiteGuard(static_cast<double>(v)));
    }
    values[kParamBypass] = bypass;
    return true;
}

// ------------------------------------------------------------------------------ the host

VstIntPtr Front::master(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                        float opt) {
    if (opcode == audioMasterVersion) return 2400;
    Front* f = effect ? static_cast<Front*>(effect->user) : nullptr;
    if (!f) return 0;
    HostLink* l = f->link.load();
    switch (opcode) {
    case audioMasterGetTime: {
        if (!f->inProcess.load(std::memory_order_acquire) || !f->blockTime)
            return reinterpret_cast<VstIntPtr>(&f->idleTime);
        const TimeInfo& t = *f->blockTime;
        VstTimeInfo& v = f->processTime;
        v = VstTimeInfo{};
        v.sampleRate = f->rate;
        v.samplePos = t.samplePos + f->pieceOffset;
        VstInt32 flags = 0;
        if (t.flags & TimeInfo::kPlaying) flags |= kVstTransportPlaying;
        if (t.flags & TimeInfo::kRecording) flags |= kVstTransportRecording;
        if (t.flags & TimeInfo::kCycleActive) {
            flags |= kVstTransportCycleActive | kVstCyclePosValid;
            v.cycleStartPos = t.cycleStartPpq;
            v.cycleEndPos = t.cycleEndPpq;
        }
        if (t.flags & TimeInfo::kTempoValid) {
            flags |= kVstTempoValid;
            v.tempo = t.tempo;
        }
        if (t.flags & TimeInfo::kPpqValid) {
            flags |= kVstPpqPosValid;
            // The block's musical position moved on to the piece under way.
            v.ppqPos = t.ppqPos;
            if ((t.flags & TimeInfo::kTempoValid) && f->rate > 0)
                v.ppqPos += f->pieceOffset * t.tempo / (60.0 * f->rate);
        }
        if (t.flags & TimeInfo::kBarValid) {
            flags |= kVstBarsValid;
            v.barStartPos = t.barStartPpq;
        }
        if (t.flags & TimeInfo::kTimeSigValid) {
            flags |= kVstTimeSigValid;
            v.timeSigNumerator = t.timeSigNumerator;
            v.timeSigDenominator = t.timeSigDenominator;
        }
        v.flags = flags;
        return reinterpret_cast<VstIntPtr>(&v);
    }
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(f->rate);
    case audioMasterGetBlockSize: return f->blockSize;
    case audioMasterGetCurrentProcessLevel: return f->inProcess.load() ? 2 : 1;
    case audioMasterBeginEdit:
        if (l && editable(index)) l->beginEdit(static_cast<ParamId>(index));
        return 1;
    case audioMasterAutomate:
        if (l && editable(index))
            l->performEdit(static_cast<ParamId>(index), clamp01(static_cast<double>(opt)));
        return 1;
    case audioMasterEndEdit:
        if (l && editable(index)) l->endEdit(static_cast<ParamId>(index));
        return 1;
    case audioMasterIOChanged:
        if (l) l->restartNeeded();
        return 1;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterCanDo: {
        const char* what = static_cast<const char*>(ptr);
        return what && std::strcmp(what, "sendVstTimeInfo") == 0 ? 1 : 0;
    }
    default: return 0;
    }
}

}  // namespace front
