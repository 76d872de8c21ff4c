// Saves and restores from several host threads at once, beside the audio thread: every copy a
// host takes is one whole state, and no restore costs a block. Run under AddressSanitizer and
// ThreadSanitizer too (the asan and tsan presets), where a copy read from freed or rewritten
// memory is reported.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "module_fixture.h"

namespace velmora_test {
namespace {

using vsthost::ChannelBuffers;

constexpr int kChunkFloats = 65;
constexpr int kSaves = 100000;  // in all, over both saving threads

// A full state that differs from the other one in every slider value, each value within its
// slider's range (so a restore keeps it exactly).
std::vector<float> stateChunk(bool second) {
    std::vector<float> v(kChunkFloats);
    v[0] = -1000.0f;
    for (int n = 1; n < kChunkFloats; ++n) v[static_cast<std::size_t>(n)] = second ? -1000.0f - n : 1000.0f + n;
    const struct { int number; float first, second; } sliders[] = {
        {1, 0, 1}, {2, 1, 0}, {4, 100, 900}, {14, 2, 8}, {15, 0, 1}};
    for (const auto& s : sliders) v[static_cast<std::size_t>(s.number)] = second ? s.second : s.first;
    return v;
}

bool allZero(const ChannelBuffers<float>& b) {
    for (std::int32_t c = 0; c < b.channels(); ++c)
        for (std::int32_t i = 0; i < b.frames(); ++i)
            if (b.channel(c)[i] != 0.0f) return false;
    return true;
}

TEST_F(PluginTest, SavesBesideRestoresAreWholeStatesAndNoBlockFallsSilent) {
    startLikeAHost(*plugin);
    const std::vector<float> states[] = {stateChunk(false), stateChunk(true)};
    constexpr std::int32_t kBytes = kChunkFloats * 4;
    // The first restore initialises the effect and may hold the audio thread off; after it,
    // every state the savers can meet is one of the two.
    ASSERT_EQ(plugin->setChunk(states[0].data(), kBytes, false), kBytes);

    std::atomic<int> saversLeft{2};
    std::atomic<int> whole{0}, torn{0}, restores{0}, blocks{0}, silentBlocks{0};

    std::thread audio([&] {
        ChannelBuffers<float> in(2, 64), out(2, 64);
        for (std::int32_t i = 0; i < 64; ++i) in.channel(0)[i] = in.channel(1)[i] = 0.5f;
        // Past the line's delay first, so every block carries the input.
        for (int b = 0; b < 64; ++b) plugin->processReplacing(in.pointers(), out.pointers(), 64);
        while (saversLeft > 0) {
            plugin->processReplacing(in.pointers(), out.pointers(), 64);
            ++blocks;
            if (allZero(out)) ++silentBlocks;
        }
    });
    std::thread restorer([&] {
        for (int i = 1; saversLeft > 0; ++i) {
            plugin->setChunk(states[i % 2].data(), kBytes, i % 3 == 0);
            ++restores;
        }
    });
    auto saver = [&](bool preset) {
        std::vector<float> copy(kChunkFloats);
        for (int i = 0; i < kSaves / 2; ++i) {
            const vsthost::Plugin::Chunk c = plugin->getChunk(preset);
            if (c.size != kBytes || !c.data) {
                ++torn;
                continue;
            }
            std::memcpy(copy.data(), c.data, kBytes);
            if (copy == states[0] || copy == states[1])
                ++whole;
            else
                ++torn;
        }
        --saversLeft;
    };
    std::thread bankSaver(saver, false), programSaver(saver, true);
    bankSaver.join();
    programSaver.join();
    restorer.join();
    audio.join();

    EXPECT_EQ(whole, kSaves) << torn << " torn copies beside " << restores << " restores";
    EXPECT_EQ(torn, 0);
    EXPECT_GT(restores, 0);
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(silentBlocks, 0) << "of " << blocks << " blocks";
    RecordProperty("saves", kSaves);
    RecordProperty("restores", restores);
    RecordProperty("blocks", blocks);
}

}  // namespace
}  // namespace velmora_test
