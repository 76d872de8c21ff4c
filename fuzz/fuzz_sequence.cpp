// Fuzz target: a host session as a sequence of operations (see sequence_ops.h) on a fresh
// instance per input: lifecycle calls in any order, rates and block sizes a host should never
// send, parameters and samples that are NaN, infinite or subnormal, chunks of any bytes, MIDI,
// and the editor opened offscreen with the mouse in it.
//
// Checked after each operation: the effect record keeps what it declared, every parameter
// reads within 0..1; texts end within the standard's lengths and leave the rest of a 256-byte
// buffer alone; a chunk the plug-in saved brings its settings back; processed samples are finite and within [-1, 1], nothing is written past the
// block, and the audio path allocates nothing once the instance has been resumed.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "adapter/tovek.h"
#include "editor/tovek_editor.h"
#include "fuzz_support.h"
#include "parameters.h"
#include "platform/gui/kit.h"
#include "sequence_ops.h"

using namespace vst2;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfd = std::numeric_limits<double>::infinity();

// Keep each input quick: resumes (each lays out and zeroes 16 MB), the audio path and the
// paints are the costly operations. Requests past their budget are skipped.
constexpr int kResumeBudget = 4;
// Counts frames over the whole input, across reopened instances: sixteen blocks of 4096 use it up.
// After that a positive request shrinks to a call with 0 frames.
constexpr int kFrameBudget = 1 << 16;
constexpr int kIdleBudget = 24;
constexpr int kMaxFrames = 4096;

// Decodes the fuzz input front to back and never fails: past the end each byte reads as 0, so an
// operation cut short by the end of the input still gets complete arguments.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : d(data), n(size) {}
    bool more() const { return at < n; }
    std::size_t remaining() const { return n - at; }
    std::uint8_t byte() { return at < n ? d[at++] : 0; }
    template <typename T>
    T raw() {
        // The bytes are copied in memory order, so a value depends on the machine's byte order,
        // and a float can take any bit pattern, NaN included. T has to be trivially copyable.
        unsigned char b[sizeof(T)];
        for (unsigned char& c : b) c = byte();
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    // A length byte, then that many bytes (fewer when the input ends).
    std::string text() {
        std::size_t len = byte();
        // A length byte of 200 with 10 bytes left yields those 10, so the string never reaches
        // beyond the input.
        if (len > remaining()) len = remaining();
        std::string s(reinterpret_cast<const char*>(d + at), len);
        at += len;
        return s;
    }
    // A selector byte: a table entry, or past the table the raw value (read as Raw).
    template <typename Raw = void, typename T, std::size_t N>
    T pick(const T (&table)[N]) {
        using Read = std::conditional_t<std::is_void_v<Raw>, T, Raw>;
        // kRates has 20 entries, so selectors 0 to 19 take one of them and 20 to 255 read four
        // more bytes as the value. An exhausted input selects entry 0. Adding or moving entries
        // changes what recorded inputs mean. Naming Raw fixes how many bytes are read: VstInt32
        // for pointer-sized tables, float for double tables, whose values beyond float range can
        // then come only from the table.
        const std::uint8_t s = byte();
        return s < N ? table[s] : static_cast<T>(raw<Read>());
    }

private:
    const std::uint8_t* d;
    std::size_t n;
    std::size_t at = 0;
};

const float kRates[] = {44100, 48000, 96000, 192000, 22050, 8000, 1, 0, -0.0f, -1, -44100,
                        kNaN, kInf, -kInf, 1e-40f, FLT_MIN, FLT_MAX, 1e9f, 0.5f, 384000};
const VstIntPtr kBlockSizes[] = {512, 64, 1, 0, -1, -512, INT32_MIN, INT32_MAX, 4096, 1 << 20,
                                 32768, VstIntPtr{1} << 40, -(VstIntPtr{1} << 40)};
const VstIntPtr kPrograms[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, VstIntPtr{1} << 40};
const VstInt32 kIndices[] = {0, 1, 2, 3, 4, 5, -1, 6, 100, INT32_MIN, INT32_MAX};
const float kParameterValues[] = {0, 1, 0.5f, 0.35f, 0.1f, 0.25f, 0.75f, -0.0f, kNaN, -kNaN,
                                  kInf, -kInf, FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f, -1, 2, 1e30f,
                                  -1e30f, 0.9999999f, 1.0000001f, 1e-7f, 0.49999997f, 0.5000001f};
const float kChunkFloats[] = {0, 1, 0.5f, -1, 2, 1000, 350, 10, 1e30f, -1e30f, FLT_MAX, -FLT_MAX,
                              kNaN, kInf, -kInf, 1e-45f, -0.0f, 0.99999f, 1.00001f, 32766,
                              500000, -500000, 1e7f, 2147483648.0f, -2147483648.0f, -1000};
// Sizes claimed for a null chunk pointer; 260 is the size of a whole chunk, the marker and 64
// values at four bytes each.
const VstInt32 kChunkSizes[] = {0, 4, 260, 3, -1, -260, INT32_MAX, INT32_MIN};
const double kSamples[] = {0, 1, -1, 0.5, -0.5, 1e-40, -1e-40, 1e-310, -1e-310, DBL_MIN, kNaNd,
                           -kNaNd, kInfd, -kInfd, DBL_MAX, -DBL_MAX, 1e30, 1e300, 2, -2, 0.999,
                           1e-20, FLT_MAX};
// Negative counts reach the plug-in as they are; process limits only the large positive ones.
const VstInt32 kFrames[] = {0, 1, 2, 3, 4, 15, 16, 17, 63, 64, 100, 128, 255, 256, 511, 512,
                            1000, 1024, 2048, 4096, -1, -64, INT32_MIN};
// The editor is 400 wide and 300 high, so 399, 400 and 300 lie at its edges, and -1 just outside.
const double kCoordinates[] = {130, 180, 200, 50, 30, 80, 120, 280, 15, 389, 0, 399, 400, -1,
                               300, 20, 11, 110, 270, 160, 10, 390, kNaNd, kInfd, -kInfd, 1e300,
                               -1e300, 1e-300};
const std::int32_t kButtons[] = {gui::kLButton, gui::kRButton, 0, gui::kMButton,
                                 gui::kLButton | gui::kShift, gui::kLButton | gui::kDoubleClick,
                                 gui::kRButton | gui::kControl, -1, INT32_MIN};
const double kTempos[] = {120, 0, -1, kNaNd, kInfd, -kInfd, 1e300, 60.5, 999, 1e-310};
const VstInt32 kSignature[] = {4, 0, -1, 3, INT32_MIN, INT32_MAX, 7, 16};
const char* const kCanDos[] = {"receiveVstMidiEvent", "sendVstEvents", "receiveVstTimeInfo",
                               "bypass", "", "plugAsChannelInsert", "receiveVstMidiEvent "};

// One request that answers with text, and the rule query holds its buffer to.
struct TextQuery {
    VstInt32 opcode;
    std::size_t limit;
    bool answerTellsText;  // answer 1: text written; 0: the buffer is left alone
};
const TextQuery kTextQueries[] = {{effGetEffectName, kVstMaxEffectNameLen, true},
                                  {effGetVendorString, kVstMaxVendorStrLen, true},
                                  {effGetProductString, kVstMaxProductStrLen, true},
                                  {effGetProgramNameIndexed, kVstMaxProgNameLen, true},
                                  {effGetProgramName, kVstMaxProgNameLen, false}};
// Opcodes that take no pointer, sent with any index, value and opt.
const VstInt32 kPlainQueries[] = {
    effGetVu,          effIdentify,          effGetNumProgramCategories, effCanBeAutomated,
    effGetPlugCategory, effSetBypass,        effGetTailSize,             effIdle,
    effGetVstVersion,  effStartProcess,      effStopProcess,             effSetTotalSampleToProcess,
    effSetPanLaw,      effSetProcessPrecision, effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels, effGetVendorVersion, effBeginSetProgram, effEndSetProgram,
    effSetEditKnobMode, effEditTop,          effEditSleep,               effConnectInput,
    effConnectOutput,  effGetCurrentPosition, effSetBlockSizeAndSampleRate};

// Xorshift step that updates the caller's state in place. The state must not be 0, since 0 maps to
// itself and the sequence would stay there.
std::uint32_t nextRandom(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Drives one plug-in instance and keeps a small model of it: the record it declared, whether it
// was resumed, and its last chunk. The checks compare the instance with this model, so an
// operation that changes the instance must update the model too. Budgets and the saved chunk
// outlive a reopen; the rest starts again in fresh().
class Session {
public:
    explicit Session(std::uint8_t preludeBits) : prelude(preludeBits) { fresh(); }

    // Each step consumes at least its operation byte, so the loop ends with the input.
    void run(Reader& r) {
        while (r.more()) {
            step(r);
            checkRecord();
        }
    }

private:
    void fresh() {
        instance = std::make_unique<fuzz::Instance>();
        // Copied before any request is sent, so a change made by the prelude's own calls is
        // noticed as well.
        declared = *instance->effect;
        resumed = false;
        // The pointer leads into the previous instance's buffer and would dangle here. The copy in
        // saved is kept on purpose of the checks: a chunk from one instance must also restore into
        // the next.
        ownChunk = nullptr;
        instanceOpened = prelude & fuzz::kPreludeOpen;
        if (prelude & fuzz::kPreludeRateAndBlock) {
            instance->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
            instance->dispatch(effSetBlockSize, 0, 512);
        }
        if (prelude & fuzz::kPreludeOpen) instance->dispatch(effOpen);
        // Goes through mains() so that it counts against the resume budget. Once that is spent, a
        // reopened instance stays suspended and resumed stays false.
        if (prelude & fuzz::kPreludeResume) mains(true);
    }

    AEffect* fx() { return instance->effect; }

    void mains(bool on) {
        // Only resumes are counted; a suspend always goes through. A skipped resume returns before
        // resumed is touched, so the flag still tells the instance's real state and the allocation
        // checks stay valid.
        if (on && resumes++ >= kResumeBudget) return;
        instance->dispatch(effMainsChanged, 0, on ? 1 : 0);
        resumed = on;
    }

    // The record is the plug-in's declaration to the host; no request may change it.
    void checkRecord() {
        const AEffect& e = *fx();
        FUZZ_CHECK(e.magic == declared.magic);
        FUZZ_CHECK(e.numPrograms == declared.numPrograms);
        FUZZ_CHECK(e.numParams == fuzz::kParameterCount);
        FUZZ_CHECK(e.numInputs == declared.numInputs && e.numOutputs == declared.numOutputs);
        FUZZ_CHECK(e.flags == declared.flags);
        FUZZ_CHECK(e.uniqueID == declared.uniqueID);
        FUZZ_CHECK(e.initialDelay == declared.initialDelay);
        // Whatever the host sent or restored, every parameter stays within its range.
        for (int i = 0; i < e.numParams; ++i) {
            const float v = fx()->getParameter(fx(), i);
            // NaN fails both comparisons, so this also demands a number.
            FUZZ_CHECK(v >= 0.0f && v <= 1.0f);
        }
    }

    // Null when there is no editor or it has no frame; kOpEditorOpen checks that a frame exists
    // exactly when opening answered 1. The cast is unchecked and relies on the adapter's editor
    // being a CTovekEditor.
    gui::CFrame* editorFrame() {
        auto* editor = static_cast<CTovekEditor*>(instance->adapter->getEditor());
        return editor ? editor->getFrame() : nullptr;
    }

    void step(Reader& r) {
        // The remainder gives every byte value an operation. A change of kOpCount, or of the order
        // in Op, therefore gives recorded inputs a different meaning.
        switch (static_cast<fuzz::Op>(r.byte() % fuzz::kOpCount)) {
        case fuzz::kOpOpen:
            instance->dispatch(effOpen);
            // The first open clears the effect (a layout made by an earlier resume goes with
            // it); every later one is ignored.
            if (!instanceOpened) resumed = false;
            instanceOpened = true;
            break;
        case fuzz::kOpReopen:
            instance->close();
            fresh();
            break;
        case fuzz::kOpSampleRate:
            instance->dispatch(effSetSampleRate, 0, 0, nullptr, r.pick(kRates));
            break;
        case fuzz::kOpBlockSize: instance->dispatch(effSetBlockSize, 0, r.pick<VstInt32>(kBlockSizes)); break;
        case fuzz::kOpMains: mains(r.byte() & 1); break;
        case fuzz::kOpProgram: {
            instance->dispatch(effSetProgram, 0, r.pick<VstInt32>(kPrograms));
            const VstIntPtr program = instance->dispatch(effGetProgram);
            // Whatever index was requested, the current program must be one the record declares.
            FUZZ_CHECK(program >= 0 && program < fx()->numPrograms);
            break;
        }
        case fuzz::kOpProgramName: programName(r); break;
        case fuzz::kOpParamText: {
            static const VstInt32 kinds[] = {effGetParamName, effGetParamLabel, effGetParamDisplay};
            const VstInt32 kind = kinds[r.byte() % 3];
            fuzz::GuardedText text;
            instance->dispatch(kind, r.pick(kIndices), 0, text.data());
            FUZZ_CHECK(text.keptTo(kVstMaxParamStrLen));
            break;
        }
        case fuzz::kOpCanDo: {
            const std::uint8_t pick = r.byte();
            // Selectors past the table are followed by a length byte and free text. That text may
            // contain zero bytes, in which case a reader of C strings sees only the part before
            // the first.
            std::string s = pick < std::size(kCanDos) ? kCanDos[pick] : r.text();
            std::vector<char> text(s.begin(), s.end());
            text.push_back(0);
            const VstIntPtr answer = instance->dispatch(effCanDo, 0, 0, text.data());
            FUZZ_CHECK(answer == -1 || answer == 0 || answer == 1);
            break;
        }
        case fuzz::kOpGetChunk: getChunk(r.byte() & 1); break;
        case fuzz::kOpSetChunk: setChunk(r); break;
        case fuzz::kOpEvents: events(r); break;
        case fuzz::kOpSetParameter: setParameter(r); break;
        case fuzz::kOpProcess: process(r); break;
        case fuzz::kOpEditorOpen: {
            // The offscreen backend ignores the parent window; a host passes one all the same.
            static int parentWindow;
            void* parent = r.byte() & 1 ? &parentWindow : nullptr;
            const VstIntPtr opened = instance->dispatch(effEditOpen, 0, 0, parent);
            FUZZ_CHECK(opened == 0 || opened == 1);
            // Opening may be refused, but the answer and the frame have to agree. The size is
            // asked for either way and must be 400 by 300 even without an open editor.
            FUZZ_CHECK((opened == 1) == (editorFrame() != nullptr));
            ERect* rect = nullptr;
            FUZZ_CHECK(instance->dispatch(effEditGetRect, 0, 0, &rect) == 1);
            FUZZ_CHECK(rect && rect->right - rect->left == 400 && rect->bottom - rect->top == 300);
            break;
        }
        case fuzz::kOpEditorIdle:
            // Time advances, by up to 65535 ms, and the bytes are consumed even when the idle
            // itself is over budget, so the decoding of later operations doesn't depend on it.
            instance->clock.ms += r.raw<std::uint16_t>();
            if (idles < kIdleBudget) {
                ++idles;
                instance->dispatch(effEditIdle);
            }
            break;
        case fuzz::kOpEditorClose: instance->dispatch(effEditClose); break;
        case fuzz::kOpMouse: mouse(r); break;
        case fuzz::kOpKey: {
            const VstInt32 op = r.byte() & 1 ? effEditKeyUp : effEditKeyDown;
            // Read in statements of their own, because C++ leaves the evaluation order of function
            // arguments open; two reads within one call could swap their bytes between compilers.
            const auto character = r.raw<VstInt32>();
            const VstIntPtr virtualKey = r.byte();
            instance->dispatch(op, character, virtualKey, nullptr, r.pick(kParameterValues));
            break;
        }
        case fuzz::kOpClock:
            instance->clock.ms += r.raw<std::uint32_t>();
            (void)r.raw<std::int16_t>();  // once calendar seconds; kept so recorded inputs keep their meaning
            break;
        case fuzz::kOpTimeInfo: timeInfo(r); break;
        case fuzz::kOpQuery: query(r); break;
        case fuzz::kOpCount: break;
        }
    }

    void programName(Reader& r) {
        if (r.byte() % 2 == 0) {
            std::string s = r.text();
            std::vector<char> name(s.begin(), s.end());
            name.push_back(0);
            instance->dispatch(effSetProgramName, 0, 0, name.data());
        } else {
            fuzz::GuardedText name;
            // A name of up to 255 bytes may have been set before; reading it back must still keep
            // to the program name limit.
            instance->dispatch(effGetProgramName, 0, 0, name.data());
            FUZZ_CHECK(name.keptTo(kVstMaxProgNameLen));
        }
    }

    void getChunk(bool preset) {
        void* data = nullptr;
        const VstIntPtr size = instance->dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
        FUZZ_CHECK(size == fuzz::kChunkBytes && data != nullptr);
        float marker;
        std::memcpy(&marker, data, 4);
        FUZZ_CHECK(marker == fuzz::kChunkMarker);
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Two views of the same chunk are kept: a copy that stays valid, and the plug-in's own
        // pointer, which setChunk may hand straight back to it.
        saved.assign(bytes, bytes + size);
        ownChunk = data;
    }

    void setChunk(Reader& r) {
        // Bit 0 is the preset flag and the remaining bits select the source: 5 means preset on and
        // source number 2.
        const std::uint8_t how = r.byte();
        const VstInt32 preset = how & 1;
        std::vector<unsigned char> bytes;
        void* data = nullptr;
        VstInt32 size = 0;
        bool restoresSaved = false;  // a chunk the plug-in made: its settings must come back
        switch ((how >> 1) % fuzz::kChunkSourceCount) {
        case fuzz::kChunkFromOwnBuffer:
            if (ownChunk) {
                // Valid until the next chunk operation; this restore is that operation.
                data = ownChunk;
                size = fuzz::kChunkBytes;
                // The expected values are still read from saved, which getChunk filled from this
                // same buffer.
                restoresSaved = true;
                break;
            }
            [[fallthrough]];
        case fuzz::kChunkFromSaved:
            bytes = saved;
            restoresSaved = !saved.empty();
            break;
        case fuzz::kChunkFromBytes: {
            // 0 to 1024 bytes, so lengths run from nothing to well beyond a whole chunk of 260.
            std::size_t len = r.raw<std::uint16_t>() % 1025;
            if (len > r.remaining()) len = r.remaining();
            for (std::size_t i = 0; i < len; ++i) bytes.push_back(r.byte());
            break;
        }
        case fuzz::kChunkFromValues: {
            // 0 to 79 values behind a valid marker: chunks that stop short of the 64 values as
            // well as chunks with extra ones.
            const int count = r.byte() % 80;
            std::vector<float> values{fuzz::kChunkMarker};
            for (int i = 0; i < count; ++i) values.push_back(r.pick(kChunkFloats));
            bytes.resize(values.size() * 4);
            std::memcpy(bytes.data(), values.data(), bytes.size());
            break;
        }
        case fuzz::kChunkFromNull: size = r.pick(kChunkSizes); break;
        }
        // Bytes are used only when no pointer was chosen. With neither, the call gets a null
        // pointer, and size is 0 unless kChunkFromNull claimed another.
        if (!data && !bytes.empty()) {
            data = bytes.data();
            size = static_cast<VstInt32>(bytes.size());
        }
        // Cleared before the call because this restore ends the buffer's validity; data still
        // holds the pointer for this one use.
        ownChunk = nullptr;
        // Decided before the dispatch, as data may be the plug-in's own buffer, which the restore
        // is free to change.
        const bool ours = fuzz::isStateChunk(data, size);
        const VstIntPtr answer = instance->dispatch(effSetChunk, preset, size, data);
        // Our chunk is taken, whatever it holds; anything else is refused with 0.
        FUZZ_CHECK(answer == (ours ? size : 0));
        if (restoresSaved) {
            for (int i = 0; i < fuzz::kParameterCount; ++i) {
                const fuzz::HostParameter& p = fuzz::kParameters[i];
                float value;
                // Entry 0 is the marker, so slider s sits at byte 4 * s: slider 14 at byte 56. The
                // comparison below is exact, so the arithmetic must stay as it is, computed in
                // double and rounded to float once. Clamping isn't needed, since the plug-in saved
                // these values itself and its parameters are checked to lie in range.
                std::memcpy(&value, saved.data() + 4 * p.slider, 4);
                const double v = std::isfinite(value) ? value : 0.0;
                const auto expected = static_cast<float>((v - p.minimum) / (p.maximum - p.minimum));
                FUZZ_CHECK(fx()->getParameter(fx(), i) == expected);
            }
        }
    }

    void events(Reader& r) {
        const int count = r.byte();
        // Sized in full up front: the slots point into these vectors, and growing one later would
        // move its elements and leave the pointers dangling. They all live until the dispatch
        // returns.
        std::vector<VstMidiEvent> midi(static_cast<std::size_t>(count));
        std::vector<VstMidiSysexEvent> sysex(static_cast<std::size_t>(count));
        std::vector<VstEvent> other(static_cast<std::size_t>(count));
        std::vector<std::vector<char>> dumps(static_cast<std::size_t>(count));
        // Room for the header and count + 2 pointers. The two extra keep the declared two-slot
        // array inside the allocation even when count is 0, and being zeroed they read as null.
        std::vector<unsigned char> list(offsetof(VstEvents, events) + sizeof(VstEvent*) * (static_cast<std::size_t>(count) + 2));
        auto* evs = reinterpret_cast<VstEvents*>(list.data());
        evs->numEvents = count;
        // The record declares two slots; the host's list really holds count of them.
        auto* slots = reinterpret_cast<VstEvent**>(list.data() + offsetof(VstEvents, events));
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            // 0 to 4 make MIDI events, 5 a sysex dump, 6 leaves the slot null and 7 sends an event
            // of arbitrary type. An exhausted input gives 0, an all-zero MIDI message.
            const std::uint8_t kind = r.byte() % 8;
            VstEvent* ev = nullptr;
            if (kind < 5) {
                VstMidiEvent& m = midi[i];
                m.type = kVstMidiType;
                m.byteSize = sizeof(VstMidiEvent);
                m.deltaFrames = r.raw<std::int16_t>();
                // Status and two data bytes; kind 0 sends an all-zero message.
                for (int k = 0; k < 3; ++k) m.midiData[k] = static_cast<char>(kind == 0 ? 0 : r.byte());
                ev = reinterpret_cast<VstEvent*>(&m);
            } else if (kind == 5) {
                VstMidiSysexEvent& s = sysex[i];
                std::string dump = r.text();
                dumps[i].assign(dump.begin(), dump.end());
                s.type = kVstSysExType;
                s.byteSize = sizeof(VstMidiSysexEvent);
                s.dumpBytes = static_cast<VstInt32>(dumps[i].size());
                // An empty dump goes out as a null pointer with length 0.
                s.sysexDump = dumps[i].empty() ? nullptr : dumps[i].data();
                ev = reinterpret_cast<VstEvent*>(&s);
            } else if (kind == 7) {
                VstEvent& o = other[i];
                // Any type from -128 to 127, known ones included, on a record that is otherwise
                // only a plain VstEvent.
                o.type = static_cast<std::int8_t>(r.byte());
                o.byteSize = sizeof(VstEvent);
                ev = &o;
            }
            slots[i] = ev;
        }
        instance->dispatch(effProcessEvents, 0, 0, evs);
    }

    void setParameter(Reader& r) {
        const VstInt32 index = r.pick(kIndices);
        const float x = r.pick(kParameterValues);
        fx()->setParameter(fx(), index, x);
        const float got = fx()->getParameter(fx(), index);
        // Holds for indices outside the parameter list too: they may be ignored, but the answer
        // must be finite.
        FUZZ_CHECK(std::isfinite(got));
        // Any request lands in range: a host value is taken within 0..1, NaN as 0.
        if (index >= 0 && index < fuzz::kParameterCount) FUZZ_CHECK(got >= 0.0f && got <= 1.0f);
    }

    void fillSignal(Reader& r, fuzz::Block& block) {
        // A negative frame count gives empty buffers instead of a huge size; block.frames itself
        // keeps the negative value for the call.
        const auto n = static_cast<std::size_t>(std::max(block.frames, 0));
        block.left.assign(n, 0.0);
        block.right.assign(n, 0.0);
        const std::uint8_t kind = r.byte() % fuzz::kSignalCount;
        // The byte changes only the low eight bits of the constant, so the seed is never 0 and the
        // generator cannot get stuck.
        std::uint32_t seed = 0x9e3779b9u ^ r.byte();
        // The state runs from 1 to 4294967295, which maps to values strictly between -1 and 1;
        // 2147483648 gives exactly 0.
        auto noise = [&seed]() { return static_cast<double>(nextRandom(seed)) / 2147483648.0 - 1.0; };
        double constant = 0;
        // Read only for this kind, so the other signals use no further input bytes here.
        if (kind == fuzz::kSignalConstant) constant = r.pick<float>(kSamples);
        for (std::size_t i = 0; i < n; ++i) {
            double& L = block.left[i];
            double& R = block.right[i];
            switch (kind) {
            case fuzz::kSignalSine:
                L = 0.8 * std::sin(0.05 * static_cast<double>(i));
                R = 0.8 * std::cos(0.031 * static_cast<double>(i));
                break;
            case fuzz::kSignalNoise:
                L = noise();
                R = noise();
                break;
            case fuzz::kSignalConstant: L = R = constant; break;
            case fuzz::kSignalRaw:
                // Leaves the switch, not the loop: the remaining samples keep the zeros assigned
                // above.
                if (!r.more()) break;
                L = r.pick<float>(kSamples);
                R = r.pick<float>(kSamples);
                break;
            case fuzz::kSignalSpiky:
                L = noise();
                R = noise();
                // About one sample in 16 becomes a table value, which may be NaN, infinite or
                // huge. The choice comes from the seed, so an input always replays the same
                // signal.
                if (nextRandom(seed) % 16 == 0) L = kSamples[nextRandom(seed) % std::size(kSamples)];
                if (nextRandom(seed) % 16 == 0) R = kSamples[nextRandom(seed) % std::size(kSamples)];
                break;
            case fuzz::kSignalSubnormal:
                // 1e-310 is subnormal as a double and becomes 0 as a float, while 1e-42 and 4e-45
                // are subnormal only as floats; each precision thus meets subnormal input.
                L = (i & 1) ? 1e-310 : -1e-42;
                R = 4e-45;
                break;
            case fuzz::kSignalSquare: L = R = (i / 32) % 2 ? 1.0 : -1.0; break;
            default: break;
            }
        }
    }

    void process(Reader& r) {
        const std::uint8_t how = r.byte();
        fuzz::Block block;
        block.doublePrecision = how & 1;
        block.inPlace = how & 2;
        // 0 to 4 pass complete buffers, 5 no input array, 6 no output array, and 7 both arrays
        // with a null second channel. A byte of 0x1D means double precision, not in place, buffers
        // 7.
        const int buffers = (how >> 2) & 7;
        block.frames = r.pick(kFrames);
        // Folds large counts into 0 to 4096, for example 5000 to 903. Negative ones are below
        // kMaxFrames and pass by untouched, and they use none of the budget either.
        if (block.frames > kMaxFrames) block.frames = static_cast<VstInt32>(static_cast<std::uint32_t>(block.frames) % (kMaxFrames + 1));
        if (block.frames > frameBudget) block.frames = frameBudget;
        if (block.frames > 0) frameBudget -= block.frames;
        fillSignal(r, block);
        if (buffers < 5) {
            fuzz::processChecked(fx(), block, resumed);
            return;
        }
        // Missing buffers: nothing to check but that the call returns and allocates nothing.
        const auto n = static_cast<std::size_t>(std::max(block.frames, 0));
        std::vector<double> a(n), b(n);
        std::vector<float> fa(n), fb(n);
        double* d[] = {a.data(), buffers == 7 ? nullptr : b.data()};
        float* f[] = {fa.data(), buffers == 7 ? nullptr : fb.data()};
        // Watching starts after the vectors above have allocated and stops before the check, so
        // only the plug-in's call is counted. Before a resume, allocations are permitted.
        fuzz::watchAllocations(resumed);
        if (block.doublePrecision)
            fx()->processDoubleReplacing(fx(), buffers == 5 ? nullptr : d, buffers == 6 ? nullptr : d, block.frames);
        else
            fx()->processReplacing(fx(), buffers == 5 ? nullptr : f, buffers == 6 ? nullptr : f, block.frames);
        fuzz::watchAllocations(false);
        FUZZ_CHECK(!resumed || fuzz::allocationsWatched() == 0);
    }

    void mouse(Reader& r) {
        const std::uint8_t kind = r.byte() % 3;
        // Elements of a braced list are evaluated left to right, so x is always read before y;
        // parentheses would not promise that.
        gui::CPoint where{r.pick<float>(kCoordinates),
                          r.pick<float>(kCoordinates)};
        const std::int32_t buttons = r.pick(kButtons);
        gui::CFrame* frame = editorFrame();
        // Checked only after all arguments are read, so the following operations decode alike with
        // the editor open or closed.
        if (!frame) return;
        if (kind == 0)
            frame->mouseDown(where, buttons);
        else if (kind == 1)
            frame->mouseUp(where, buttons);
        else
            frame->mouseMoved(where, buttons);
    }

    void timeInfo(Reader& r) {
        // Changes only what the host answers from now on; the values last until the next operation
        // of this kind. Any flag bits may come with any values, so fields can be marked valid
        // while holding NaN or a zero signature.
        fuzz::HostAnswers& h = fuzz::host();
        const std::uint8_t how = r.byte();
        h.haveTime = !(how & 1);
        h.time.tempo = r.pick<float>(kTempos);
        h.time.ppqPos = r.pick<float>(kTempos);
        h.time.timeSigNumerator = r.pick(kSignature);
        h.time.timeSigDenominator = r.pick(kSignature);
        h.time.flags = r.raw<std::uint16_t>();
    }

    void query(Reader& r) {
        const std::uint8_t which = r.byte();
        const auto index = r.raw<VstInt32>();
        // Read as 32 bits and sign-extended, so negative values stay negative at pointer width.
        const VstIntPtr value = r.raw<VstInt32>();
        const float opt = r.pick(kRates);
        constexpr std::size_t texts = std::size(kTextQueries);
        if (which < texts) {
            const TextQuery& q = kTextQueries[which];
            fuzz::GuardedText text;
            const VstIntPtr answer = instance->dispatch(q.opcode, index, value, text.data(), opt);
            if (q.answerTellsText) FUZZ_CHECK(answer == 0 || answer == 1);
            // An answer of 0 means no text, and then the whole buffer must be as it was. In the
            // other cases the text has to end within its limit.
            FUZZ_CHECK(q.answerTellsText && answer == 0 ? text.untouched() : text.keptTo(q.limit));
        } else {
            // With 5 text queries and 26 plain ones, selectors 5 and 31 both send effGetVu.
            instance->dispatch(kPlainQueries[(which - texts) % std::size(kPlainQueries)], index,
                               value, nullptr, opt);
        }
    }

    std::uint8_t prelude;
    std::unique_ptr<fuzz::Instance> instance;
    AEffect declared{};
    bool instanceOpened = false;       // effOpen has run: later ones are ignored
    bool resumed = false;              // resumed since the first open or the last suspend
    std::vector<unsigned char> saved;  // the host's copy of the last chunk it got
    void* ownChunk = nullptr;          // the plug-in's buffer from the last getChunk, while valid
    int resumes = 0;
    int frameBudget = kFrameBudget;
    int idles = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The host's answers are shared between inputs; without the reset, a result could depend on
    // the inputs run before it. The first input byte then sets the prelude and the rest are
    // operations; an empty input still builds an instance, with no prelude.
    fuzz::resetHost();
    Reader r(data, size);
    Session session(r.byte());
    session.run(r);
    return 0;
}
