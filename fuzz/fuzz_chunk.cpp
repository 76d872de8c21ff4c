// Fuzz target: the state-chunk restore. Input byte 0 picks the preset flag (bit 0) and the
// precision of the block processed afterwards (bit 1); the remaining bytes are the chunk.
//
// One instance serves every input. Each input starts from the same reference settings,
// restored from a chunk the instance saved at start-up, so what an input leaves behind can be
// predicted from that input alone: the sliders its chunk holds, the reference everywhere else.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "parameters.h"

using namespace vst2;

namespace {

fuzz::Instance* instance = nullptr;
std::vector<unsigned char> reference;  // the reference chunk, as saved
double referenceValues[fuzz::kChunkValues + 1];

float floatAt(const unsigned char* bytes, std::size_t i) {
    float f;
    std::memcpy(&f, bytes + 4 * i, 4);
    return f;
}

float parameter(int index) { return instance->effect->getParameter(instance->effect, index); }

// What getParameter answers for a slider value: (value - minimum) / (maximum - minimum).
float normalised(const fuzz::HostParameter& p, double value) {
    return static_cast<float>((value - p.minimum) / (p.maximum - p.minimum));
}

// The slider range that holds chunk entry k, if a parameter shows it.
const fuzz::HostParameter* parameterOfEntry(std::size_t k) {
    for (const fuzz::HostParameter& p : fuzz::kParameters)
        if (static_cast<std::size_t>(p.slider) == k) return &p;
    return nullptr;
}

std::vector<unsigned char> saveChunk(bool preset) {
    void* data = nullptr;
    const VstIntPtr size = instance->dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    FUZZ_CHECK(size == fuzz::kChunkBytes);
    FUZZ_CHECK(data != nullptr);
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

void restore(const unsigned char* data, std::size_t size, bool preset) {
    const VstIntPtr answer = instance->dispatch(effSetChunk, preset ? 1 : 0,
                                                static_cast<VstIntPtr>(size), const_cast<unsigned char*>(data));
    // Our chunk is taken, whatever it holds; anything else is refused with 0.
    const bool ours = fuzz::isStateChunk(data, static_cast<long long>(size));
    FUZZ_CHECK(answer == (ours ? static_cast<VstIntPtr>(size) : 0));
}

void checkParameters(const double (&values)[fuzz::kChunkValues + 1]) {
    for (int i = 0; i < fuzz::kParameterCount; ++i) {
        const fuzz::HostParameter& p = fuzz::kParameters[i];
        const float got = parameter(i);
        FUZZ_CHECK(std::isfinite(got));
        FUZZ_CHECK(got == normalised(p, values[p.slider]));
        FUZZ_CHECK(got >= 0.0f && got <= 1.0f);

        fuzz::GuardedText display;
        instance->dispatch(effGetParamDisplay, i, 0, display.data());
        FUZZ_CHECK(display.keptTo(kVstMaxParamStrLen));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::resetHost();
    instance = new fuzz::Instance();
    instance->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    instance->dispatch(effSetBlockSize, 0, 512);
    instance->dispatch(effOpen);
    instance->dispatch(effMainsChanged, 0, 1);
    // Reference settings away from the defaults, so "left unchanged" differs from "reset".
    const float settings[] = {1.0f, 0.0f, 0.5f, 0.3f, 1.0f};
    for (int i = 0; i < fuzz::kParameterCount; ++i)
        instance->effect->setParameter(instance->effect, i, settings[i]);
    reference = saveChunk(false);
    FUZZ_CHECK(floatAt(reference.data(), 0) == fuzz::kChunkMarker);
    for (int k = 1; k <= fuzz::kChunkValues; ++k) referenceValues[k] = floatAt(reference.data(), k);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const bool preset = flags & 1;
    const unsigned char* chunk = size > 0 ? data + 1 : data;
    const std::size_t length = size > 0 ? size - 1 : 0;

    restore(reference.data(), reference.size(), preset);
    checkParameters(referenceValues);

    restore(chunk, length, preset);

    // A chunk with our marker sets the values it holds, non-finite ones read as 0, those of
    // parameters clamped to their ranges; anything else changes nothing. Extra bytes beyond
    // the 64 values and a partial last float are ignored.
    double expected[fuzz::kChunkValues + 1];
    std::memcpy(expected, referenceValues, sizeof expected);
    const std::size_t floats = length / 4;
    if (fuzz::isStateChunk(chunk, static_cast<long long>(length))) {
        for (std::size_t k = 1; k < floats && k <= fuzz::kChunkValues; ++k) {
            const float f = floatAt(chunk, k);
            double v = std::isfinite(f) ? f : 0.0;
            if (const fuzz::HostParameter* p = parameterOfEntry(k))
                v = std::fmin(std::fmax(v, p->minimum), p->maximum);
            expected[k] = v;
        }
    }
    checkParameters(expected);

    // Saving now gives back exactly what was restored.
    const std::vector<unsigned char> saved = saveChunk(preset);
    FUZZ_CHECK(floatAt(saved.data(), 0) == fuzz::kChunkMarker);
    for (int k = 1; k <= fuzz::kChunkValues; ++k)
        FUZZ_CHECK(floatAt(saved.data(), static_cast<std::size_t>(k)) == static_cast<float>(expected[k]));

    // The restored settings drive the audio path: one block stays finite and in range, and
    // needs no allocation, since the instance was resumed before.
    fuzz::Block block;
    block.doublePrecision = flags & 2;
    block.frames = 64;
    for (int i = 0; i < block.frames; ++i) {
        block.left.push_back(0.5 * std::sin(0.0628 * i));
        block.right.push_back(-0.5 * std::sin(0.0628 * i));
    }
    fuzz::processChecked(instance->effect, block, true);
    return 0;
}
