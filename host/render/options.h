// Command line of velmora-render: what to render, how, and through which module.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

namespace velmora_render {

using cli::UsageError;

struct Options {
    std::string input;   // empty: render the embedded demo
    std::string output;  // empty: the default name (see defaultOutputName)
    std::string module;  // empty: VELMORA_MODULE, else the module built with this tool

    // Plug-in settings in the units a user thinks in; normalised only when sent to the host.
    int rpm = 33;
    bool link = true;
    double depth = 350;
    double noise = 1;
    bool gate = true;

    // The plug-in's noise seed, handed over as VELMORA_SEED: the same seed, the same render.
    long seed = 1;

    int block = 512;
    bool doublePrecision = false;
    bool help = false;
};

// Limits of the settings, shared by the parser and the help text.
constexpr double kMaxDepth = 1000;
constexpr double kMaxNoise = 10;
constexpr int kMaxBlock = 65536;

// Throws UsageError for anything malformed, out of range or unknown.
Options parseOptions(const std::vector<std::string>& args);

std::string usageText();

// Where the output goes when no name is given: velmora-demo.wav for the demo, else
// "<input stem>-velmora.wav", both in the current directory.
std::string defaultOutputName(const std::string& input);

}  // namespace velmora_render
