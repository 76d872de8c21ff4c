#include "quenra.h"

#include <cstring>

#include "adapter/services.h"
#include "format.h"
#include "values.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state chunk is stored little-endian");

namespace quenra {

void CQuenraDescription::registerSlider(std::int32_t number, double* variable,
                                        double defaultValue, double minimum, double maximum,
                                        double step, const std::string& directory,
                                        const std::string& fourthText, const std::string& label,
                                        const std::string& name) {
    // A number outside the value table could never be read or written; such a slider is dropped.
    if (number < 0 || number >= kSliderCount) return;
    sliderValues[number] = defaultValue;
    TSlider s;
    s.number = number;
    s.variable = variable;
    s.defaultValue = defaultValue;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    s.directory = directory;
    s.fourthText = fourthText;
    s.label = label;
    s.name = name;
    // Options come from a directory listing; every slider here has none.
    s.optionsListed = true;
    sliders.push_back(std::move(s));
}

const TSlider* CQuenraDescription::sliderAt(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= sliders.size()) return nullptr;
    return &sliders[static_cast<std::size_t>(index)];
}

std::int32_t CQuenraStrings::slotNumber(double v) { return toInt32(v); }

const std::string& CQuenraStrings::stringSlot(double v) { return stringSlots[slotNumber(v)]; }

bool CQuenraStrings::findFileName(std::int32_t n, std::string* text) const {
    auto it = fileNameSlots.find(n);
    if (it == fileNameSlots.end()) return false;
    if (text) *text = it->second;
    return true;
}

void CQuenraStrings::formatNumber(double v, double decimals, char (&out)[256]) {
    formatFixed(v, toInt32(decimals), out, sizeof out);
}

void CQuenraFiles::serializeValue(double& x) {
    TFileSlot& slot = files[0];
    auto at = static_cast<std::size_t>(slot.position);
    if (slot.mode == 2) {
        if (slot.values.size() < at + 1) slot.values.resize(at + 1, 0.0f);
        slot.values[at] = static_cast<float>(x);
        ++slot.position;
    } else if (slot.mode == 1 && at < slot.values.size()) {
        // A restored value is stored like any other: nothing non-finite gets in.
        x = finiteGuard(static_cast<double>(slot.values[at]));
        ++slot.position;
    }
}

void TQuenra::ResetState() {
    clearMemory();
    stringSlots.clear();
    lastFrameTick = 0;
}

void TQuenra::OnResume() {
    OnInit();
    OnSliderChange();
}

std::int32_t TQuenra::InitOnce() {
    if (initCount == 0) OnInit();
    return ++initCount;
}

void TQuenra::OnFrameTimer() {
    if (!(frameRate > 0)) return;
    auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(time->milliseconds()) -
                                             static_cast<std::uint32_t>(lastFrameTick));
    if (static_cast<double>(elapsed) > 1000.0 / frameRate) {
        TovekRedrawEditor(adapter);
        lastFrameTick = time->milliseconds();
    }
}

std::int32_t TQuenra::GetStateChunk(void** data) {
    TFileSlot& slot = files[0];
    slot.name.clear();
    slot.values.assign(1, kChunkMarker);
    slot.position = 1;
    slot.mode = 2;
    OnSerialize();
    if (slot.values.size() == 1) return 0;
    if (data) *data = slot.values.data();
    return static_cast<std::int32_t>(slot.values.size() * sizeof(float));
}

std::int32_t TQuenra::SetStateChunk(const void* data, std::int32_t size, bool) {
    TFileSlot& slot = files[0];
    // Copied aside first: a host may hand back the very buffer the last save returned.
    std::vector<float> incoming;
    if (size >= 4 && data) {
        incoming.resize(static_cast<std::size_t>(size) / 4);
        std::memcpy(incoming.data(), data, incoming.size() * sizeof(float));
    }
    slot.name.clear();
    slot.values.swap(incoming);
    slot.position = 0;
    slot.mode = 1;
    if (slot.values.empty()) return size;
    // Anything without our marker (another plug-in's chunk, damage) is answered and ignored.
    if (!(slot.values[0] == kChunkMarker)) return size;
    slot.position = 1;
    InitOnce();
    OnSerialize();
    OnSliderChange();
    return size;
}

}  // namespace quenra
