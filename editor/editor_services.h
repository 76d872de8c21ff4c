// What the editor needs of the adapter that owns it: the paint's draw context slot, the font
// cache, the adapter as its effect, and calls of the callback table's editor entries (5 and 7
// to 12). Declared here, below the adapter, and defined by it (adapter/editor_link.cpp),
// so the editor names CTovek only as the address it was given. Each answers 0 (or null) when
// the adapter, or the entry, is missing.
//
// Threads: the editor's thread (the host's user-interface thread), except where said.
#pragma once

#include <cstdint>
#include <vector>

class CTovek;
namespace gui {
class CDrawContext;
class CFontDesc;
}  // namespace gui
namespace vst2 {
class AudioEffect;
struct VstKeyCode;
}  // namespace vst2

// The adapter as the effect the editor's base registers with. The thread that makes the
// editor (the create entry). Nothing.
vst2::AudioEffect* TovekGetAudioEffect(CTovek* a);

// The draw context of the paint that runs (inside TovekDrawView), else null. Nothing.
gui::CDrawContext* TovekGetDrawContext(CTovek* a);
// The adapter's font descriptions, one per name, each holding one reference; the editor adds
// to it and the adapter releases them when it goes. Nothing itself; the caller may allocate.
std::vector<gui::CFontDesc*>* TovekGetFontCache(CTovek* a);

// One paint of the view: entry 7 `draw` with `context` held as the adapter's draw context for
// the call. Shares the instance lock, waiting (by yielding) while a structural change holds
// it; the runtime's drawing may allocate (fonts, images on first use) and the backend draws.
// 1 if the entry ran.
int TovekDrawView(CTovek* a, gui::CDrawContext* context, double width, double height);
// Entry 5 `frameTimer`, from the editor's idle. Shares the instance lock as a paint does; may
// ask the window system for a repaint. 1 if the entry ran.
int TovekRunFrameTimer(CTovek* a);
// Entries 8 to 10. No lock, no allocation: the runtime's mouse state is the editor thread's.
int TovekMouseDown(CTovek* a, double x, double y, std::int32_t buttons);
int TovekMouseUp(CTovek* a, double x, double y, std::int32_t buttons);
int TovekMouseMoved(CTovek* a, double x, double y, std::int32_t buttons);
// Entries 11 and 12 (empty in this plug-in: they answer 0).
int TovekKeyDown(CTovek* a, const vst2::VstKeyCode& key);
int TovekKeyUp(CTovek* a, const vst2::VstKeyCode& key);

// Sends the edits the paints queued to the host (CTovek::sendEditorEdits): outside any paint
// and outside the instance lock, since the host may call back. Takes the edit mutex around
// the queue (never the audio thread's); allocates nothing; calls the host. With `finish`,
// every edit under way ends first (the editor closes).
int TovekSendEditorEdits(CTovek* a, bool finish);
