// velmora-rtcheck: drives a VST 2.4 module, a VST3 bundle or module, or an LV2 bundle, the way a
// host's audio thread does once it is started, and reports every call the plug-in makes there
// that may block or allocate.
#pragma once

#include <string>
#include <vector>

namespace rtcheck {

struct Options {
    std::string module;
    long blocks = 300;        // per pass (an LV2 instance's runs, both passes together)
    double sampleRate = 48000;
    long blockSize = 512;     // the most frames one call gets; some blocks get fewer
    bool help = false;
};

constexpr long kMaxBlocks = 100000;
constexpr long kMaxBlockSize = 8192;

Options parseOptions(const std::vector<std::string>& args);
std::string usageText();

// Exit status: 0 no violation, 1 violations or the module failed to load or run.
int run(const Options& options);

// The frames of block b (1 = the first): the full block first, then shorter ones mixed in, as
// hosts give near loop points and automation splits.
long framesOfBlock(long block, long blockSize);
// What parameter i is set to in block b: steps through 0, 1/4, ..., 1, so every switch flips
// and every range is crossed, several times a pass.
float parameterValue(long block, int index);
// The input: a tone, then silence long enough for the gate to close (the blocks silentBlock
// names), then a quieter tone. Sample `sampleIndex` of the run, on the left channel; the right
// one gets its negation.
bool silentBlock(long block, long blocks);
double inputSample(long block, long blocks, double rate, long sampleIndex);

}  // namespace rtcheck
