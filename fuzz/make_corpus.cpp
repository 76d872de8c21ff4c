// Writes the seed corpora: fuzz_make_corpus <dir> fills <dir>/chunk and <dir>/sequence.
// Chunks are saved by the plug-in itself at several settings, plus the damaged and foreign
// ones a host may hand over; sequences are short host sessions written with the encoder the
// sequence target decodes. Each chunk seed starts with the target's flag byte.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "parameters.h"
#include "sequence_ops.h"

using namespace vst2;
using fuzz::SequenceWriter;

namespace {

std::string outDir;
int failures = 0;

void write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = outDir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++failures;
    }
    if (f) std::fclose(f);
}

std::vector<unsigned char> floats(std::initializer_list<float> values) {
    std::vector<unsigned char> b(values.size() * 4);
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// The chunk an instance saves after the given host parameter values (NaN: left as it is).
std::vector<unsigned char> savedChunk(std::initializer_list<float> settings) {
    fuzz::Instance in;
    in.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    in.dispatch(effSetBlockSize, 0, 512);
    in.dispatch(effOpen);
    in.dispatch(effMainsChanged, 0, 1);
    int i = 0;
    for (float v : settings) {
        if (!std::isnan(v)) in.effect->setParameter(in.effect, i, v);
        ++i;
    }
    void* data = nullptr;
    const auto size = static_cast<std::size_t>(in.dispatch(effGetChunk, 0, 0, &data));
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

void chunk(const std::string& name, std::uint8_t flags, std::vector<unsigned char> bytes) {
    bytes.insert(bytes.begin(), flags);
    write("chunk/" + name, bytes);
}

void chunks() {
    constexpr float keep = std::numeric_limits<float>::quiet_NaN();
    const auto defaults = savedChunk({});
    chunk("defaults", 0, defaults);
    chunk("45rpm-unlinked-full-depth-loud-ungated", 1, savedChunk({1, 0, 1, 1, 0}));
    chunk("quiet-double", 2, savedChunk({keep, keep, 0, 0, keep}));
    chunk("middle-preset-double", 3, savedChunk({0, 1, 0.123f, 0.456f, 1}));

    auto trailing = defaults;
    trailing.push_back(0x12);
    trailing.push_back(0x34);
    chunk("trailing-bytes", 0, trailing);
    chunk("truncated-ten-floats", 0, std::vector<unsigned char>(defaults.begin(), defaults.begin() + 40));
    chunk("truncated-mid-float", 1, std::vector<unsigned char>(defaults.begin(), defaults.begin() + 23));
    chunk("three-bytes", 0, {0x00, 0x00, 0x7a});
    chunk("empty", 0, {});
    chunk("near-marker", 0, floats({-999.9f, 1, 1, 0, 500}));

    // Our marker with values no host parameter can set.
    std::vector<float> odd{fuzz::kChunkMarker, 0.5f, std::numeric_limits<float>::quiet_NaN(), 7,
                           1e30f, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5,
                           std::numeric_limits<float>::infinity()};
    std::vector<unsigned char> oddBytes(odd.size() * 4);
    std::memcpy(oddBytes.data(), odd.data(), oddBytes.size());
    chunk("out-of-range", 0, oddBytes);

    // Other plug-ins' chunks: a program file with its header, and a text state.
    const char fxp[] = "CcnK\0\0\0\x34" "FPCh\0\0\0\x01" "abcd\0\0\0\x01\0\0\0\x05" "prog";
    chunk("foreign-program-file", 0, std::vector<unsigned char>(fxp, fxp + sizeof fxp - 1));
    const std::string xml = "<?xml version=\"1.0\"?><state gain=\"0.5\" mix=\"1\"/>";
    chunk("foreign-text-state", 1, std::vector<unsigned char>(xml.begin(), xml.end()));
}

// Process `frames` of a signal: flags bit 0 double, bit 1 in place.
SequenceWriter& process(SequenceWriter& w, std::uint8_t flags, int frames, fuzz::SignalKind kind,
                        std::uint8_t arg = 0) {
    w.op(fuzz::kOpProcess).byte(flags).rawInt(frames).byte(kind);
    // The noise seed, read for every kind; a constant's value follows it.
    return w.byte(arg);
}

SequenceWriter& setParameter(SequenceWriter& w, int index, float value) {
    return w.op(fuzz::kOpSetParameter).rawInt(index).rawFloat(value);
}

SequenceWriter& mouse(SequenceWriter& w, int kind, float x, float y, int buttons) {
    return w.op(fuzz::kOpMouse).byte(static_cast<std::uint8_t>(kind)).rawFloat(x).rawFloat(y).rawInt(buttons);
}

void sequences() {
    const std::uint8_t host = fuzz::kPreludeRateAndBlock | fuzz::kPreludeOpen | fuzz::kPreludeResume;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    {  // A host's usual life of an instance, prepared by hand.
        SequenceWriter w(0);
        w.op(fuzz::kOpSampleRate).rawFloat(48000).op(fuzz::kOpBlockSize).rawInt(512);
        w.op(fuzz::kOpOpen).op(fuzz::kOpMains).byte(0).op(fuzz::kOpMains).byte(1);
        process(w, 0, 512, fuzz::kSignalSine);
        process(w, 2, 512, fuzz::kSignalSine);
        process(w, 1, 256, fuzz::kSignalNoise, 7);
        w.op(fuzz::kOpMains).byte(0).op(fuzz::kOpReopen);
        write("sequence/lifecycle", w.bytes);
    }
    {  // Automation, in range and not, with the texts a host shows for it.
        SequenceWriter w(host);
        for (int i = 0; i < fuzz::kParameterCount; ++i) {
            setParameter(w, i, 0.7f);
            for (std::uint8_t kind = 0; kind < 3; ++kind) w.op(fuzz::kOpParamText).byte(kind).rawInt(i);
        }
        setParameter(w, 2, nan);
        setParameter(w, 3, inf);
        setParameter(w, 4, -3);
        setParameter(w, 2, 1e30f);
        w.op(fuzz::kOpParamText).byte(2).rawInt(2);
        setParameter(w, 7, 0.5f);
        process(w, 0, 128, fuzz::kSignalSpiky, 3);
        write("sequence/automation", w.bytes);
    }
    {  // Saving and restoring, the host's copy and odd chunks.
        SequenceWriter w(host);
        setParameter(w, 0, 1);
        w.op(fuzz::kOpGetChunk).byte(0);
        setParameter(w, 0, 0);
        w.op(fuzz::kOpSetChunk).byte(fuzz::kChunkFromSaved << 1);
        w.op(fuzz::kOpSetChunk).byte(fuzz::kChunkFromValues << 1 | 1).byte(5);
        for (float v : {0.5f, 2.0f, 3.0f, 1e30f, -7.0f}) w.rawFloat(v);
        process(w, 1, 256, fuzz::kSignalSine);
        w.op(fuzz::kOpSetChunk).byte(fuzz::kChunkFromNull << 1).rawInt(260);
        w.op(fuzz::kOpSetChunk).byte(fuzz::kChunkFromBytes << 1).u16(6).raw("\0\0\x7a\xc4\0\0", 6);
        process(w, 0, 64, fuzz::kSignalSquare);
        write("sequence/chunks", w.bytes);
    }
    {  // The editor: clicks on the buttons and switches, a drag along a bar, the reset.
        SequenceWriter w(host);
        process(w, 0, 64, fuzz::kSignalSine);
        w.op(fuzz::kOpEditorOpen).byte(1).op(fuzz::kOpEditorIdle).u16(40);
        const int left = 2, right = 8;
        for (auto [x, y] : {std::pair{130.0f, 30.0f}, {180.0f, 30.0f}, {180.0f, 80.0f}, {130.0f, 80.0f}}) {
            mouse(w, 0, x, y, left);
            w.op(fuzz::kOpEditorIdle).u16(40);
            mouse(w, 1, x, y, 0);
            w.op(fuzz::kOpEditorIdle).u16(40);
        }
        mouse(w, 0, 100, 280, left);
        mouse(w, 2, 300, 282, left);
        w.op(fuzz::kOpEditorIdle).u16(40);
        mouse(w, 2, 500, 282, left);
        w.op(fuzz::kOpEditorIdle).u16(40);
        mouse(w, 1, 500, 282, 0);
        mouse(w, 0, 200, 120, right);
        w.op(fuzz::kOpEditorIdle).u16(40);
        mouse(w, 0, 50, 50, right);
        w.op(fuzz::kOpEditorIdle).u16(40);
        process(w, 1, 64, fuzz::kSignalSine);
        w.op(fuzz::kOpEditorClose).op(fuzz::kOpEditorIdle).u16(40);
        write("sequence/editor", w.bytes);
    }
    {  // Requests in orders no careful host sends.
        SequenceWriter w(0);
        process(w, 0, 64, fuzz::kSignalSine);
        w.op(fuzz::kOpSetChunk).byte(fuzz::kChunkFromValues << 1).byte(3).rawFloat(1).rawFloat(0).rawFloat(0);
        w.op(fuzz::kOpMains).byte(1).op(fuzz::kOpMains).byte(1).op(fuzz::kOpOpen);
        process(w, 1, 64, fuzz::kSignalNoise, 1);
        w.op(fuzz::kOpEditorOpen).byte(0).op(fuzz::kOpReopen);
        w.op(fuzz::kOpEditorIdle).u16(100).op(fuzz::kOpEditorClose).op(fuzz::kOpEditorClose);
        w.op(fuzz::kOpSampleRate).rawFloat(0).op(fuzz::kOpMains).byte(1);
        process(w, 0, 32, fuzz::kSignalSine);
        w.op(fuzz::kOpSampleRate).rawFloat(nan);
        process(w, 0, 32, fuzz::kSignalSine);
        w.op(fuzz::kOpBlockSize).rawInt(-1).op(fuzz::kOpSampleRate).rawFloat(-44100).op(fuzz::kOpMains).byte(1);
        process(w, 1, 32, fuzz::kSignalSubnormal);
        process(w, 0, -5, fuzz::kSignalSine);
        write("sequence/odd-order", w.bytes);
    }
    {  // MIDI, capability questions and the name texts.
        SequenceWriter w(host);
        w.op(fuzz::kOpEvents).byte(4);
        w.byte(1).u16(0).byte(0x90).byte(60).byte(100);  // note on
        w.byte(2).u16(10).byte(0x80).byte(60).byte(0);   // note off
        w.byte(5).text("\xf0\x7e\x7f\x09\x01\xf7");      // system exclusive
        w.byte(6);                                        // a null entry
        w.op(fuzz::kOpCanDo).byte(0).op(fuzz::kOpCanDo).byte(200).text("receiveVstMidiEventX");
        w.op(fuzz::kOpProgramName).byte(0).text(std::string(200, 'n'));
        w.op(fuzz::kOpProgramName).byte(1);
        for (std::uint8_t q = 0; q < 5; ++q) w.op(fuzz::kOpQuery).byte(q).i32(0).i32(0).byte(0);
        w.op(fuzz::kOpProgram).rawInt(-1);
        process(w, 0, 128, fuzz::kSignalSine);
        write("sequence/midi-and-texts", w.bytes);
    }
    {  // The host's time information, sensible and not, and none at all.
        SequenceWriter w(host);
        w.op(fuzz::kOpTimeInfo).byte(0).rawFloat(nan).rawFloat(inf).rawInt(0).rawInt(-1).u16(0xffff);
        process(w, 0, 64, fuzz::kSignalSine);
        w.op(fuzz::kOpTimeInfo).byte(1);
        process(w, 1, 64, fuzz::kSignalSine);
        w.op(fuzz::kOpClock).i32(-1).u16(0x8000);
        setParameter(w, 4, 1);
        process(w, 0, 64, fuzz::kSignalSilence);
        write("sequence/host-time", w.bytes);
    }
    {  // Extreme sample rates with extreme samples.
        SequenceWriter w(fuzz::kPreludeRateAndBlock | fuzz::kPreludeOpen);
        for (float rate : {1.0f, 1e9f, 1e-40f, 384000.0f}) {
            w.op(fuzz::kOpSampleRate).rawFloat(rate).op(fuzz::kOpMains).byte(1);
            process(w, 0, 100, fuzz::kSignalSpiky, 9);
            process(w, 3, 100, fuzz::kSignalConstant).rawFloat(1e30f);
        }
        write("sequence/extreme-rates", w.bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir with chunk/ and sequence/>\n", argv[0]);
        return 2;
    }
    outDir = argv[1];
    std::error_code error;
    for (const char* sub : {"/chunk", "/sequence"}) std::filesystem::create_directories(outDir + sub, error);
    fuzz::resetHost();
    chunks();
    sequences();
    return failures ? 1 : 0;
}
