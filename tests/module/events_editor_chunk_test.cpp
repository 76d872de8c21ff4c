// Event lists, the editor's size request and state chunks: requests a host sends around the
// audio, each of which may come with malformed data.
#include <cmath>
#include <limits>
#include <random>

#include "module_fixture.h"

namespace velmora_test {
namespace {

using vsthost::ChannelBuffers;
using vsthost::EventList;

// The instance still answers sanely and processes a block to finite output.
void expectStillWorking(vsthost::Plugin& p) {
    for (std::int32_t i = 0; i < 5; ++i) {
        const float v = p.getParameter(i);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "parameter " << i << " is " << v;
        EXPECT_FALSE(p.parameterDisplay(i).overrun);
    }
    ChannelBuffers<float> in(2, 256), out(2, 256);
    fillNoise(in, 42);
    out.fill(std::numeric_limits<float>::quiet_NaN());
    p.processReplacing(in.pointers(), out.pointers(), 256);
    expectAllFinite(out);
    EXPECT_TRUE(out.tailIntact());
}

TEST_F(PluginTest, TakesMidiAndSysExEvents) {
    startLikeAHost(*plugin);
    EventList events;
    events.addMidi(0, 0x90, 60, 100);
    events.addSysEx(10, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    EXPECT_EQ(plugin->processEvents(events), 1);
    expectStillWorking(*plugin);
}

TEST_F(PluginTest, SurvivesMoreEventsThanItsQueueHolds) {
    startLikeAHost(*plugin);
    EventList events;
    for (int i = 0; i < 1500; ++i)
        events.addMidi(i % kBlockSize, static_cast<unsigned char>(0x90 | (i % 16)), i % 128, 64);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(plugin->processEvents(events), 1);
        expectStillWorking(*plugin);
    }
}

TEST_F(PluginTest, SurvivesMalformedEventLists) {
    startLikeAHost(*plugin);
    EventList withNulls;
    withNulls.addNull();
    withNulls.addMidi(0, 0x80, 60, 0);
    withNulls.addNull();
    withNulls.addSysEx(0, {});  // an empty dump with a null pointer
    plugin->processEvents(withNulls);
    EventList empty;
    plugin->processEvents(empty);
    plugin->processEvents(nullptr);
    expectStillWorking(*plugin);
}

TEST_F(PluginTest, EditorSizeIsKnownBeforeOpen) {
    auto rect = plugin->editGetRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 300);
    EXPECT_EQ(rect->right, 400);
    // Hosts idle and close editors they never opened.
    plugin->editIdle();
    plugin->editClose();
    rect = plugin->editGetRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->bottom - rect->top, 300);
    EXPECT_EQ(rect->right - rect->left, 400);
}

TEST_F(PluginTest, EditorWithoutAParentWindowRefusesToOpen) {
    // No window to live in: the host is told, and keeps using its own parameter view.
    EXPECT_EQ(plugin->editOpen(nullptr), 0);
    plugin->editIdle();
    plugin->editClose();
    plugin->editClose();
    auto rect = plugin->editGetRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->right, 400);
    expectStillWorking(*plugin);
}

TEST_F(PluginTest, ChunkAnswerIsConsistent) {
    startLikeAHost(*plugin);
    for (bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "program chunk" : "bank chunk");
        const vsthost::Plugin::Chunk chunk = plugin->getChunk(preset);
        EXPECT_GE(chunk.size, 0);
        if (chunk.size > 0) {
            EXPECT_NE(chunk.data, nullptr);
        }
    }
    // A null place for the pointer is refused, not written through.
    EXPECT_EQ(plugin->dispatch(vst2::effGetChunk, 0, 0, nullptr), 0);
}

struct GarbageChunk {
    const char* name;
    std::vector<unsigned char> bytes;
    bool nullData;
    std::int32_t size;  // as told to the plug-in, which may lie about the bytes
};

std::vector<unsigned char> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

std::vector<GarbageChunk> garbageChunks() {
    std::vector<GarbageChunk> cases = {
        {"null, size 0", {}, true, 0},
        {"null, size 100", {}, true, 100},
        {"empty, negative size", {}, false, -5},
        {"three bytes", {1, 2, 3}, false, 3},
        {"all ones (NaN floats)", std::vector<unsigned char>(512, 0xFF), false, 512},
        {"odd-sized random", randomBytes(4097, 1), false, 4097},
        {"random", randomBytes(65536, 2), false, 65536},
    };
    // A valid-looking size that is not a multiple of the value size.
    auto tail = randomBytes(10, 3);
    cases.push_back({"ten random bytes", tail, false, 10});
    return cases;
}

TEST_F(PluginTest, GarbageChunksDoNotHurt) {
    startLikeAHost(*plugin);
    for (const GarbageChunk& c : garbageChunks()) {
        for (bool preset : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (preset ? ", program" : ", bank"));
            plugin->setChunk(c.nullData ? nullptr : c.bytes.data(), c.size, preset);
            expectStillWorking(*plugin);
        }
    }
}

}  // namespace
}  // namespace velmora_test
