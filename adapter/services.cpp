/*
 * Carries the runtime's questions and requests to the adapter it is given, as plain functions that
 * tolerate a null adapter. Setters answer 1 when carried out and 0 when not; getters fall back to
 * zero or null. Tempo, position and transport state come from the host's time record, asked for
 * again on each call, while size and repaint requests go to the editor that TovekCreateEditor
 * made. Edits are only queued here.
 */
#include "runtime/host_services.h"

#include "editor/tovek_editor.h"
#include "tovek.h"

using namespace vst2;

namespace {

const VstTimeInfo* timeInfo(CTovek* a, VstInt32 filter) { return a->getTimeInfo(filter); }

// The cast is unchecked and relies on TovekCreateEditor having made the editor; a null editor
// stays null.
CTovekEditor* editorOf(CTovek* a) { return static_cast<CTovekEditor*>(a->getEditor()); }

}  // namespace

AEffect* TovekGetAeffect(CTovek* a) { return a ? a->getAeffect() : nullptr; }

std::int32_t TovekGetInputCount(CTovek* a) { return a ? a->getAeffect()->numInputs : 0; }

int TovekSetInputCount(CTovek* a, std::int32_t count) {
    if (!a) return 0;
    a->setNumInputs(count);
    return 1;
}

int TovekSetOutputCount(CTovek* a, std::int32_t count) {
    if (!a) return 0;
    a->setNumOutputs(count);
    return 1;
}

int TovekSetUniqueId(CTovek* a, std::int32_t id) {
    if (!a) return 0;
    a->setUniqueID(id);
    return 1;
}

int TovekSetChunks(CTovek* a, bool flag) {
    if (!a) return 0;
    a->programsAreChunks(flag);
    return 1;
}

int TovekSetInitialDelay(CTovek* a, std::int32_t samples) {
    if (!a) return 0;
    a->setInitialDelay(samples);
    return 1;
}

float TovekGetSampleRate(CTovek* a) { return a ? a->getSampleRate() : 0.0f; }

std::int32_t TovekGetBlockSize(CTovek* a) { return a ? a->getBlockSize() : 0; }

double TovekGetTempo(CTovek* a) {
    const VstTimeInfo* t = a ? timeInfo(a, kVstTempoValid) : nullptr;
    return t ? t->tempo : 0.0;
}

int TovekIsPlaying(CTovek* a) {
    const VstTimeInfo* t = a ? timeInfo(a, kVstTransportPlaying) : nullptr;
    // The filter only states what is wanted, so the answer is read from the flag in the returned
    // record.
    return t && (t->flags & kVstTransportPlaying) ? 1 : 0;
}

int TovekIsRecording(CTovek* a) {
    const VstTimeInfo* t = a ? timeInfo(a, kVstTransportRecording) : nullptr;
    return t && (t->flags & kVstTransportRecording) ? 1 : 0;
}

double TovekGetBeatPosition(CTovek* a) {
    const VstTimeInfo* t = a ? timeInfo(a, kVstPpqPosValid) : nullptr;
    return t ? t->ppqPos : 0.0;
}

// A null output pointer skips that value; when the answer is 0, none of them is written.
int TovekGetTempoAndSignature(CTovek* a, double* tempo, double* numerator, double* denominator) {
    const VstTimeInfo* t = a ? timeInfo(a, kVstTempoValid | kVstTimeSigValid) : nullptr;
    if (!t) return 0;
    if (tempo) *tempo = t->tempo;
    if (numerator) *numerator = static_cast<double>(t->timeSigNumerator);
    if (denominator) *denominator = static_cast<double>(t->timeSigDenominator);
    return 1;
}

int TovekCreateEditor(CTovek* a, std::int32_t width, std::int32_t height) {
    // A second call answers 0 and leaves the first editor, with its size, in place.
    if (!a || a->getEditor()) return 0;
    // The editor's base registers it with the adapter, which owns it from then on.
    new CTovekEditor(a, width, height);
    return 1;
}

int TovekGetEditorSize(CTovek* a, std::int32_t* width, std::int32_t* height) {
    CTovekEditor* e = a ? editorOf(a) : nullptr;
    if (!e) return 0;
    if (width) *width = e->width;
    if (height) *height = e->height;
    return 1;
}

int TovekRedrawEditor(CTovek* a) {
    CTovekEditor* e = a ? editorOf(a) : nullptr;
    // An editor can exist without a view, and then there is nothing to repaint.
    CTovekView* view = e ? e->getView() : nullptr;
    if (!view) return 0;
    view->invalidRect(gui::CRect{view->left, view->top, view->right, view->bottom});
    return 1;
}

int TovekReportEdit(CTovek* a, std::int32_t index, double value) {
    // The value is narrowed to float; an index outside the parameters answers 0 and queues
    // nothing.
    return a && a->queueEdit(index, static_cast<float>(value)) ? 1 : 0;
}

int TovekEndEdits(CTovek* a) {
    if (!a) return 0;
    a->queueEditsEnded();
    return 1;
}
