// Creating, starting and closing instances the way hosts do, and what that leaves behind.
#include <cmath>
#include <functional>
#include <ostream>

#include "allocation_count.h"
#include "module_fixture.h"

namespace velmora_test {
namespace {

using namespace vst2;
using vsthost::Host;
using vsthost::Plugin;

const float kDefaults[] = {0.0f, 1.0f, 0.35f, 0.1f, 1.0f};

TEST(Lifecycle, HostAnsweringVersionZeroGetsNoInstance) {
    const vsthost::Module& module = velmoraModule();
    ASSERT_TRUE(module.loaded()) << module.error();
    Host host;
    host.setVersion(0);
    EXPECT_EQ(Plugin::create(module, host), nullptr);
    EXPECT_EQ(host.calls(audioMasterVersion), 1u);
}

// Each case runs one lifetime; the live allocation count must come back to where it was.
struct LeakCase {
    const char* name;
    bool refused;  // the host answers audioMasterVersion with 0
    std::function<void(std::unique_ptr<Plugin>&)> run;
};

void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.name; }

class LifetimeLeaks : public ::testing::TestWithParam<LeakCase> {};

TEST_P(LifetimeLeaks, LiveAllocationsReturnToBaseline) {
    if (!allocationCountingSeesThePlugin())
        GTEST_SKIP() << "the plug-in has its own C++ runtime here; its heap is not visible";
    const vsthost::Module& module = velmoraModule();
    ASSERT_TRUE(module.loaded()) << module.error();
    const LeakCase& c = GetParam();

    // A first instance may set up process-wide state once; a leak is what each one leaves.
    {
        Host warm;
        auto p = Plugin::create(module, warm);
        ASSERT_NE(p, nullptr);
        startLikeAHost(*p);
    }

    Host host;
    host.setVersion(c.refused ? 0 : kVstVersion);
    const std::int64_t before = liveAllocations();
    std::int64_t during = before;
    bool created = false;
    {
        auto p = Plugin::create(module, host);
        created = p != nullptr;
        if (p) {
            during = liveAllocations();
            c.run(p);
        }
    }
    const std::int64_t after = liveAllocations();

    EXPECT_EQ(created, !c.refused);
    // Proof the count sees the plug-in's heap, so a balanced count means something.
    if (!c.refused) {
        EXPECT_GT(during, before);
    }
    EXPECT_EQ(after, before) << (after > before ? "leaked " : "freed more than allocated: ")
                             << (after - before);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, LifetimeLeaks,
    ::testing::Values(
        LeakCase{"RefusedByTheHost", true, [](std::unique_ptr<Plugin>&) {}},
        LeakCase{"StartedThenClosed", false,
                 [](std::unique_ptr<Plugin>& p) {
                     startLikeAHost(*p);
                     p->suspend();
                     p->close();
                 }},
        LeakCase{"ClosedWithoutOpen", false, [](std::unique_ptr<Plugin>& p) { p->close(); }},
        LeakCase{"ClosedByTheHostObject", false,
                 [](std::unique_ptr<Plugin>& p) {
                     p->open();
                     p.reset();
                 }}),
    [](const ::testing::TestParamInfo<LeakCase>& i) { return std::string(i.param.name); });

TEST(Lifecycle, AcceptsTheCallOrderOfRealHosts) {
    Host host;
    auto p = newInstance(host);
    ASSERT_NE(p, nullptr);

    // Hosts set the stream format and read parameters before effOpen, and switch the
    // instance off before it was ever on.
    p->setSampleRate(48000.0f);
    p->setBlockSize(256);
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(p->getParameter(i), kDefaults[i]) << i;
    p->mainsChanged(false);
    p->open();
    p->mainsChanged(false);
    EXPECT_EQ(host.calls(audioMasterWantMidi), 0u);

    p->resume();
    p->resume();  // some hosts repeat it
    vsthost::ChannelBuffers<float> in(2, 256), out(2, 256);
    fillNoise(in, 7);
    out.fill(std::nanf(""));
    p->processReplacing(in.pointers(), out.pointers(), 256);
    expectAllFinite(out);
    EXPECT_TRUE(out.tailIntact());

    p->suspend();
    p->setSampleRate(96000.0f);
    p->setBlockSize(1024);
    p->resume();
    p->suspend();
    p->close();
    EXPECT_TRUE(p->closed());
}

TEST(Lifecycle, ASecondOpenNeitherSilencesNorAllocates) {
    Host host;
    auto p = newInstance(host);
    ASSERT_NE(p, nullptr);
    startLikeAHost(*p);
    // No flutter and no noise: the plain line, whose output is the input 401 frames later.
    p->setParameter(2, 0.0f);
    p->setParameter(3, 0.0f);
    constexpr std::int32_t kFrames = 512, kDelay = 401;
    vsthost::ChannelBuffers<float> in(2, kFrames), out(2, kFrames), quiet(2, kFrames);
    fillNoise(in, 11);
    quiet.fill(0.0f);
    p->processReplacing(in.pointers(), out.pointers(), kFrames);

    p->open();  // some hosts open an instance they opened already
    const std::int64_t before = allocationsMade();
    p->processReplacing(quiet.pointers(), out.pointers(), kFrames);
    if (allocationCountingSeesThePlugin()) {
        EXPECT_EQ(allocationsMade(), before);
    }
    // What the line held before the open comes out after it.
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t i = 0; i < kDelay; ++i)
            ASSERT_EQ(out.channel(c)[i], in.channel(c)[kFrames - kDelay + i]) << "channel " << c << ", frame " << i;
}

TEST(Lifecycle, ResumeAsksItsOwnHostForMidi) {
    Host hostA, hostB;
    auto a = newInstance(hostA);
    auto b = newInstance(hostB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->open();
    b->open();
    EXPECT_FALSE(hostA.midiWanted());

    a->resume();
    EXPECT_EQ(hostA.calls(audioMasterWantMidi), 1u);
    EXPECT_EQ(hostB.calls(audioMasterWantMidi), 0u);
    b->resume();
    EXPECT_EQ(hostB.calls(audioMasterWantMidi), 1u);
    EXPECT_EQ(hostA.calls(audioMasterWantMidi), 1u);
    // Nothing outside the interface's opcode range was asked.
    EXPECT_EQ(hostA.otherCalls(), 0u);
}

TEST(Lifecycle, InstancesKeepTheirOwnState) {
    Host host;
    auto a = newInstance(host);
    auto b = newInstance(host);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    startLikeAHost(*a);
    startLikeAHost(*b);

    a->setParameter(2, 0.5f);
    a->setProgramName("Side A");
    EXPECT_EQ(a->getParameter(2), 0.5f);
    EXPECT_EQ(b->getParameter(2), kDefaults[2]);
    EXPECT_EQ(b->parameterDisplay(2).text, "350.00");
    EXPECT_EQ(b->programName().text, "KORVALDEN - Velmora - 2");

    a->close();
    // The survivor still answers after its sibling is gone.
    EXPECT_EQ(b->getParameter(2), kDefaults[2]);
    EXPECT_EQ(b->effectName().text, "KORVALDEN - Velmora - 20241113");
}

}  // namespace
}  // namespace velmora_test
