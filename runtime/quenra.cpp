#include "quenra.h"

#include <cstring>
#include <functional>

#include "host_services.h"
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

void CQuenraSliders::editSlider(std::int32_t number, double value) {
    if (number < 0 || number >= kSliderCount) return;
    TEditTrack& t = editTracks[number];
    if (!t.touched) {
        t.touched = true;
        t.before = sliderValues[number];
    }
    storeSlider(number, value);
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
        x = d;
        sliderWrites.fetch_add(1, std::memory_order_release);
        return;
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

void CQuenraMouse::mousePressed(double x, double y, double buttons) {
    latest = TMouseEvent{finiteGuard(x), finiteGuard(y), finiteGuard(buttons), true};
    mouseX = latest.x;
    mouseY = latest.y;
    mouseButtons = latest.buttons;
    waitForPaint(latest);
}

void CQuenraMouse::mouseReleased(double x, double y) {
    latest = TMouseEvent{finiteGuard(x), finiteGuard(y), 0, false};
    mouseX = latest.x;
    mouseY = latest.y;
    mouseButtons = 0;
    waitForPaint(latest);
}

void CQuenraMouse::mouseMovedTo(double x, double y) {
    latest.x = finiteGuard(x);
    latest.y = finiteGuard(y);
    mouseX = latest.x;
    mouseY = latest.y;
}

void CQuenraMouse::waitForPaint(const TMouseEvent& e) {
    if (!e.press) {
        // Two releases in a row look the same to a paint: the later one stands for both.
        if (waitingCount > 0 && !waiting[waitingCount - 1].press) {
            waiting[waitingCount - 1] = e;
            return;
        }
    } else {
        int presses = 0, oldest = -1;
        for (int i = waitingCount - 1; i >= 0; --i)
            if (waiting[i].press) {
                ++presses;
                oldest = i;
            }
        if (presses >= kWaitingClicks) {
            // The oldest click goes: its press, and its release when that waits too.
            dropWaiting(oldest);
            if (oldest < waitingCount && !waiting[oldest].press) dropWaiting(oldest);
        }
    }
    constexpr int capacity = static_cast<int>(sizeof waiting / sizeof waiting[0]);
    if (waitingCount == capacity) dropWaiting(0);  // not reached: the rules above bound it
    waiting[waitingCount++] = e;
}

void CQuenraMouse::dropWaiting(int at) {
    for (int i = at; i + 1 < waitingCount; ++i) waiting[i] = waiting[i + 1];
    --waitingCount;
}

void CQuenraMouse::showMouseToPaint() {
    TMouseEvent shown = latest;
    if (waitingCount > 0) {
        shown = waiting[0];
        dropWaiting(0);
    }
    mouseX = shown.x;
    mouseY = shown.y;
    mouseButtons = shown.buttons;
    shownButtons = shown.buttons;
}

void CQuenraMouse::endMousePaint() {
    mouseX = latest.x;
    mouseY = latest.y;
    mouseButtons = latest.buttons;
}

void TQuenra::reportEditorEdits() {
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        const TSlider& s = sliders[i];
        TEditTrack& t = editTracks[s.number];
        if (!t.touched) continue;
        t.touched = false;  // here, so that a second parameter on this slider reports nothing
        // Small steps add up against the value reported; a value someone else set in between
        // is what the host knows now.
        const double from = nearlyEqual(t.before, t.reported) ? t.reported : t.before;
        const double value = sliderValues[s.number];
        if (nearlyEqual(value, from)) continue;
        t.reported = value;
        const double normalised = sliderNormalised(s, value);
        TovekReportEdit(adapter, static_cast<std::int32_t>(i),
                        normalised < 0 ? 0 : normalised > 1 ? 1 : normalised);
    }
    for (TEditTrack& t : editTracks) t.touched = false;
    // This paint saw the release (or no press at all): every edit of the press is over.
    if (nearlyEqual(paintedButtons(), 0)) TovekEndEdits(adapter);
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
    // Unsigned: the time since the last redraw is never negative, across the counter's wrap
    // and from lastFrameTick 0 alike, so the editor can never stop redrawing.
    const std::uint32_t elapsed =
        time->milliseconds() - static_cast<std::uint32_t>(lastFrameTick);
    if (static_cast<double>(elapsed) > 1000.0 / frameRate) {
        TovekRedrawEditor(adapter);
        lastFrameTick = static_cast<std::int32_t>(time->milliseconds());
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
