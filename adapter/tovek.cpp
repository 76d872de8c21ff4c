#include "tovek.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/kit.h"
#include "runtime/quenra.h"

using namespace vst2;

void copyHostText(char* dst, const char* src, std::size_t capacity) {
    if (!dst || capacity == 0) return;
    std::size_t n = src ? std::strlen(src) : 0;
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

CTovek* CTovek::create(audioMasterCallback master, quenra::TQuenra* runtime,
                       const TTovekCallbacks& table) {
    if (!master || master(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        delete runtime;
        return nullptr;
    }
    return new CTovek(master, runtime, table, static_cast<VstInt32>(runtime->sliders.size()));
}

CTovek::CTovek(audioMasterCallback master, quenra::TQuenra* rt, const TTovekCallbacks& table,
               VstInt32 paramCount)
    : AudioEffectX(master, 1, paramCount),
      runtime(rt),
      midiQueue(kMidiQueueSlots),
      callbacks(table) {
    const auto params = static_cast<std::size_t>(paramCount > 0 ? paramCount : 0);
    // Compacted, the queue holds at most a begin, a value and an end per parameter; the rest
    // is room, so that in the usual case every value a paint made reaches the host.
    editQueue.reserve(3 * params + 64);
    editOutbox.reserve(editQueue.capacity());
    editOpen.assign(params, 0);
    editOpenSent.assign(params, 0);
    editSeen.assign(params, 0);
    editLast.assign(params, 0.0f);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    if (callbacks.create) callbacks.create(this);
}

CTovek::~CTovek() {
    // A host that closes the instance while a press in the editor is under way hears the
    // edits end; the editor, deleted after the runtime, sends nothing.
    sendEditorEdits(true);
    if (callbacks.destroy) callbacks.destroy(this);
    for (gui::CFontDesc* f : fontCache) f->forget();
    fontCache.clear();
}

// Structural changes hold the instance lock exclusively, so neither a process call nor a paint
// sees the state half rebuilt.
void CTovek::open() {
    // Only the first effOpen starts the instance (effClose ends it): another one would wipe the
    // layout a resume made, leaving the audio path silent and allocating until the next resume.
    if (opened.exchange(true)) return;
    quenra::ExclusiveSection hold(lock);
    if (callbacks.open) callbacks.open(this);
}

void CTovek::close() {
    quenra::ExclusiveSection hold(lock);
    if (callbacks.close) callbacks.close(this);
}

void CTovek::suspend() {
    quenra::ExclusiveSection hold(lock);
    if (callbacks.suspend) callbacks.suspend(this);
}

void CTovek::resume() {
    AudioEffectX::resume();
    quenra::ExclusiveSection hold(lock);
    if (callbacks.resume) callbacks.resume(this);
}

void CTovek::setSampleRate(float rate) {
    quenra::ExclusiveSection hold(lock);
    AudioEffectX::setSampleRate(rate);
}

void CTovek::setBlockSize(VstInt32 size) {
    quenra::ExclusiveSection hold(lock);
    AudioEffectX::setBlockSize(size);
}

namespace {

// What a block gets when a structural change holds the instance: silence, never a wait.
template <typename Sample>
void silence(Sample** outputs, VstInt32 channels, VstInt32 frames) {
    if (!outputs || frames <= 0) return;
    for (VstInt32 c = 0; c < channels; ++c)
        if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, Sample(0));
}

}  // namespace

void CTovek::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (!lock.tryShared()) return silence(outputs, cEffect.numOutputs, frames);
    if (callbacks.processReplacing) callbacks.processReplacing(this, inputs, outputs, frames);
    lock.unlockShared();
}

void CTovek::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
    if (!lock.tryShared()) return silence(outputs, cEffect.numOutputs, frames);
    if (callbacks.processDoubleReplacing)
        callbacks.processDoubleReplacing(this, inputs, outputs, frames);
    lock.unlockShared();
}

void CTovek::setParameter(VstInt32 index, float value) {
    if (callbacks.setParameter) callbacks.setParameter(this, index, static_cast<double>(value));
}

float CTovek::getParameter(VstInt32 index) {
    return callbacks.getParameter ? static_cast<float>(callbacks.getParameter(this, index)) : 0.0f;
}

void CTovek::setProgramName(char* name) {
    std::lock_guard<std::mutex> hold(textMutex);
    if (callbacks.setProgramName) callbacks.setProgramName(this, name);
}

void CTovek::getProgramName(char* name) {
    std::lock_guard<std::mutex> hold(textMutex);
    if (callbacks.getProgramName) callbacks.getProgramName(this, name);
}

void CTovek::getParameterLabel(VstInt32 index, char* text) {
    if (callbacks.getParameterLabel) callbacks.getParameterLabel(this, index, text);
}

void CTovek::getParameterDisplay(VstInt32 index, char* text) {
    if (callbacks.getParameterDisplay) callbacks.getParameterDisplay(this, index, text);
}

void CTovek::getParameterName(VstInt32 index, char* text) {
    if (callbacks.getParameterName) callbacks.getParameterName(this, index, text);
}

// Saves and restores share the serialization buffer and the effect's loop counter, so they
// run one at a time. The chunk mutex comes first, the instance lock (taken by the entries,
// which know whether a restore rebuilds anything) second; process never takes the mutex.
VstInt32 CTovek::getChunk(void** data, bool isPreset) {
    std::lock_guard<std::mutex> hold(chunkMutex);
    return callbacks.getChunk ? callbacks.getChunk(this, data, isPreset) : 0;
}

VstInt32 CTovek::setChunk(void* data, VstInt32 size, bool isPreset) {
    std::lock_guard<std::mutex> hold(chunkMutex);
    return callbacks.setChunk ? callbacks.setChunk(this, data, size, isPreset) : 0;
}

bool CTovek::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
    return callbacks.getProgramNameIndexed &&
           callbacks.getProgramNameIndexed(this, category, index, text);
}

bool CTovek::getEffectName(char* name) {
    return callbacks.getEffectName && callbacks.getEffectName(this, name);
}

bool CTovek::getVendorString(char* text) {
    return callbacks.getVendorString && callbacks.getVendorString(this, text);
}

bool CTovek::getProductString(char* text) {
    return callbacks.getProductString && callbacks.getProductString(this, text);
}

VstInt32 CTovek::getVendorVersion() {
    return callbacks.getVendorVersion ? callbacks.getVendorVersion(this) : 0;
}

VstInt32 CTovek::processEvents(VstEvents* events) {
    if (!events) return 1;
    // The record declares two slots, but a host allocates as many as it sends: walk it as the
    // pointer array it is.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* ev = list[i];
        if (!ev || ev->type != kVstMidiType) continue;
        std::memcpy(midiQueue[static_cast<std::size_t>(midiWritePosition)].data(), ev,
                    sizeof(VstMidiEvent));
        if (++midiWritePosition >= kMidiQueueSlots) midiWritePosition = 0;
    }
    return 1;
}

VstInt32 CTovek::canDo(char* text) {
    return text && std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1 : -1;
}

// ------------------------------------------------------------------------------ editor edits

bool CTovek::queueEdit(std::int32_t index, float value) {
    std::lock_guard<std::mutex> hold(editMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= editOpen.size()) return false;
    const auto i = static_cast<std::size_t>(index);
    if (!editOpen[i]) {
        appendEdit({audioMasterBeginEdit, index, 0.0f});
        editOpen[i] = 1;
    }
    appendEdit({audioMasterAutomate, index, value});
    return true;
}

void CTovek::queueEditsEnded() {
    std::lock_guard<std::mutex> hold(editMutex);
    endOpenEdits();
}

void CTovek::endOpenEdits() {
    for (std::size_t i = 0; i < editOpen.size(); ++i) {
        if (!editOpen[i]) continue;
        appendEdit({audioMasterEndEdit, static_cast<VstInt32>(i), 0.0f});
        editOpen[i] = 0;
    }
}

void CTovek::appendEdit(const HostEdit& e) {
    if (editQueue.size() == editQueue.capacity()) compactEdits();
    editQueue.push_back(e);
}

// Paints that run while the host hears nothing (no idle between them) would fill the queue:
// it is folded into what the host must still hear, per parameter, in index order: the begin
// if the host does not know of the edit yet, the latest value, the end if the edit is over.
void CTovek::compactEdits() {
    std::fill(editSeen.begin(), editSeen.end(), 0);
    for (const HostEdit& e : editQueue) {
        const auto i = static_cast<std::size_t>(e.index);
        editSeen[i] |= 1;
        if (e.opcode == audioMasterAutomate) {
            editSeen[i] |= 2;
            editLast[i] = e.value;
        }
    }
    editQueue.clear();
    for (std::size_t i = 0; i < editSeen.size(); ++i) {
        if (!editSeen[i]) continue;
        const auto index = static_cast<VstInt32>(i);
        if (!editOpenSent[i]) editQueue.push_back({audioMasterBeginEdit, index, 0.0f});
        if (editSeen[i] & 2) editQueue.push_back({audioMasterAutomate, index, editLast[i]});
        if (!editOpen[i]) editQueue.push_back({audioMasterEndEdit, index, 0.0f});
    }
}

void CTovek::sendEditorEdits(bool finish) {
    std::unique_lock<std::mutex> hold(editMutex);
    if (finish) endOpenEdits();
    if (editSending) return;
    editSending = true;
    while (!editQueue.empty()) {
        editOutbox.swap(editQueue);  // both keep the capacity they were given
        editOpenSent = editOpen;     // same size: a copy, no allocation
        hold.unlock();
        for (const HostEdit& e : editOutbox)
            if (audioMaster) audioMaster(&cEffect, e.opcode, e.index, 0, nullptr, e.value);
        hold.lock();
        editOutbox.clear();
    }
    editSending = false;
}
