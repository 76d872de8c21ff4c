// Host services the runtime reaches through its adapter. Each takes the adapter first and
// answers 0 (or does nothing) when the adapter, or what the service needs, is missing.
#pragma once

#include <cstdint>

#include "platform/vst2/aeffect.h"

class CTovek;

vst2::AEffect* TovekGetAeffect(CTovek* a);
std::int32_t TovekGetInputCount(CTovek* a);
int TovekSetInputCount(CTovek* a, std::int32_t count);
int TovekSetOutputCount(CTovek* a, std::int32_t count);
int TovekSetUniqueId(CTovek* a, std::int32_t id);
int TovekSetChunks(CTovek* a, bool flag);
int TovekSetInitialDelay(CTovek* a, std::int32_t samples);
float TovekGetSampleRate(CTovek* a);
std::int32_t TovekGetBlockSize(CTovek* a);
double TovekGetTempo(CTovek* a);
int TovekIsPlaying(CTovek* a);
int TovekIsRecording(CTovek* a);
double TovekGetBeatPosition(CTovek* a);
int TovekGetTempoAndSignature(CTovek* a, double* tempo, double* numerator, double* denominator);
int TovekCreateEditor(CTovek* a, std::int32_t width, std::int32_t height);
int TovekGetEditorSize(CTovek* a, std::int32_t* width, std::int32_t* height);
int TovekRedrawEditor(CTovek* a);
// Edits made in the editor, for the host: a new value of host parameter `index`, normalised
// (0..1); and the end of every edit under way. They are queued during the paint and sent from
// the editor's thread once it is over (CTovek::sendEditorEdits).
int TovekReportEdit(CTovek* a, std::int32_t index, double value);
int TovekEndEdits(CTovek* a);
