/*
 * Bridges the host's C interface and C++ plug-in objects: the constructor fills an AEffect record
 * with free functions, and each of these that forwards a call finds the object through the record
 * and calls a virtual method on it. Opcodes go through the virtual dispatcher, so AudioEffectX
 * sees them first and hands what it doesn't handle to AudioEffect. The record is a member of the
 * object, so both live and die together, and effClose ends them. Audio and parameter calls bypass
 * the dispatcher and reach their virtuals directly.
 */
#include "audioeffect.h"

namespace vst2 {
namespace {

// Relies on the constructor having stored this in e->object. A null record or null object gives
// null, which the callers turn into a no-op or a zero result.
AudioEffect* owner(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

VstIntPtr dispatchTrampoline(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                             void* ptr, float opt) {
    AudioEffect* fx = owner(e);
    if (!fx) return 0;
    // The dispatcher runs first so that close() still sees a complete object. The delete also
    // frees the record e points to, so nothing may touch e or fx afterwards.
    if (opcode == effClose) {
        fx->dispatcher(opcode, index, value, ptr, opt);
        delete fx;
        return 1;
    }
    return fx->dispatcher(opcode, index, value, ptr, opt);
}

// Old accumulating process: kept silent, as 2.4 hosts use processReplacing.
void processAccumulating(AEffect*, float**, float**, VstInt32) {}

void processReplacingTrampoline(AEffect* e, float** in, float** out, VstInt32 frames) {
    if (AudioEffect* fx = owner(e)) fx->processReplacing(in, out, frames);
}

void processDoubleTrampoline(AEffect* e, double** in, double** out, VstInt32 frames) {
    if (AudioEffect* fx = owner(e)) fx->processDoubleReplacing(in, out, frames);
}

void setParameterTrampoline(AEffect* e, VstInt32 index, float value) {
    if (AudioEffect* fx = owner(e)) fx->setParameter(index, value);
}

float getParameterTrampoline(AEffect* e, VstInt32 index) {
    AudioEffect* fx = owner(e);
    return fx ? fx->getParameter(index) : 0.0f;
}

}  // namespace

// The program count is kept twice: the host reads the one in cEffect, while effSetProgram checks
// against the member. The flags start at zero, so a subclass must announce its abilities through
// the setters.
AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : numPrograms(programs), numParams(params), audioMaster(master) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = processAccumulating;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingTrampoline;
    cEffect.processDoubleReplacing = processDoubleTrampoline;
}

// Runs after the subclass's destructor, so the editor's own destructor must not use subclass
// state. Without an editor the delete does nothing.
AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// Keeps the flag in step with the pointer: passing null also clears effFlagsHasEditor.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen: open(); return 0;
    case effClose: close(); return 0;
    case effSetProgram:
        // The range is tested before narrowing. With 8 programs, 0 to 7 pass and -1 or 8 are
        // ignored; on a 64-bit build 4294967296 is ignored too, whereas narrowing first would turn
        // it into program 0.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen: return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify: return fourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        // Any nonzero index becomes true for the bool argument. Here ptr is the place for the
        // chunk's address; in effSetChunk it is the data itself, with its size in value.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default: return 0;
    }
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents: return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
        return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effGetEffectName: return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString: return text && getVendorString(text) ? 1 : 0;
    case effGetProductString: return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    // Passed on as a number, not reduced to 0 or 1 like the answers above, so a negative reply
    // survives.
    case effCanDo: return text ? canDo(text) : 0;
    case effGetTailSize: return getGetTailSize();
    case effGetVstVersion: return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        if (editor) {
            // The modifier byte comes as a float; anything but a byte value is no modifier.
            const unsigned char modifier =
                opt >= 0 && opt < 256 ? static_cast<unsigned char>(opt) : 0;
            // The cast keeps the low eight bits of value: 321 becomes 65.
            VstKeyCode key{index, static_cast<unsigned char>(value), modifier};
            bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
            return used ? 1 : 0;
        }
        return 0;
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// A subclass that overrides this must call it to keep the MIDI request. A synth asks without
// consulting canDo; other plug-ins need an answer of exactly 1.
void AudioEffectX::resume() {
    // A writable array, because canDo takes a non-const char*.
    char midi[] = "receiveVstMidiEvent";
    if (((cEffect.flags & effFlagsIsSynth) || canDo(midi) == 1) && audioMaster)
        audioMaster(&cEffect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}

VstInt32 AudioEffectX::getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    if (!audioMaster) return nullptr;
    // The host's integer reply carries an address, so 0 becomes null.
    return reinterpret_cast<VstTimeInfo*>(
        audioMaster(&cEffect, audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

}  // namespace vst2
