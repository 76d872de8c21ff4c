// CTovek: the VST 2.4 face of one plug-in instance. It answers the host and reaches the
// runtime object only through its copy of the callback table.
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

// One entry per host request the runtime answers; every entry takes the adapter first.
struct TTovekCallbacks {
    void (*create)(CTovek*);
    void (*destroy)(CTovek*);
    void (*open)(CTovek*);
    void (*suspend)(CTovek*);
    void (*resume)(CTovek*);
    void (*frameTimer)(CTovek*);
    void (*close)(CTovek*);
    void (*draw)(CTovek*, double width, double height);
    void (*mouseDown)(CTovek*, double x, double y, std::int32_t buttons);
    void (*mouseUp)(CTovek*, double x, double y, std::int32_t buttons);
    void (*mouseMoved)(CTovek*, double x, double y, std::int32_t buttons);
    void (*keyDown)(CTovek*, vst2::VstKeyCode key);
    void (*keyUp)(CTovek*, vst2::VstKeyCode key);
    std::int32_t (*getVendorVersion)(CTovek*);
    bool (*getVendorString)(CTovek*, char* text);
    bool (*getProductString)(CTovek*, char* text);
    bool (*getEffectName)(CTovek*, char* text);
    void (*getProgramName)(CTovek*, char* text);
    void (*setProgramName)(CTovek*, const char* text);
    bool (*getProgramNameIndexed)(CTovek*, std::int32_t category, std::int32_t index, char* text);
    double (*getParameter)(CTovek*, std::int32_t index);
    void (*setParameter)(CTovek*, std::int32_t index, double value);
    void (*getParameterName)(CTovek*, std::int32_t index, char* text);
    void (*getParameterLabel)(CTovek*, std::int32_t index, char* text);
    void (*getParameterDisplay)(CTovek*, std::int32_t index, char* text);
    void (*processReplacing)(CTovek*, float** inputs, float** outputs, std::int32_t frames);
    void (*processDoubleReplacing)(CTovek*, double** inputs, double** outputs, std::int32_t frames);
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
