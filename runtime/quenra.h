// The runtime object: one per plug-in instance, holding the whole state of the effect. Each
// class of the chain adds one facility; TQuenra declares the hooks the adapter drives.
//
// Names a newcomer meets here:
// - the runtime (`TQuenra`, the `CQuenra...` chain below it, runtime/): the effect's state and
//   its hooks (`On...`), with the facilities the hooks use: sliders, memory space, texts,
//   the state chunk, drawing operations (`gfx...`) and mouse state;
// - the effect (`TQuenraEffect`, effect/): the one class derived from it, filling the hooks
//   with the turntable's signal path and its editor panel;
// - the adapter (`CTovek`, adapter/): the VST 2.4 plug-in object that owns this one, runs the
//   hooks for the host through its callback table, and answers the `Tovek...` functions the
//   runtime calls (runtime/host_services.h; the drawing ones, runtime/drawing_services.h, the
//   editor answers). The runtime holds the adapter's address only and includes none of its
//   headers.
//
// Threads: each hook says which thread runs it and what it may do there. The adapter holds
// the instance lock around them as said; "nothing" means no allocation, no lock, no system
// call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "shared.h"
#include "sliders.h"
#include "timesource.h"

class CTovek;
struct TTovekImage;

namespace quenra {

class CQuenraMemory {
public:
    // Cell reads and writes at base + offset. Reads of untouched regions give 0.
    double memoryRead(double base, double offset = 0) const {
        return memory.read(MemorySpace::cellAddress(base + offset));
    }
    void memoryWrite(double base, double offset, double value) {
        memory.write(MemorySpace::cellAddress(base + offset), value);
    }
    void clearMemory() { memory.clear(); }

    MemorySpace memory;

protected:
    CQuenraMemory() = default;
    ~CQuenraMemory() = default;
};

class CQuenraTovek : public CQuenraMemory {
public:
    CTovek* adapter = nullptr;

protected:
    ~CQuenraTovek() = default;
};

class CQuenraSliders : public CQuenraTovek {
public:
    // After resume's OnInit (exclusive lock), after a restore, and from setParameter on any
    // thread, the audio thread included, with no lock: nothing (this effect's is empty).
    virtual void OnSliderChange() {}

    // The editor's write of a slider value: stored as any other, and noted, so that what the
    // paint changed can be told to the host once the paint is over. Numbers outside the
    // value table are ignored.
    void editSlider(std::int32_t number, double value);

    // Written by the host's parameter calls and the editor, read by the audio hooks.
    RelaxedDouble sliderValues[kSliderCount];
    // Stores a slider value and counts the write: a block under way reads the count at every
    // sample, so the value counts from its next sample. Any thread; no lock, no allocation.
    void storeSlider(std::int32_t number, double value) {
        sliderValues[number] = value;
        sliderWrites.fetch_add(1, std::memory_order_release);
    }
    // Slider writes so far (it wraps; only a change of it means anything).
    std::atomic<std::uint32_t> sliderWrites{0};

protected:
    ~CQuenraSliders() = default;

    // One slider as the editor's edits left it, on the editor's thread only.
    struct TEditTrack {
        bool touched = false;  // written during the paint that runs
        double before = 0;     // the value when the paint first wrote it
        double reported = 0;   // the last value the host was given
    };
    TEditTrack editTracks[kSliderCount];
};

class CQuenraSamples : public CQuenraSliders {
public:
    // The audio thread, the instance lock shared (only tried). After a resume: nothing but
    // OnBlock's questions to the host for its time information.
    virtual void OnBlock() {}
    virtual void OnSample() {}

    static constexpr int kMaxChannels = 64;
    double channelSamples[kMaxChannels] = {};

protected:
    ~CQuenraSamples() = default;
};

class CQuenraDescription : public CQuenraSamples {
public:
    std::vector<TSlider> sliders;
    std::string effectName;
    std::string productString;
    std::string vendorString;
    std::string programName;
    std::int32_t vendorVersion = 0;
    std::int32_t uniqueId = 0;
    std::int32_t channelCount = 0;
    std::int32_t latencySamples = 0;  // reported to the host as the initial delay

    // Registration, in the order the host is to see the parameters.
    void registerSlider(std::int32_t number, double* variable, double defaultValue, double minimum,
                        double maximum, double step, const std::string& directory,
                        const std::string& fourthText, const std::string& label,
                        const std::string& name);

    // Host parameter index to its slider; null outside the registered range.
    const TSlider* sliderAt(std::int32_t index) const;
    // The slider that shows value `number` (the first registered for it); null for a number
    // no slider uses.
    const TSlider* sliderOfNumber(std::int32_t number) const;

protected:
    ~CQuenraDescription() = default;
};

class CQuenraStrings : public CQuenraDescription {
public:
    // The slot a value designates (biased truncation, as for every index).
    static std::int32_t slotNumber(double v);
    // The text of string slot v; a slot never declared is created empty.
    const std::string& stringSlot(double v);
    void declareString(std::int32_t n, const std::string& text) { stringSlots[n] = text; }
    void declareFileName(std::int32_t n, const std::string& text) { fileNameSlots[n] = text; }
    // Never creates a slot.
    bool findFileName(std::int32_t n, std::string* text) const;
    // "%.*f" with the precision designated by the second value, into a 256-byte buffer.
    static void formatNumber(double v, double decimals, char (&out)[256]);

    std::map<std::int32_t, std::string> stringSlots;
    std::map<std::int32_t, std::string> fileNameSlots;

protected:
    ~CQuenraStrings() = default;
};

struct TFileSlot {
    std::string name;
    std::int32_t position = 0;
    std::vector<float> values;
    std::int32_t mode = 0;  // 0 closed, 1 read, 2 write
};

// One thread's copy of its last save: what the host reads while other threads save and restore.
struct TSaveCopy {
    std::thread::id thread;  // default: unused
    std::uint64_t lastUse = 0;
    std::vector<float> values;
};

class CQuenraFiles : public CQuenraStrings {
public:
    static constexpr float kChunkMarker = -1000.0f;
    // Threads with a save copy of their own; a further thread takes over the least recently used.
    static constexpr int kSaveCopies = 8;

    // Moves one value between x and the serialization buffer, in the buffer's direction.
    void serializeValue(double& x);
    // The same for a shared value; a slider value is restored into its slider's range.
    void serializeValue(RelaxedDouble& x);

    // A chunk a restore acts on: at least one whole float, the first our marker.
    static bool isStateChunk(const void* data, std::int32_t size);

    std::vector<TFileSlot> files = std::vector<TFileSlot>(1);
    std::array<TSaveCopy, kSaveCopies> saveCopies;

protected:
    // The calling thread's copy of `values`; its address stays until this thread saves again
    // (or eight other threads have saved since). Saves run one at a time (the adapter's chunk
    // mutex), so the table needs no lock of its own.
    const std::vector<float>& keepForThisThread(const std::vector<float>& values);

    ~CQuenraFiles() = default;

private:
    // Reads one value in read mode; false (x untouched) otherwise or past the end.
    bool readValue(double& x);
    std::uint64_t saveCount = 0;
};

struct TFontSlot {
    std::string name;
    double size = 0;
    std::int32_t style = 0;  // 1 bold, 2 italic, 4 underline
};

class CQuenraFonts : public CQuenraFiles {
public:
    // Defines font slot `font` from the name in a string slot, a size (scaled by 0.85 when
    // positive) and style letters packed into a number ("b", "i", "u"), and selects it.
    void gfxSetFont(double font, double nameSlot, double size, double styleLetters);

    // Distance between two text lines; each line is drawn in a box textHeight + 2 high.
    double textHeight = 0;
    std::map<std::int32_t, TFontSlot> fontSlots;

protected:
    ~CQuenraFonts() = default;
};

struct TImageSlot {
    TTovekImage* handle = nullptr;  // null until the first load attempt
    double width = 0, height = 0;
};

// Colour channel (nominally 0..1) to a byte: scaled, biased away from zero, truncated, clamped.
std::int32_t colourByte(double channel);

class CQuenraGraphics : public CQuenraFonts {
public:
    // The runtime's drawing operations, in its own conventions: a pen that moves as things are
    // drawn, a colour of four channels, texts in numbered slots, images by number.
    void gfxRect(double x, double y, double width, double height);
    void gfxLine(double x1, double y1, double x2, double y2, double smooth);
    void gfxDrawString(double slot);
    void gfxDrawNumber(double value, double digits);
    void gfxBlit(double image);

    // Loads image `index` on first use (module resource, else the named file next to the
    // module); a failed load is final and reported once.
    TImageSlot& imageLookup(std::int32_t index);

    double drawX = 0, drawY = 0;
    double drawRed = 0, drawGreen = 0, drawBlue = 0, drawAlpha = 0;
    RelaxedDouble frameRate = 0;  // raised by mouse events, set by OnInit on any thread
    std::int32_t lastFrameTick = 0;
    std::map<std::int32_t, TImageSlot> imageSlots;

    // Where image files are looked for, and where load failures are reported; tests swap them.
    std::string (*imageDirectory)() = nullptr;  // null: the plug-in module's directory
    int (*debugLogLine)(const std::string& line) = nullptr;  // null: the debug log

protected:
    ~CQuenraGraphics();

private:
    void drawTextLines(const char* text);
};

struct TMouseEvent {
    double x = 0, y = 0, buttons = 0;
    bool press = false;  // a press, else a release (or, outside the queue, the latest state)
};

class CQuenraMouse : public CQuenraGraphics {
public:
    // The latest event's state; while a paint runs, the state that paint is to see.
    double mouseX = 0, mouseY = 0, mouseButtons = 0;

    // The mouse entries. A press or release also waits until a paint has seen it, so that a
    // click quicker than the frame rate still reaches the panel, which reads the mouse only
    // while it paints. Values are stored through the finite guard.
    void mousePressed(double x, double y, double buttons);
    void mouseReleased(double x, double y);
    void mouseMovedTo(double x, double y);

    // Around one paint: shows it the oldest press or release no paint has seen yet (each gets
    // a paint of its own, in order), else the latest state; afterwards the latest state again.
    void showMouseToPaint();
    void endMousePaint();
    // The buttons the running (or last) paint was shown.
    double paintedButtons() const { return shownButtons; }
    // Presses and releases still waiting for a paint.
    int waitingMouseEvents() const { return waitingCount; }

    // Clicks that may wait; an older one is dropped for a newer.
    static constexpr int kWaitingClicks = 2;

protected:
    ~CQuenraMouse() = default;

private:
    void waitForPaint(const TMouseEvent& e);
    void dropWaiting(int at);

    TMouseEvent latest;
    // At most kWaitingClicks presses, each with its release, and the release of a press a
    // paint has seen already.
    TMouseEvent waiting[2 * kWaitingClicks + 1];
    int waitingCount = 0;
    double shownButtons = 0;
};

class TQuenra : public CQuenraMouse {
public:
    TQuenra() = default;
    TQuenra(const TQuenra&) = delete;
    TQuenra& operator=(const TQuenra&) = delete;
    // The thread that closes the instance (the destroy entry). Frees everything.
    virtual ~TQuenra() = default;

    // effOpen, on the host's thread for it, the instance lock exclusive. Frees the memory
    // space; this effect's declares its texts (allocates).
    virtual void ResetState();
    // effClose and effMainsChanged 0, the lock exclusive. Nothing (empty here).
    virtual void OnClose() {}
    virtual void OnSuspend() {}
    // effMainsChanged 1, the lock exclusive: OnInit, then OnSliderChange. This effect's OnInit
    // lays out and clears its memory (allocates on the first resume) and asks the host for its
    // facts; InitOnce, from the first restore, does the same under the same lock.
    virtual void OnResume();
    virtual void OnInit() {}
    virtual std::int32_t InitOnce();
    // The editor's thread, inside a paint, the lock shared. Draws through the adapter's
    // drawing functions; may allocate (texts, a font or an image on first use, the edit
    // tracks) and load an image file; never waits for the audio thread.
    virtual void OnDraw() {}
    // The editor's thread, from the editor's idle, the lock shared. Reads the clock and may
    // ask for a repaint (TovekRedrawEditor); nothing else.
    virtual void OnFrameTimer();
    // Inside GetStateChunk and SetStateChunk: any thread but the audio thread's process, under
    // the adapter's chunk mutex; the save shares the lock, the first restore holds it
    // exclusively and later ones share it. They allocate (the serialization buffer, the
    // calling thread's copy of its save).
    virtual void OnSerialize() {}
    virtual std::int32_t SetStateChunk(const void* data, std::int32_t size, bool preset);
    virtual std::int32_t GetStateChunk(void** data);

    // After each paint: every parameter the paint's writes moved goes, as its new normalised
    // value, to the adapter's host queue, which begins the host's edit of it if none is under
    // way; a paint that saw no button ends every edit. Moved means by the equality tolerance
    // or more, in slider units, from the value last reported, or from the value the paint
    // found when something else (the host, a restore) changed it since.
    // The editor's thread, inside the paint after OnDraw. Takes the adapter's edit mutex for a
    // moment per report; allocates nothing.
    void reportEditorEdits();

    std::int32_t initCount = 0;

    // The clock the frame timer reads; tests may swap it.
    TimeSource* time = &systemTime();
};

}  // namespace quenra

using quenra::TQuenra;
