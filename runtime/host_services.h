// The host services the runtime and the effect call. They are declared here, below the adapter,
// and defined by it (adapter/services.cpp): the runtime names CTovek only as the address it was
// given, so it builds and is tested without the adapter, the editor or the GUI kit.
//
// Each takes the adapter first and answers 0 (or does nothing) when the adapter, or what the
// service needs, is missing. Beside each: the thread that calls it in this plug-in, and what it
// may do there. "Nothing" means it allocates nothing, takes no lock and makes no system call.
#pragma once

#include <cstdint>

class CTovek;
namespace vst2 { struct AEffect; }

// Any thread. Nothing.
vst2::AEffect* TovekGetAeffect(CTovek* a);

// Set-up: the create entry, on the thread that makes the instance, before the host has it.
// Nothing (they write fields of the adapter's AEffect).
int TovekSetInputCount(CTovek* a, std::int32_t count);
int TovekSetOutputCount(CTovek* a, std::int32_t count);
int TovekSetUniqueId(CTovek* a, std::int32_t id);
int TovekSetChunks(CTovek* a, bool flag);
int TovekSetInitialDelay(CTovek* a, std::int32_t samples);
// Set-up as above. Allocates the editor (not its window: that waits for the host's open).
int TovekCreateEditor(CTovek* a, std::int32_t width, std::int32_t height);

// Audio thread (OnBlock), and resume's OnInit. Nothing: fields the host set beforehand.
std::int32_t TovekGetInputCount(CTovek* a);
float TovekGetSampleRate(CTovek* a);
std::int32_t TovekGetBlockSize(CTovek* a);
// Audio thread (OnBlock), and resume's OnInit. Each calls the host once (audioMasterGetTime);
// what the host does there is its own affair, we allocate and lock nothing.
double TovekGetTempo(CTovek* a);
int TovekIsPlaying(CTovek* a);
int TovekIsRecording(CTovek* a);
double TovekGetBeatPosition(CTovek* a);
int TovekGetTempoAndSignature(CTovek* a, double* tempo, double* numerator, double* denominator);

// Editor thread (OnDraw). Nothing.
int TovekGetEditorSize(CTovek* a, std::int32_t* width, std::int32_t* height);
// Editor thread (OnFrameTimer). Asks the window system for a repaint (an invalidation, no paint
// of its own); no allocation, no lock.
int TovekRedrawEditor(CTovek* a);
// Editor thread, after OnDraw inside the paint. Edits made in the editor, for the host: a new
// value of host parameter `index`, normalised (0..1); and the end of every edit under way. They
// are queued and sent from the editor's thread once the paint is over (CTovek::sendEditorEdits).
// Take the adapter's edit mutex for a moment (only editor-thread code and the adapter's own
// teardown share it, never the audio thread); allocate nothing: the queue is sized beforehand.
int TovekReportEdit(CTovek* a, std::int32_t index, double value);
int TovekEndEdits(CTovek* a);
