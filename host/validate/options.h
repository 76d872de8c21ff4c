// Command line of velmora-validate: which module, which categories, and how to replay a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace velmora_validate {

using cli::UsageError;

// Every category, in the order a full run takes them.
const std::vector<std::string>& categoryNames();
// Those and the categories only a VST3 module has: what --only may name.
const std::vector<std::string>& allCategoryNames();

struct Options {
    std::string module;              // empty: $VELMORA_MODULE, else the module built with this tool
    std::vector<std::string> only;   // categories to run, in run order; empty: all
    std::optional<std::uint32_t> seed;
    double editorSeconds = 10;
    bool noEditor = false;
    bool verbose = false;
    bool isolate = false;
    bool child = false;  // one category for an --isolate parent: check lines only
    bool help = false;
};

constexpr double kMaxEditorSeconds = 3600;

// Throws UsageError for anything malformed, out of range or unknown.
Options parseOptions(const std::vector<std::string>& args);

std::string usageText();

// The options as arguments again, for a child run of one category (--isolate).
std::vector<std::string> childArguments(const Options& options, const std::string& modulePath,
                                        std::uint32_t seed, const std::string& category);

}  // namespace velmora_validate
