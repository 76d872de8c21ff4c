// Shared setup of the module tests: the plug-in module, loaded once by path, and a fresh host
// and instance per test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vsthost.h"

namespace velmora_test {

// VELMORA_MODULE when set, else the module this build produced.
std::string modulePath();

// Loaded on first use and kept for the whole run; check loaded() before creating from it.
const vsthost::Module& velmoraModule();

// What a host application does before audio flows: rate and block size, open, resume.
constexpr float kSampleRate = 44100.0f;
constexpr std::int32_t kBlockSize = 512;
void startLikeAHost(vsthost::Plugin& plugin);

// A fresh instance of the module for this host; a test failure (and null) when there is none.
std::unique_ptr<vsthost::Plugin> newInstance(vsthost::Host& host);

// A fresh, untouched instance per test: created, nothing asked of it yet.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;

    vsthost::Host host;
    std::unique_ptr<vsthost::Plugin> plugin;
};

// Replayable noise in [-1, 1); the seed goes in the failure message.
template <typename Sample>
void fillNoise(vsthost::ChannelBuffers<Sample>& b, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::int32_t c = 0; c < b.channels(); ++c)
        for (std::int32_t i = 0; i < b.frames(); ++i)
            b.channel(c)[i] = static_cast<Sample>(dist(gen));
}

template <typename Sample>
void expectAllFinite(const vsthost::ChannelBuffers<Sample>& b) {
    for (std::int32_t c = 0; c < b.channels(); ++c)
        for (std::int32_t i = 0; i < b.frames(); ++i)
            ASSERT_TRUE(std::isfinite(b.channel(c)[i])) << "channel " << c << ", frame " << i;
}

}  // namespace velmora_test
