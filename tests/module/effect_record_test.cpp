// What a host reads from the AEffect record and the first dispatcher answers, before it sends
// anything else: this decides whether and how the plug-in is listed.
#include "module_fixture.h"

namespace velmora_test {
namespace {

using namespace vst2;

// The latency the plug-in reports to the host, in samples: the flutter delay's centre tap.
constexpr VstInt32 kExpectedInitialDelay = 401;

TEST_F(PluginTest, RecordDescribesTheEffectBeforeAnyRequest) {
    const AEffect* e = plugin->effect();
    EXPECT_EQ(e->magic, fourCC('V', 's', 't', 'P'));
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 5);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->uniqueID, 6248);
    EXPECT_EQ(e->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsCanDoubleReplacing |
                            effFlagsProgramChunks);
    EXPECT_EQ(e->initialDelay, kExpectedInitialDelay);

    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);

    // The plug-in asked which interface the host speaks before building itself.
    EXPECT_GE(host.calls(audioMasterVersion), 1u);
}

TEST_F(PluginTest, ReportsInterfaceVersionAndUnknownCategory) {
    EXPECT_EQ(plugin->vstVersion(), 2400);
    EXPECT_EQ(plugin->plugCategory(), kPlugCategUnknown);
}

TEST_F(PluginTest, EveryParameterCanBeAutomated) {
    const VstInt32 count = plugin->effect()->numParams;
    ASSERT_GT(count, 0);
    for (VstInt32 i = 0; i < count; ++i)
        EXPECT_EQ(plugin->canBeAutomated(i), 1) << "parameter " << i;
}

}  // namespace
}  // namespace velmora_test
