// The language of fuzz_sequence inputs: byte 0 says how each instance is prepared, then each
// host operation is one opcode byte (taken modulo kOpCount) followed by its arguments. Bytes
// past the end read as 0, so every input means something. The corpus writer encodes with the
// same names.
//
// Many arguments are a selector byte: below the size of the operation's table of telling
// values it picks one of them, otherwise the raw value follows in the next bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// Preparation bits (byte 0), applied to the first instance and to each fresh one.
enum Prelude : std::uint8_t {
    kPreludeRateAndBlock = 1,  // effSetSampleRate 44100, effSetBlockSize 512
    kPreludeOpen = 2,          // effOpen
    kPreludeResume = 4,        // effMainsChanged 1
};

enum Op : std::uint8_t {
    kOpOpen,          // effOpen
    kOpReopen,        // effClose, then a fresh instance, prepared as byte 0 says
    kOpSampleRate,    // float selector
    kOpBlockSize,     // int selector
    kOpMains,         // byte: bit 0 on/off
    kOpProgram,       // int selector: effSetProgram, then effGetProgram
    kOpProgramName,   // byte: even sets (text follows), odd gets
    kOpParamText,     // byte: 0 name, 1 label, 2 display; index selector
    kOpCanDo,         // text
    kOpGetChunk,      // byte: bit 0 preset
    kOpSetChunk,      // byte: bit 0 preset, bits 1-3 source (see SetChunkSource); its arguments
    kOpEvents,        // count byte, then per event: kind byte and its fields
    kOpSetParameter,  // index selector, float selector
    kOpProcess,       // byte: bit 0 double, bit 1 in place, bits 2-4 buffers; frames; signal
    kOpEditorOpen,    // byte: bit 0 passes a parent window
    kOpEditorIdle,    // 16-bit milliseconds to advance first
    kOpEditorClose,
    kOpMouse,         // byte: 0 down, 1 up, 2 moved; x and y selectors; buttons selector
    kOpKey,           // byte: bit 0 up; 32-bit character, byte virtual key, float modifier
    kOpClock,         // 32-bit milliseconds, 16 bits unused (recorded inputs carry them)
    kOpTimeInfo,      // byte: bit 0 none; tempo, position selectors; numerator, denominator, flags
    kOpQuery,         // byte: which query; index, value, opt
    kOpCount
};

enum SetChunkSource : std::uint8_t {
    kChunkFromSaved,      // the copy the host kept of the last getChunk
    kChunkFromBytes,      // 16-bit length, then the bytes
    kChunkFromValues,     // our marker, then a count byte of float selectors
    kChunkFromNull,       // a null pointer with an int selector as size
    kChunkFromOwnBuffer,  // the plug-in's own buffer from the last getChunk, handed straight back
    kChunkSourceCount
};

enum SignalKind : std::uint8_t {
    kSignalSilence,
    kSignalSine,
    kSignalNoise,      // seeded by the next byte
    kSignalConstant,   // float selector
    kSignalRaw,        // frames float selectors per channel pair, until the input runs out
    kSignalSpiky,      // noise with NaN, infinities, subnormals and huge values sprinkled in
    kSignalSubnormal,
    kSignalSquare,     // full scale
    kSignalCount
};

// Builds inputs for the corpus writer.
class SequenceWriter {
public:
    explicit SequenceWriter(std::uint8_t prelude) { bytes.push_back(prelude); }
    SequenceWriter& op(Op o) { return byte(o); }
    SequenceWriter& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    SequenceWriter& u16(std::uint16_t v) { return raw(&v, 2); }
    SequenceWriter& i32(std::int32_t v) { return raw(&v, 4); }
    SequenceWriter& f32(float v) { return raw(&v, 4); }
    // A selector byte past every table (255), then the raw value.
    SequenceWriter& rawFloat(float v) { return byte(255).f32(v); }
    SequenceWriter& rawInt(std::int32_t v) { return byte(255).i32(v); }
    SequenceWriter& text(const std::string& s) {
        byte(static_cast<std::uint8_t>(s.size()));
        return raw(s.data(), s.size());
    }
    SequenceWriter& raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace fuzz
