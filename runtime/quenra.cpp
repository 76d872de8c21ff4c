#include "quenra.h"

#include <cstring>
#include <functional>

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

const TSlider* CQuenraDescription::sliderOfNumber(std::int32_t number) const {
    for (const TSlider& s : sliders)
        if (s.number == number) return &s;
    return nullptr;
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

bool CQuenraFiles::readValue(double& x) {
    TFileSlot& slot = files[0];
    auto at = static_cast<std::size_t>(slot.position);
    if (slot.mode != 1 || at >= slot.values.size()) return false;
    // A restored value is stored like any other: nothing non-finite gets in.
    x = finiteGuard(static_cast<double>(slot.values[at]));
    ++slot.position;
    return true;
}

void CQuenraFiles::serializeValue(double& x) {
    TFileSlot& slot = files[0];
    if (slot.mode != 2) {
        readValue(x);
        return;
    }
    auto at = static_cast<std::size_t>(slot.position);
    if (slot.values.size() < at + 1) slot.values.resize(at + 1, 0.0f);
    slot.values[at] = static_cast<float>(x);
    ++slot.position;
}

void CQuenraFiles::serializeValue(RelaxedDouble& x) {
    if (files[0].mode == 2) {
        double d = x;
        serializeValue(d);
        return;  // a save only reads: an edit made meanwhile must not be written over
    }
    double d = 0;
    if (!readValue(d)) return;
    // The audio thread may read the value the moment it is stored, so it goes in already
    // within its slider's range (not onto its step: the restore brings back what was saved).
    const std::less<const RelaxedDouble*> before;
    const RelaxedDouble* first = sliderValues;
    if (!before(&x, first) && before(&x, first + kSliderCount)) {
        if (const TSlider* s = sliderOfNumber(static_cast<std::int32_t>(&x - first))) {
            const double low = std::fmin(s->minimum, s->maximum);
            const double high = std::fmax(s->minimum, s->maximum);
            if (d < low) d = low;
            if (d > high) d = high;
        }
    }
    x = d;
}

bool CQuenraFiles::isStateChunk(const void* data, std::int32_t size) {
    if (!data || size < 4) return false;
    float first;
    std::memcpy(&first, data, sizeof first);
    return first == kChunkMarker;
}

const std::vector<float>& CQuenraFiles::keepForThisThread(const std::vector<float>& values) {
    const std::thread::id self = std::this_thread::get_id();
    TSaveCopy* copy = nullptr;
    for (TSaveCopy& c : saveCopies)
        if (c.thread == self) copy = &c;
    if (!copy) {
        // An unused copy, else the one whose thread saved least recently.
        copy = &saveCopies[0];
        for (TSaveCopy& c : saveCopies)
            if (c.lastUse < copy->lastUse) copy = &c;
        copy->thread = self;
    }
    copy->lastUse = ++saveCount;
    // Same size as before (always, for one effect): the copy is rewritten where it stands.
    copy->values.assign(values.begin(), values.end());
    return copy->values;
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
    // The host copies the bytes after this returns, perhaps while another thread saves or
    // restores: it gets a copy that only its own thread's next save changes.
    const std::vector<float>& kept = keepForThisThread(slot.values);
    if (data) *data = const_cast<float*>(kept.data());
    return static_cast<std::int32_t>(kept.size() * sizeof(float));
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
    // Anything without our marker (another plug-in's chunk, damage, nothing at all) is ignored,
    // and the host is told that nothing was taken.
    const auto bytes = static_cast<std::int32_t>(slot.values.size() * sizeof(float));
    if (!isStateChunk(slot.values.data(), bytes)) return 0;
    slot.position = 1;
    InitOnce();
    OnSerialize();
    OnSliderChange();
    return size;
}

}  // namespace quenra
