// Command line of velmora-snapshot: where the picture goes, which module, and what to do with
// the editor before it is taken.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace velmora_snapshot {

using cli::UsageError;

// A run that cannot go on: main prints the message and exits with status 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ClientPoint {
    int x = 0, y = 0;
};

struct Options {
    std::string output;  // the PNG file
    std::string module;  // empty: VELMORA_MODULE, else the module built with this tool
    int rpm = 33;
    int frames = 60;
    std::vector<ClientPoint> taps;          // left press and release at once, halfway through
    std::optional<ClientPoint> click;       // left button, after the taps
    std::optional<ClientPoint> rightClick;  // right button, after the left click if both
    bool printParams = false;
    bool printHostCalls = false;
    bool help = false;
};

constexpr int kMaxFrames = 100000;
constexpr std::size_t kMaxTaps = 8;
// Client coordinates beyond this are rejected at once; the editor's own size is checked later.
constexpr int kMaxCoordinate = 32767;

// Throws UsageError for anything malformed, out of range or unknown.
Options parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace velmora_snapshot
