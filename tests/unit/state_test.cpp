// Memory space, layout, text slots and the state chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "effect_fixture.h"
#include "runtime/memory.h"

using quenra::MemorySpace;

namespace {

std::vector<float> chunkOf(EffectInstance& fx) {
    void* data = nullptr;
    auto size = fx.dispatch(vst2::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return {};
    std::vector<float> v(static_cast<std::size_t>(size) / 4);
    std::memcpy(v.data(), data, v.size() * 4);
    return v;
}

std::int64_t restore(EffectInstance& fx, const void* data, std::size_t bytes) {
    return fx.dispatch(vst2::effSetChunk, 0, static_cast<vst2::VstIntPtr>(bytes), const_cast<void*>(data));
}

}  // namespace

TEST(MemorySpace, AddressesSnapTruncateAndSaturate) {
    MemorySpace m;
    auto at = MemorySpace::cellAddress;
    EXPECT_EQ(at(70000.00005), 70000);
    EXPECT_EQ(at(69999.99996), 70000);
    EXPECT_EQ(at(10.7), 10);
    EXPECT_EQ(at(10.2), 10);
    EXPECT_EQ(at(-10.7), -10);
    EXPECT_EQ(at(3e9), INT32_MIN);
    EXPECT_EQ(at(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);

    m.write(at(70000.00005), 5.0);
    EXPECT_EQ(m.read(at(69999.99996)), 5.0);
    // Negative addresses are cells of their own: -1 is the last cell of block -1.
    m.write(-1, 7.0);
    m.write(-65536, 8.0);
    EXPECT_EQ(m.read(-1), 7.0);
    EXPECT_EQ(m.read(65535), 0.0);
    EXPECT_EQ(m.read(-65536), 8.0);
    m.write(at(1e12), 9.0);
    EXPECT_EQ(m.read(INT32_MIN), 9.0);
    EXPECT_EQ(m.blockCount(), 3u);
    m.clear();
    EXPECT_EQ(m.blockCount(), 0u);
    EXPECT_EQ(m.read(70000), 0.0);
}

TEST(MemorySpace, ReadsOfUntouchedRegionsAllocateNothing) {
    MemorySpace m;
    for (std::int32_t a : {123456, -5, INT32_MIN, INT32_MAX}) EXPECT_EQ(m.read(a), 0.0);
    EXPECT_EQ(m.blockCount(), 0u);
    EXPECT_TRUE(m.reserve(100000, 300000));
    EXPECT_EQ(m.blockCount(), 4u);  // blocks 1 to 4
    m.write(150000, 1.0);
    m.write(-200000, 1.0);
    EXPECT_NE(m.contiguous(100000, 300000), nullptr);
    EXPECT_EQ(m.contiguous(-200000, 100000), nullptr);
    // Blocks go in the runs they were made in: the reserved run stays as it was, the lone
    // block outside the range goes.
    m.keepOnly(131072, 196607);
    EXPECT_EQ(m.blockCount(), 4u);
    EXPECT_EQ(m.read(150000), 1.0);
    EXPECT_EQ(m.contiguous(-200000, -200000), nullptr);
}

TEST(MemorySpace, ZeroClearsJustTheRangeAndCreatesNoBlock) {
    MemorySpace m;
    // Across a block boundary, at negative addresses and at the top end of the address range.
    for (std::int32_t a : {65534, 65535, 65536, 65537, -65537, -65536, -1, INT32_MAX - 1, INT32_MAX})
        m.write(a, 3.0);
    const std::size_t blocks = m.blockCount();
    m.zero(65535, 65536);
    m.zero(-65536, -1);
    m.zero(INT32_MAX, INT32_MAX);
    m.zero(1 << 20, 1 << 22);  // no block there
    EXPECT_EQ(m.blockCount(), blocks);
    struct Cell { std::int32_t address; double value; };
    for (Cell c : {Cell{65534, 3}, {65535, 0}, {65536, 0}, {65537, 3}, {-65537, 3}, {-65536, 0}, {-1, 0},
                   {INT32_MAX - 1, 3}, {INT32_MAX, 0}})
        EXPECT_EQ(m.read(c.address), c.value) << c.address;
}

TEST(Layout, FirstTwoResumesLayTheRingsOutOneAfterTheOther) {
    EffectInstance fx;
    const auto& v = fx.fx->v;
    EXPECT_EQ(v.delayLeft.first, 8004);
    EXPECT_EQ(v.delayLeft.last, 40770);
    EXPECT_EQ(v.flutterHistoryLeft.first, 73540);
    EXPECT_EQ(v.flutterHistoryLeft.last, 573540);
    EXPECT_EQ(v.delayLeft.pos, 8004);
    fx.resume();
    EXPECT_EQ(v.delayLeft.first, 2081544);
    EXPECT_EQ(v.delayLeft.last, 2114310);
    EXPECT_EQ(v.flutterHistoryLeft.first, 2147080);
    EXPECT_EQ(v.flutterHistoryLeft.last, 2647080);
    EXPECT_EQ(v.memoryTop, 2 * 2073540.0);
    EXPECT_EQ(v.invSampleRate, 1 / 44100.0);
}

TEST(Layout, TenThousandResumesKeepMemoryBoundedAndTheDelayWorking) {
    EffectInstance fx;
    fx.quiet();
    fx.process(impulse(3000, 10, 0.7));
    fx.resume();
    fx.resume();
    const std::size_t blocks = fx.fx->memory.blockCount();
    for (int i = 0; i < 10000; ++i) {
        fx.suspend();
        fx.resume();
    }
    EXPECT_EQ(fx.fx->memory.blockCount(), blocks);
    EXPECT_LE(fx.fx->memory.blockCount(), 20u);
    EXPECT_LT(fx.fx->v.memoryTop, 2147483647.0);
    // Every resume starts from silence, and the line still delays by 401.
    Stereo out = fx.process(impulse(3000, 1000, 0.7));
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], i == 1401 ? 0.7 : 0.0) << i;
}

// A resume zeroes only what the rings wrote since the last one, so each way a ring can have
// been written must leave nothing behind: part of it, once round ending before where it
// started, and round several times. Layouts from the third on reuse the second's cells.
TEST(Layout, EveryResumeClearsWhatTheRingsWroteWhereverTheyStood) {
    EffectInstance fx;
    fx.resume();
    fx.resume();
    fx.setSlider(TQuenraEffect::kSliderLink, 0);  // the right flutter history is written too
    auto& v = fx.fx->v;
    // Only the delay lines and the left flutter history are ever read, so only they are written.
    const TQuenraEffect::Ring* rings[] = {&v.delayLeft, &v.delayRight, &v.flutterHistoryLeft};
    auto written = [&](const TQuenraEffect::Ring& r) {
        std::size_t n = 0;
        for (double a = r.first; a <= r.last; a += 1) n += fx.fx->memoryRead(a) != 0;
        return n;
    };
    // The delay lines (32767 cells) go 3000, then 20000 in; the next 20000 take them round once
    // to before that; the flutter histories (500001 cells, two a frame) wrap only in the last.
    struct Step { const char* what; std::size_t frames; };
    for (Step step : {Step{"part of each ring", 3000}, {"further in", 17000},
                      {"round once, ending before the start", 20000}, {"round several times", 260000}}) {
        Stereo in{std::vector<double>(step.frames), std::vector<double>(step.frames)};
        for (std::size_t i = 0; i < step.frames; ++i) in.left[i] = in.right[i] = 0.5 * std::sin(0.01 * i);
        fx.process(in);
        for (const auto* r : rings) ASSERT_GT(written(*r), 0u) << step.what;
        fx.suspend();
        fx.resume();
        for (const auto* r : rings) EXPECT_EQ(written(*r), 0u) << step.what << ", ring at " << r->first;
    }
    // The rings nothing reads keep their records but take no cells: the blocks are those of the
    // two delay lines and the left flutter history alone (565537 addresses of a layout, over 9
    // or 10 blocks as the layout falls).
    for (const auto* r : {&v.historyLeft, &v.historyRight, &v.flutterHistoryRight}) {
        EXPECT_EQ(r->pos, r->first);
        EXPECT_EQ(r->last - r->first, r == &v.flutterHistoryRight ? 500000 : 2000);
    }
    EXPECT_LE(fx.fx->memory.blockCount(), 10u);
}

TEST(Layout, ResumeAtANewRateTakesEffectAtTheNextBlock) {
    EffectInstance fx;
    fx.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx.resume();
    EXPECT_EQ(fx.fx->v.invSampleRate, 1 / 48000.0);
    fx.fx->sliderValues[1] = 1;
    fx.resume();
    EXPECT_EQ(fx.fx->v.revsPerSecond, 0.55555555);
    fx.silence(1);
    EXPECT_EQ(fx.fx->v.revsPerSecond, 0.75);
    EXPECT_NEAR(fx.fx->v.platterStep, 0.75 * 2 * M_PI / 48000, 1e-15);
}

TEST(TextSlots, NumbersDesignateSlotsAndLookupsCreateEmptyOnes) {
    EffectInstance fx;
    auto& q = *fx.fx;
    EXPECT_EQ(q.slotNumber(10000.99995), 10001);
    EXPECT_EQ(q.slotNumber(-0.00005), 0);
    EXPECT_EQ(q.slotNumber(-1.5), -1);
    EXPECT_EQ(q.stringSlots.size(), 20u);
    EXPECT_EQ(q.stringSlot(10000), "Courier New");
    EXPECT_EQ(q.stringSlot(10011), "volume:  ");
    EXPECT_EQ(q.stringSlot(12345), "");
    EXPECT_EQ(q.stringSlots.size(), 21u);
    q.declareString(10000, "a");
    q.declareString(10000, "b");
    EXPECT_EQ(q.stringSlot(10000), "b");
    std::string name;
    EXPECT_TRUE(q.findFileName(2, &name));
    EXPECT_EQ(name, "KORVALDEN_LogoTealGlow_Vinyl.png");
    EXPECT_FALSE(q.findFileName(6, &name));
    EXPECT_EQ(q.fileNameSlots.size(), 6u);
    q.ResetState();  // every reset declares the constant texts afresh
    EXPECT_EQ(q.stringSlots.size(), 20u);
    EXPECT_EQ(q.stringSlot(10000), "Courier New");
}

TEST(TextSlots, NumbersFormatWithTheRequestedDecimals) {
    struct Case { double v, decimals; const char* text; };
    for (Case c : {Case{2.857142857142857, 2, "2.86"}, {0.125, 2, "0.12"}, {20241113.0, 0, "20241113"},
                   {-144.0, 1, "-144.0"}, {1.0, 0.99995, "1.0"}, {3.25, -1, "3.250000"}}) {
        char out[256];
        quenra::CQuenraStrings::formatNumber(c.v, c.decimals, out);
        EXPECT_STREQ(out, c.text) << c.v;
    }
}

TEST(StateChunk, FreshInstanceSavesTheMarkerAndSixtyFourSliders) {
    EffectInstance fx;
    void* data = nullptr;
    ASSERT_EQ(fx.dispatch(vst2::effGetChunk, 0, 0, &data), 260);
    const unsigned char marker[] = {0x00, 0x00, 0x7A, 0xC4};
    EXPECT_EQ(std::memcmp(data, marker, 4), 0);
    std::vector<float> expected(65, 0.0f);
    expected[0] = -1000.0f;
    expected[2] = 1;
    expected[4] = 350;
    expected[14] = 1;
    expected[15] = 1;
    EXPECT_EQ(chunkOf(fx), expected);
}

TEST(StateChunk, RestoreRunsInitOnlyOnTheFirstRestoreAndRoundTrips) {
    EffectInstance source;
    source.setParameter(2, 0.350001f);
    source.setSlider(3, 42);
    source.setSlider(64, -7);
    std::vector<float> saved = chunkOf(source);

    EffectInstance fx(44100, false);
    restore(fx, saved.data(), saved.size() * 4);
    EXPECT_EQ(fx.fx->initCount, 1);
    EXPECT_EQ(fx.fx->v.memoryTop, 2073540);  // init ran once
    restore(fx, saved.data(), saved.size() * 4);
    EXPECT_EQ(fx.fx->initCount, 2);
    EXPECT_EQ(fx.fx->v.memoryTop, 2073540);  // and not again
    EXPECT_EQ(fx.fx->sliderValues[4], static_cast<double>(static_cast<float>(source.fx->sliderValues[4])));
    EXPECT_EQ(fx.fx->sliderValues[3], 42);
    EXPECT_EQ(fx.fx->sliderValues[64], -7);
    EXPECT_EQ(chunkOf(fx), saved);  // byte-identical second save
}

TEST(StateChunk, TheBufferTheLastSaveReturnedCanBeRestoredAsItIs) {
    // Some hosts hand the plug-in's own save straight back, without copying it.
    EffectInstance fx;
    fx.setSlider(4, 777);
    void* own = nullptr;
    const auto size = fx.dispatch(vst2::effGetChunk, 0, 0, &own);
    ASSERT_GT(size, 0);
    fx.setSlider(4, 1);
    EXPECT_EQ(fx.dispatch(vst2::effSetChunk, 0, size, own), size);
    EXPECT_EQ(fx.fx->sliderValues[4], 777);
}

TEST(StateChunk, ForeignShortAndDamagedChunksChangeNothingAndAreRefused) {
    EffectInstance fx;
    fx.setSlider(4, 123);
    const std::vector<float> before = chunkOf(fx);
    const float zeroMarker[] = {0.0f, 1, 1, 1};
    const float nearMarker[] = {-999.9f, 1, 1, 1};
    const float nanMarker[] = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
    const unsigned char threeBytes[] = {0x00, 0x00, 0x7A};
    struct Case { const void* data; std::size_t bytes; };
    for (Case c : {Case{zeroMarker, sizeof zeroMarker}, {nearMarker, sizeof nearMarker},
                   {nanMarker, sizeof nanMarker}, {threeBytes, 3}, {nullptr, 0}, {nullptr, 260}}) {
        EXPECT_EQ(restore(fx, c.data, c.bytes), 0) << c.bytes << " bytes";
        EXPECT_EQ(chunkOf(fx), before);
    }
    EXPECT_EQ(fx.fx->initCount, 0);
}

TEST(StateChunk, ShortLongAndOddChunksRestoreWhatTheyHold) {
    EffectInstance fx;
    std::vector<float> ten = {-1000.0f, 1, 0, 5, 999, 5, 6, 7, 8, 9};
    EXPECT_EQ(restore(fx, ten.data(), ten.size() * 4), 40);
    EXPECT_EQ(fx.fx->sliderValues[1], 1);
    EXPECT_EQ(fx.fx->sliderValues[4], 999);
    EXPECT_EQ(fx.fx->sliderValues[9], 9);
    EXPECT_EQ(fx.fx->sliderValues[14], 1);  // beyond the chunk: untouched
    EXPECT_EQ(fx.fx->sliderValues[15], 1);

    std::vector<float> full(65, 0.5f);
    full[0] = -1000.0f;
    std::vector<unsigned char> bytes(262, 0xEE);
    std::memcpy(bytes.data(), full.data(), 260);
    EXPECT_EQ(restore(fx, bytes.data(), bytes.size()), 262);
    EXPECT_EQ(chunkOf(fx), full);
    const float markerOnly = -1000.0f;
    EXPECT_EQ(restore(fx, &markerOnly, 4), 4);
    EXPECT_EQ(chunkOf(fx), full);

    // Non-finite values are stored as 0, like every other store.
    full[4] = std::numeric_limits<float>::infinity();
    full[14] = std::numeric_limits<float>::quiet_NaN();
    full[1] = 0.5f;  // an undefined speed stays as restored
    restore(fx, full.data(), 260);
    EXPECT_EQ(fx.fx->sliderValues[4], 0);
    EXPECT_EQ(fx.fx->sliderValues[14], 0);
    EXPECT_EQ(fx.fx->sliderValues[1], 0.5);
}

TEST(StateChunk, RestoredValuesPassThroughSinglePrecision) {
    EffectInstance fx;
    fx.setSlider(4, 350.001);
    std::vector<float> saved = chunkOf(fx);
    EffectInstance other;
    restore(other, saved.data(), saved.size() * 4);
    EXPECT_EQ(other.fx->sliderValues[4], 350.0010070800781);
}

TEST(StateChunk, RestoredSliderValuesAreKeptWithinTheirRangesNotOnTheirSteps) {
    const float inf = std::numeric_limits<float>::infinity();
    // Every entry of the chunk holds `value`; then the five sliders and an unused number (3, 64).
    struct Case { float value; double speed, link, depth, volume, gate, unused; };
    const double big = static_cast<double>(3e38f), small = static_cast<double>(-3e38f);
    const double depth = static_cast<double>(350.001f);
    for (Case c : {Case{3e38f, 1, 1, 1000, 10, 1, big},
                   Case{-3e38f, 0, 0, 0, 0, 0, small},
                   Case{350.001f, 1, 1, depth, 10, 1, depth},
                   Case{0.5f, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
                   Case{-0.25f, 0, 0, 0, 0, 0, -0.25},
                   // Non-finite values restore as 0, like every other store.
                   Case{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 0},
                   Case{inf, 0, 0, 0, 0, 0, 0},
                   Case{-inf, 0, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.value);
        EffectInstance fx;
        std::vector<float> chunk(65, c.value);
        chunk[0] = -1000.0f;
        ASSERT_EQ(restore(fx, chunk.data(), 260), 260);
        const auto& s = fx.fx->sliderValues;
        EXPECT_EQ(s[1], c.speed);
        EXPECT_EQ(s[2], c.link);
        EXPECT_EQ(s[4], c.depth);
        EXPECT_EQ(s[14], c.volume);
        EXPECT_EQ(s[15], c.gate);
        EXPECT_EQ(s[3], c.unused);
        EXPECT_EQ(s[64], c.unused);
        for (int i = 0; i < 5; ++i) {
            const float p = fx.effect->getParameter(fx.effect, i);
            EXPECT_TRUE(p >= 0 && p <= 1) << "parameter " << i << " reads " << p;
        }
    }
}
