// CTovek: the VST 2.4 face of one plug-in instance. It answers the host and reaches the
// runtime object only through its copy of the callback table.
//
// Names a newcomer meets here:
// - the runtime (`TQuenra...`, runtime/): one object per instance holding the effect's whole
//   state (memory space, sliders, texts, images, drawing and mouse state) and the sixteen hooks
//   (`On...`) the adapter drives; it knows no host, no VST type and no GUI;
// - the effect (`TQuenraEffect`, effect/): the runtime's one concrete class, the turntable:
//   its signal path in the audio hooks and its panel in OnDraw;
// - the adapter (`CTovek`, `Tovek...`, adapter/): what the host talks to. `CTovek` derives from
//   AudioEffectX and turns each host request into one entry of `TTovekCallbacks`; the `Tovek...`
//   free functions, taking the adapter first, are what the runtime and the editor may ask of
//   it. Their headers lie below: runtime/host_services.h, runtime/drawing_services.h
//   (defined by the editor) and editor/editor_services.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/vst2/audioeffect.h"
#include "runtime/shared.h"

namespace quenra { class TQuenra; }
namespace gui {
class CDrawContext;
class CFontDesc;
}  // namespace gui

class CTovek;

// One entry per host request the runtime answers; every entry takes the adapter first. Beside
// each: the thread that calls it and what it may do there. The instance lock is the adapter's
// (`lock` below): exclusive for structural changes, shared by paints and saves, only tried by
// process. "Nothing" means the entry allocates nothing, takes no lock and calls no system.
struct TTovekCallbacks {
    // The thread that makes the instance, inside CTovek's constructor, before the host has it.
    // Sets the AEffect's facts and allocates the editor (TovekCreateEditor).
    void (*create)(CTovek*);
    // The thread that closes the instance, inside CTovek's destructor. Frees the runtime
    // object and everything it holds.
    void (*destroy)(CTovek*);
    // Open, suspend, resume, close: the host's thread for them (usually its user-interface
    // thread), the instance lock held exclusively by CTovek. Open and resume allocate (the
    // memory layout, the rings); resume may ask the host for its time information.
    void (*open)(CTovek*);
    void (*suspend)(CTovek*);
    void (*resume)(CTovek*);
    // Editor thread, from the editor's idle, the lock shared (TovekRunFrameTimer). Reads the
    // clock and may ask the window system for a repaint; allocates nothing.
    void (*frameTimer)(CTovek*);
    void (*close)(CTovek*);
    // Editor thread, inside a paint, the lock shared and the draw context set (TovekDrawView).
    // Draws through the runtime's drawing operations; may allocate a font or an image on first
    // use and read an image file; queues the edits it made (the edit mutex, a moment).
    void (*draw)(CTovek*, double width, double height);
    // Editor thread, from the view. No lock; nothing.
    void (*mouseDown)(CTovek*, double x, double y, std::int32_t buttons);
    void (*mouseUp)(CTovek*, double x, double y, std::int32_t buttons);
    void (*mouseMoved)(CTovek*, double x, double y, std::int32_t buttons);
    // Editor thread, from the view; empty in this plug-in.
    void (*keyDown)(CTovek*, vst2::VstKeyCode key);
    void (*keyUp)(CTovek*, vst2::VstKeyCode key);
    // Texts and numbers for the host: any thread. They copy into the host's buffer; nothing.
    // The program name's two are serialised by CTovek's text mutex.
    std::int32_t (*getVendorVersion)(CTovek*);
    bool (*getVendorString)(CTovek*, char* text);
    bool (*getProductString)(CTovek*, char* text);
    bool (*getEffectName)(CTovek*, char* text);
    void (*getProgramName)(CTovek*, char* text);
    // Allocates the new name.
    void (*setProgramName)(CTovek*, const char* text);
    bool (*getProgramNameIndexed)(CTovek*, std::int32_t category, std::int32_t index, char* text);
    // Parameters: any thread, the audio thread included (automation). No lock, nothing: values
    // are atomic. setParameter runs OnSliderChange when the value moved.
    double (*getParameter)(CTovek*, std::int32_t index);
    void (*setParameter)(CTovek*, std::int32_t index, double value);
    void (*getParameterName)(CTovek*, std::int32_t index, char* text);
    void (*getParameterLabel)(CTovek*, std::int32_t index, char* text);
    void (*getParameterDisplay)(CTovek*, std::int32_t index, char* text);
    // The audio thread, once CTovek has tried and got the instance lock shared (a block that
    // finds it taken is silence). After a resume: nothing, apart from the host's time
    // information, asked once per block.
    void (*processReplacing)(CTovek*, float** inputs, float** outputs, std::int32_t frames);
    void (*processDoubleReplacing)(CTovek*, double** inputs, double** outputs, std::int32_t frames);
    // Any thread but the audio thread's process, under CTovek's chunk mutex. The save shares
    // the instance lock; the first restore takes it exclusively, later ones share it. Both
    // allocate (the serialization buffer, the calling thread's copy of its save).
    std::int32_t (*getChunk)(CTovek*, void** data, bool isPreset);
    std::int32_t (*setChunk)(CTovek*, void* data, std::int32_t size, bool isPreset);
};
static_assert(sizeof(TTovekCallbacks) == 29 * sizeof(void*));

// The table every instance copies.
const TTovekCallbacks& tovekCallbacks();

class CTovek : public vst2::AudioEffectX {
public:
    static constexpr int kMidiQueueSlots = 1000;
    using MidiSlot = std::array<unsigned char, 32>;

    // Null when the host refuses (audioMasterVersion 0); the runtime object is then deleted.
    static CTovek* create(vst2::audioMasterCallback master, quenra::TQuenra* runtime,
                          const TTovekCallbacks& table);
    ~CTovek() override;

    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(vst2::VstInt32 size) override;
    void processReplacing(float** inputs, float** outputs, vst2::VstInt32 frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, vst2::VstInt32 frames) override;
    void setParameter(vst2::VstInt32 index, float value) override;
    float getParameter(vst2::VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(vst2::VstInt32 index, char* text) override;
    void getParameterDisplay(vst2::VstInt32 index, char* text) override;
    void getParameterName(vst2::VstInt32 index, char* text) override;
    vst2::VstInt32 getChunk(void** data, bool isPreset) override;
    vst2::VstInt32 setChunk(void* data, vst2::VstInt32 size, bool isPreset) override;
    bool getProgramNameIndexed(vst2::VstInt32 category, vst2::VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst2::VstInt32 getVendorVersion() override;
    vst2::VstInt32 processEvents(vst2::VstEvents* events) override;
    vst2::VstInt32 canDo(char* text) override;

    quenra::TQuenra* runtime = nullptr;
    gui::CDrawContext* drawContext = nullptr;  // the paint's draw context, only while a draw runs
    std::int32_t midiWritePosition = 0;
    std::int32_t midiReadPosition = 0;
    // One description per font name, oldest first; each holds one reference.
    std::vector<gui::CFontDesc*> fontCache;
    std::vector<MidiSlot> midiQueue;
    TTovekCallbacks callbacks;

    // Exclusive for structural changes (open, resume, suspend, the first restore, close, host
    // facts); shared by process (which only tries), paints, saves and later restores.
    quenra::InstanceLock lock;
    std::mutex chunkMutex;  // one save or restore at a time; taken before the instance lock
    std::atomic<bool> opened{false};
    std::mutex textMutex;   // the program name

    // Edits made in the editor, as the host is to hear them: audioMasterBeginEdit before a
    // parameter's first new value, audioMasterAutomate for each value, audioMasterEndEdit when
    // the press is over. The paints queue them; sendEditorEdits calls the host, from the
    // editor's thread and outside the paint and the instance lock, since a host may call back
    // into the plug-in from what it hears. Process never does either.
    // False for an index that is no parameter.
    bool queueEdit(std::int32_t index, float value);
    void queueEditsEnded();
    // Sends what waits, in order; with `finish`, every edit under way is ended first (the
    // editor closes, the instance goes). A call from inside the host's answer (a host that
    // calls back) only queues: the send under way delivers it.
    void sendEditorEdits(bool finish = false);

private:
    CTovek(vst2::audioMasterCallback master, quenra::TQuenra* runtime,
           const TTovekCallbacks& table, vst2::VstInt32 paramCount);

    struct HostEdit {
        vst2::VstInt32 opcode;
        vst2::VstInt32 index;
        float value;
    };
    void appendEdit(const HostEdit& e);
    void compactEdits();
    void endOpenEdits();

    // Everything is sized at construction: queuing never allocates.
    std::mutex editMutex;
    std::vector<HostEdit> editQueue;   // waiting, oldest first
    std::vector<HostEdit> editOutbox;  // being sent
    std::vector<unsigned char> editOpen;      // per index: begun, once the queue is sent
    std::vector<unsigned char> editOpenSent;  // per index: begun, as the host knows it
    std::vector<unsigned char> editSeen;      // scratch of compactEdits
    std::vector<float> editLast;              // scratch of compactEdits
    bool editSending = false;
};

// Copies text into a host buffer of the given guaranteed size, cut to fit, always terminated.
void copyHostText(char* dst, const char* src, std::size_t capacity);
