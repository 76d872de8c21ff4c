// The table entries: each turns one host request into hook calls or member reads on the
// instance's runtime object.
#include <cstring>

#include "runtime/format.h"
#include "runtime/host_services.h"
#include "runtime/quenra.h"
#include "runtime/values.h"
#include "process.h"
#include "tovek.h"

using namespace vst2;
using quenra::TQuenra;

namespace {

TQuenra* rt(CTovek* a) { return a->runtime; }

void entryCreate(CTovek* a) {
    TQuenra* q = rt(a);
    TovekSetInputCount(a, q->channelCount);
    TovekSetOutputCount(a, q->channelCount);
    TovekSetUniqueId(a, q->uniqueId);
    TovekCreateEditor(a, 400, 300);
    TovekSetChunks(a, true);
    TovekSetInitialDelay(a, q->latencySamples);
}

void entryDestroy(CTovek* a) {
    delete a->runtime;
    a->runtime = nullptr;
}

void entryOpen(CTovek* a) { rt(a)->ResetState(); }
void entrySuspend(CTovek* a) { rt(a)->OnSuspend(); }
void entryResume(CTovek* a) { rt(a)->OnResume(); }
void entryFrameTimer(CTovek* a) { rt(a)->OnFrameTimer(); }
void entryClose(CTovek* a) { rt(a)->OnClose(); }
// The paint sees one mouse state (a click no paint has seen yet comes first), and what its
// writes changed is queued for the host once OnDraw is over.
void entryDraw(CTovek* a, double, double) {
    TQuenra* q = rt(a);
    q->showMouseToPaint();
    q->OnDraw();
    q->reportEditorEdits();
    q->endMousePaint();
}

// Kit button-state bits to the bits the effect's drawing code tests.
double mouseBits(std::int32_t b) {
    return (b & 2 ? 1 : 0) + (b & 8 ? 2 : 0) + (b & 32 ? 4 : 0) + (b & 16 ? 8 : 0) +
           (b & 64 ? 16 : 0) + (b & 4 ? 64 : 0);
}

void keepRedrawing(TQuenra* q) {
    if (!(q->frameRate >= 30)) q->frameRate = 30;
}

void entryMouseDown(CTovek* a, double x, double y, std::int32_t buttons) {
    TQuenra* q = rt(a);
    q->mousePressed(x, y, mouseBits(buttons));
    keepRedrawing(q);
}

void entryMouseUp(CTovek* a, double x, double y, std::int32_t) {
    TQuenra* q = rt(a);
    q->mouseReleased(x, y);
    keepRedrawing(q);
}

void entryMouseMoved(CTovek* a, double x, double y, std::int32_t) {
    TQuenra* q = rt(a);
    q->mouseMovedTo(x, y);
    keepRedrawing(q);
}

std::int32_t entryGetVendorVersion(CTovek* a) { return rt(a)->vendorVersion; }

bool entryGetVendorString(CTovek* a, char* text) {
    copyHostText(text, rt(a)->vendorString.c_str(), kVstMaxVendorStrLen);
    return true;
}

bool entryGetProductString(CTovek* a, char* text) {
    copyHostText(text, rt(a)->productString.c_str(), kVstMaxProductStrLen);
    return true;
}

bool entryGetEffectName(CTovek* a, char* text) {
    copyHostText(text, rt(a)->effectName.c_str(), kVstMaxEffectNameLen);
    return true;
}

void entryGetProgramName(CTovek* a, char* text) {
    copyHostText(text, rt(a)->programName.c_str(), kVstMaxProgNameLen);
}

void entrySetProgramName(CTovek* a, const char* text) { rt(a)->programName = text ? text : ""; }

bool entryGetProgramNameIndexed(CTovek*, std::int32_t, std::int32_t, char*) { return false; }

double entryGetParameter(CTovek* a, std::int32_t index) {
    TQuenra* q = rt(a);
    const quenra::TSlider* s = q->sliderAt(index);
    return s ? quenra::sliderNormalised(*s, q->sliderValues[s->number]) : 0.0;
}

void entrySetParameter(CTovek* a, std::int32_t index, double x) {
    TQuenra* q = rt(a);
    const quenra::TSlider* s = q->sliderAt(index);
    if (!s) return;
    double v = quenra::sliderValueFromNormalised(*s, x);
    if (quenra::nearlyEqual(v, q->sliderValues[s->number])) return;
    q->storeSlider(s->number, v);
    if (s->variable) *s->variable = v;
    q->OnSliderChange();
}

void entryGetParameterName(CTovek* a, std::int32_t index, char* text) {
    const quenra::TSlider* s = rt(a)->sliderAt(index);
    copyHostText(text, s ? s->name.c_str() : "", kVstMaxParamStrLen);
}

void entryGetParameterLabel(CTovek* a, std::int32_t index, char* text) {
    const quenra::TSlider* s = rt(a)->sliderAt(index);
    copyHostText(text, s ? s->label.c_str() : "", kVstMaxParamStrLen);
}

void entryGetParameterDisplay(CTovek* a, std::int32_t index, char* text) {
    TQuenra* q = rt(a);
    const quenra::TSlider* s = q->sliderAt(index);
    if (!s) {
        copyHostText(text, "", kVstMaxParamStrLen);
        return;
    }
    char shown[64];
    quenra::formatFixed(q->sliderValues[s->number], 2, shown, sizeof shown);
    copyHostText(text, shown, kVstMaxParamStrLen);
}

// Both run under the adapter's chunk mutex. A save only reads shared values, beside process.
std::int32_t entryGetChunk(CTovek* a, void** data, bool) {
    quenra::SharedSection share(a->lock);
    return rt(a)->GetStateChunk(data);
}

// The first restore of our chunk initialises the effect (its layout included) and so keeps
// process out; every later one only stores slider values, which process reads whole, and
// never costs a block. The mutex held around this keeps initCount still meanwhile.
std::int32_t entrySetChunk(CTovek* a, void* data, std::int32_t size, bool preset) {
    TQuenra* q = rt(a);
    if (q->initCount == 0 && TQuenra::isStateChunk(data, size)) {
        quenra::ExclusiveSection hold(a->lock);
        return q->SetStateChunk(data, size, preset);
    }
    quenra::SharedSection share(a->lock);
    return q->SetStateChunk(data, size, preset);
}

const TTovekCallbacks kCallbacks = {
    entryCreate,           entryDestroy,
    entryOpen,             entrySuspend,
    entryResume,           entryFrameTimer,
    entryClose,            entryDraw,
    entryMouseDown,        entryMouseUp,
    entryMouseMoved,       nullptr,
    nullptr,               entryGetVendorVersion,
    entryGetVendorString,  entryGetProductString,
    entryGetEffectName,    entryGetProgramName,
    entrySetProgramName,   entryGetProgramNameIndexed,
    entryGetParameter,     entrySetParameter,
    entryGetParameterName, entryGetParameterLabel,
    entryGetParameterDisplay, processReplacingWith<TQuenra>,
    processDoubleReplacingWith<TQuenra>, entryGetChunk,
    entrySetChunk,
};

}  // namespace

const TTovekCallbacks& tovekCallbacks() { return kCallbacks; }
