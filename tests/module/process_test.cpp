// Audio processing through both precisions, on host-owned buffers.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "allocation_count.h"
#include "module_fixture.h"

namespace velmora_test {
namespace {

using vsthost::ChannelBuffers;
using vsthost::Host;
using vsthost::Plugin;

// Picks the entry point at compile time. The branch must be `if constexpr`, since each entry point
// takes only its own pointer type and the unused call would not compile. A null array gives
// nothing to deduce Sample from, so callers passing one name the type themselves.
template <typename Sample>
void process(Plugin& p, Sample** in, Sample** out, std::int32_t frames) {
    if constexpr (sizeof(Sample) == sizeof(float))
        p.processReplacing(in, out, frames);
    else
        p.processDoubleReplacing(in, out, frames);
}

// Compares bytes rather than values: 0.0 and -0.0 count as different, and a NaN equals a NaN with
// the same bits. Channel and frame counts come from a, so b must be at least as large.
template <typename Sample>
bool sameBits(const ChannelBuffers<Sample>& a, const ChannelBuffers<Sample>& b) {
    for (std::int32_t c = 0; c < a.channels(); ++c)
        if (std::memcmp(a.channel(c), b.channel(c), sizeof(Sample) * a.frames()) != 0) return false;
    return true;
}

// Noise level 0: the flutter delay alone, the same in every instance.
void withoutNoise(Plugin& p) { p.setParameter(3, 0.0f); }

// One fixture per sample type. Test bodies reach the plug-in through `this->` because their base
// class depends on the type parameter.
template <typename Sample>
class Process : public PluginTest {};

using Precisions = ::testing::Types<float, double>;
class PrecisionName {
public:
    // googletest passes the type's position in the list, which is not needed here. The result ends
    // up in the suite name, as in Process/Float.
    template <typename T>
    static std::string GetName(int) {
        return sizeof(T) == sizeof(float) ? "Float" : "Double";
    }
};
TYPED_TEST_SUITE(Process, Precisions, PrecisionName);

TYPED_TEST(Process, EmptyOrInvalidFrameCountsTouchNoBuffer) {
    startLikeAHost(*this->plugin);
    // The smallest int32 is there because it has no positive counterpart: negating it overflows,
    // and read as unsigned it is a huge count.
    const std::int32_t counts[] = {0, -1, std::numeric_limits<std::int32_t>::min()};
    for (std::int32_t frames : counts) {
        SCOPED_TRACE("frames " + std::to_string(frames));
        // Fresh buffers for each count, so a stray write is reported under the count that caused
        // it.
        ChannelBuffers<TypeParam> in(2, 64), out(2, 64);
        in.fill(TypeParam(0.25));
        // Different from the input's value, so a copied input would be noticed as well as written
        // silence.
        out.fill(TypeParam(0.75));
        process(*this->plugin, in.pointers(), out.pointers(), frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i) {
                // 0.25 and 0.75 are exact in both precisions, so plain equality is the right
                // check.
                ASSERT_EQ(in.channel(c)[i], TypeParam(0.25));
                ASSERT_EQ(out.channel(c)[i], TypeParam(0.75));
            }
        EXPECT_TRUE(in.tailIntact());
        EXPECT_TRUE(out.tailIntact());
    }
}

TYPED_TEST(Process, NullChannelArraysAreIgnored) {
    startLikeAHost(*this->plugin);
    ChannelBuffers<TypeParam> in(2, 64), out(2, 64);
    // A valid array whose second channel is null: checking only the outer pointer would let this
    // one through.
    TypeParam* halfIn[2] = {in.channel(0), nullptr};
    process<TypeParam>(*this->plugin, nullptr, nullptr, 64);
    process<TypeParam>(*this->plugin, in.pointers(), nullptr, 64);
    process<TypeParam>(*this->plugin, nullptr, out.pointers(), 64);
    process<TypeParam>(*this->plugin, halfIn, out.pointers(), 64);
    // And it still processes a proper block afterwards.
    fillNoise(in, 11);
    // Any frame the plug-in fails to write stays NaN and is caught by expectAllFinite.
    out.fill(std::numeric_limits<TypeParam>::quiet_NaN());
    process(*this->plugin, in.pointers(), out.pointers(), 64);
    expectAllFinite(out);
    EXPECT_TRUE(out.tailIntact());
}

TYPED_TEST(Process, ExtremeInputsGiveFiniteOutput) {
    startLikeAHost(*this->plugin);
    using Limits = std::numeric_limits<TypeParam>;
    // Limits::min() is the smallest normal magnitude, not the most negative value; lowest() is
    // that. denorm_min() lies below the normal range.
    const TypeParam extremes[] = {TypeParam(0.0),       -TypeParam(0.0),  Limits::denorm_min(),
                                  -Limits::min(),       TypeParam(1e-30), TypeParam(1e30),
                                  Limits::max(),        Limits::lowest(), Limits::infinity(),
                                  -Limits::infinity(),  Limits::quiet_NaN()};
    ChannelBuffers<TypeParam> in(2, kBlockSize), out(2, kBlockSize);
    // Blocks of each value alone, then the values scattered through noise.
    for (TypeParam x : extremes) {
        SCOPED_TRACE("input " + std::to_string(x));
        in.fill(x);
        // One instance takes all the values in turn, so whatever a value leaves in its state is
        // carried into the blocks that follow.
        process(*this->plugin, in.pointers(), out.pointers(), kBlockSize);
        expectAllFinite(out);
    }
    fillNoise(in, 1234);
    // With eleven values the left channel gets them at frames 0, 3, ... 30 and the right at 1, 6,
    // ... 51, so the block must hold at least 52 frames. No value lands on the same frame in both
    // channels.
    for (std::size_t k = 0; k < sizeof extremes / sizeof extremes[0]; ++k) {
        in.channel(0)[3 * k] = extremes[k];
        in.channel(1)[5 * k + 1] = extremes[k];
    }
    // The same input runs four times because a bad value kept in the plug-in's state may only be
    // heard in a later block.
    for (int block = 0; block < 4; ++block) {
        process(*this->plugin, in.pointers(), out.pointers(), kBlockSize);
        expectAllFinite(out);
    }
    EXPECT_TRUE(out.tailIntact());
}

TYPED_TEST(Process, InPlaceEqualsSeparateBuffers) {
    // Declared before the instance that uses it, so it is destroyed after it.
    Host otherHost;
    auto inPlace = newInstance(otherHost);
    ASSERT_NE(inPlace, nullptr);
    startLikeAHost(*this->plugin);
    startLikeAHost(*inPlace);
    // Each instance's noise is its own; what matters here is the buffers.
    withoutNoise(*this->plugin);
    withoutNoise(*inPlace);

    // Both instances keep their state from block to block, so the odd lengths shift where later
    // blocks begin: after 1 and 7 frames, the block of 64 starts at frame 8.
    const std::int32_t blocks[] = {1, 7, 64, kBlockSize, 333};
    std::uint32_t seed = 99;
    for (std::int32_t frames : blocks) {
        SCOPED_TRACE("block of " + std::to_string(frames) + ", seed " + std::to_string(seed));
        ChannelBuffers<TypeParam> in(2, frames), out(2, frames), shared(2, frames);
        fillNoise(in, seed);
        // The increment comes after use, so both buffers get the same noise and the next block
        // gets the next seed.
        fillNoise(shared, seed++);
        process(*this->plugin, in.pointers(), out.pointers(), frames);
        // The same pointer array is input and output, so each written frame replaces its own
        // input. Code that reads an input frame after writing that output frame would differ from
        // the other instance.
        process(*inPlace, shared.pointers(), shared.pointers(), frames);
        EXPECT_TRUE(sameBits(out, shared));
        EXPECT_TRUE(shared.tailIntact());
    }
}

TEST(ProcessPrecision, FloatAndDoublePathsAgreeWithinFloatPrecision) {
    Host hostF, hostD;
    auto f = newInstance(hostF);
    auto d = newInstance(hostD);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d, nullptr);
    startLikeAHost(*f);
    startLikeAHost(*d);
    // Each instance's noise is its own, and made in double precision in both paths.
    withoutNoise(*f);
    withoutNoise(*d);

    for (std::uint32_t block = 0; block < 8; ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        ChannelBuffers<float> inF(2, kBlockSize), outF(2, kBlockSize);
        ChannelBuffers<double> inD(2, kBlockSize), outD(2, kBlockSize);
        fillNoise(inF, 500 + block);
        // The double input is widened from the float one, which is exact, so both paths start from
        // identical samples and only their processing can differ.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSize; ++i) inD.channel(c)[i] = inF.channel(c)[i];
        f->processReplacing(inF.pointers(), outF.pointers(), kBlockSize);
        d->processDoubleReplacing(inD.pointers(), outD.pointers(), kBlockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSize; ++i) {
                const double exact = outD.channel(c)[i];
                // Absolute up to a magnitude of 1 and relative above it: about 1.19e-7 for 0.3,
                // and 2.5 times that for an output of 2.5.
                const double tolerance =
                    std::numeric_limits<float>::epsilon() * std::fmax(1.0, std::fabs(exact));
                // ASSERT stops at the first sample that is off, instead of reporting every later
                // one too.
                ASSERT_NEAR(outF.channel(c)[i], exact, tolerance)
                    << "channel " << c << ", frame " << i;
            }
    }
}

// The plug-in reads the host's transport every block; whatever the host reports (or if it
// reports nothing) the audio stays finite.
TEST(ProcessTransport, AnyHostTransportGivesFiniteOutput) {
    vst2::VstTimeInfo playing{};
    playing.sampleRate = kSampleRate;
    playing.tempo = 120;
    playing.ppqPos = 16.5;
    playing.timeSigNumerator = 4;
    playing.timeSigDenominator = 4;
    playing.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstPpqPosValid |
                    vst2::kVstTimeSigValid;
    // The copy keeps the valid flags, so the plug-in is told that the NaN tempo, infinite position
    // and zero time signature can be used and cannot skip them by flag.
    vst2::VstTimeInfo broken = playing;
    broken.tempo = std::numeric_limits<double>::quiet_NaN();
    broken.ppqPos = -std::numeric_limits<double>::infinity();
    broken.timeSigNumerator = 0;
    broken.timeSigDenominator = 0;
    broken.flags |= vst2::kVstTransportRecording;

    const std::pair<const char*, std::optional<vst2::VstTimeInfo>> transports[] = {
        {"none", std::nullopt}, {"playing", playing}, {"nonsense values", broken}};
    for (const auto& [name, transport] : transports) {
        SCOPED_TRACE(name);
        Host host;
        // Set before the instance exists, so even a query made during creation gets this
        // transport.
        host.setTransport(transport);
        auto p = newInstance(host);
        ASSERT_NE(p, nullptr);
        startLikeAHost(*p);
        ChannelBuffers<float> in(2, kBlockSize), out(2, kBlockSize);
        for (std::uint32_t block = 0; block < 4; ++block) {
            fillNoise(in, 70 + block);
            out.fill(std::numeric_limits<float>::quiet_NaN());
            p->processReplacing(in.pointers(), out.pointers(), kBlockSize);
            expectAllFinite(out);
        }
        EXPECT_TRUE(out.tailIntact());
        // Otherwise this case would not have reached the plug-in at all.
        EXPECT_GT(host.calls(vst2::audioMasterGetTime), 0u);
    }
}

TYPED_TEST(Process, WorksBeforeOpenAndBeforeResume) {
    ChannelBuffers<TypeParam> in(2, 128), out(2, 128);
    fillNoise(in, 3);
    // Some hosts process right after creation; others open but never switch on.
    for (int stage = 0; stage < 2; ++stage) {
        SCOPED_TRACE(stage == 0 ? "before open" : "opened, before resume");
        out.fill(std::numeric_limits<TypeParam>::quiet_NaN());
        process(*this->plugin, in.pointers(), out.pointers(), 128);
        expectAllFinite(out);
        EXPECT_TRUE(out.tailIntact());
        this->plugin->open();
    }
}

}  // namespace
}  // namespace velmora_test

namespace velmora_test {
namespace {

TYPED_TEST(Process, NothingIsAllocatedOnTheAudioPathAfterAResume) {
    // If the plug-in's allocations are not seen by the counter, the count would stand still
    // whatever it did and the test would pass without proving anything.
    if (!allocationCountingSeesThePlugin()) GTEST_SKIP() << "the plug-in has its own C++ runtime here";
    startLikeAHost(*this->plugin);
    ChannelBuffers<TypeParam> in(2, kBlockSize), out(2, kBlockSize);
    fillNoise(in, 7);
    // Read after the resume and the buffers, whose allocations are allowed. From here to the final
    // check the test itself must not allocate either, so the loop has no SCOPED_TRACE.
    const std::int64_t before = allocationsMade();
    // First blocks included, with parameter traffic between them as automation brings it;
    // also unlinked flutter and the other speed, whose rings are written only then.
    for (int block = 0; block < 200; ++block) {
        // The five parameters take turns, and the values jump about within 0..1: block 1 sets
        // parameter 1 to 0.37, block 3 sets parameter 3 to 0.10 (111 % 101 = 10).
        this->plugin->setParameter(block % 5, static_cast<float>((block * 37) % 101) / 100.0f);
        (void)this->plugin->getParameter(block % 5);
        process(*this->plugin, in.pointers(), out.pointers(), kBlockSize);
    }
    EXPECT_EQ(allocationsMade(), before);
}

}  // namespace
}  // namespace velmora_test
