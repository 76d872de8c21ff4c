// What both fuzz targets share: a plug-in instance built in-process the way the module's entry
// point builds one, a host whose answers the input controls, a clock the input drives, guarded
// text buffers, one checked process call, and the check that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/quenra_effect.h"
#include "platform/vst2/aeffect.h"

class CTovek;

namespace fuzz {

// Prints what broke and where, then traps, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition)                                                \
    do {                                                                     \
        if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__);      \
    } while (0)

// Time only moves when the input says so: the frame timer stays reproducible.
class InputClock : public quenra::TimeSource {
public:
    std::uint32_t milliseconds() override { return ms; }
    std::uint32_t ms = 0;
};

// What the host answers to the plug-in's questions. There is one host per process, as there
// is one instance at a time.
struct HostAnswers {
    bool haveTime = true;  // false: audioMasterGetTime answers null
    vst2::VstTimeInfo time{};
};
HostAnswers& host();
// Back to a host at 120 bpm, 4/4, stopped.
void resetHost();

// One instance, made as VSTPluginMain makes it but with the input's clock injected.
class Instance {
public:
    Instance();
    ~Instance();  // closes the instance unless close() already did
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::VstIntPtr dispatch(vst2::VstInt32 op, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f);
    // effClose, which deletes the instance; nothing may be used afterwards.
    void close();
    bool open() const { return effect != nullptr; }

    vst2::AEffect* effect = nullptr;
    CTovek* adapter = nullptr;
    TQuenraEffect* fx = nullptr;
    InputClock clock;
};

// A 256-byte buffer, as generous hosts pass, that shows whether the plug-in kept to the length
// the standard guarantees: the text ends within `limit` bytes and nothing after it is touched.
class GuardedText {
public:
    GuardedText();
    char* data() { return bytes; }
    bool keptTo(std::size_t limit) const;
    // Nothing written at all, as after a request the plug-in declines.
    bool untouched() const { return keptTo(0); }

private:
    static constexpr unsigned char kUntouched = 0xA5;
    char bytes[256];
};

// Counts heap allocations made while the audio path runs.
void watchAllocations(bool on);
std::size_t allocationsWatched();

// One process call. Each channel buffer has guard samples after its frames; outputs are
// prefilled with a value no processed sample may have.
struct Block {
    bool doublePrecision = false;
    bool inPlace = false;
    int frames = 0;                     // what the plug-in is told; buffers hold max(frames, 0)
    std::vector<double> left, right;    // input samples, at least max(frames, 0) each
};
// Runs the block and checks that every output sample is finite and within [-1, 1], that no
// sample past `frames` was written, and that nothing was written at all for frames <= 0.
// With `noAllocation`, an allocation inside the call fails the check too.
void processChecked(vst2::AEffect* effect, const Block& block, bool noAllocation);

}  // namespace fuzz
