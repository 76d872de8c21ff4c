// Shared pieces of the render tool tests: a scratch directory per test, the tool run inside
// it, its summary line taken apart, and the plug-in driven in-process as the reference.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool_support.h"

namespace velmora_test {

// The flutter line's fixed delay, which the plug-in also reports to hosts as its latency.
constexpr std::int64_t kPluginDelay = 401;

// What the tool's help promises for the embedded demo.
constexpr int kDemoRate = 44100;
constexpr int kDemoSeconds = 6;

// The one line the tool prints on stdout after a render.
struct Summary {
    long long frames = 0;
    int rate = 0;
    int channelsIn = 0;
    double seconds = 0;
    double speed = 0;
    std::string decibels;
    double peak = 0;
    std::string path;
};

// None when the text is not exactly one summary line.
std::optional<Summary> parseSummary(const std::string& out);

// The summary agrees with the file it names: frames, rate, peak in both forms.
void expectSummaryDescribes(const Summary& summary, const Sound& output, int channelsIn);

// Host parameter index and normalised value.
using ParameterSettings = std::vector<std::pair<int, float>>;

// The module at VELMORA_MODULE_FILE driven the way a host does (rate, block size, open,
// resume), with only the given parameters set, fed `input` in float blocks of `block` frames.
// Mono input goes to both channels. The instance is the first of a fresh process with
// VELMORA_SEED=1, as the tool's own is by default.
Sound referenceRender(const Sound& input, const ParameterSettings& settings, int block = 512);

// True when both have the same shape and every sample is the same value.
bool sameSamples(const Sound& a, const Sound& b);

// Names parameterised cases after their `name` field.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        return p.param.name;
    }
};

class RenderTest : public ::testing::Test {
protected:
    // Runs the tool in the scratch directory.
    Outcome render(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {});
    // Writes a sound into the scratch directory and returns its path.
    std::string put(const std::string& name, const Sound& sound, int format);

    ScratchDir dir;
};

}  // namespace velmora_test
