#include "quenra.h"

#include "adapter/services.h"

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

std::int32_t TQuenra::SetStateChunk(const void*, std::int32_t size, bool) { return size; }

std::int32_t TQuenra::GetStateChunk(void**) { return 0; }

}  // namespace quenra
