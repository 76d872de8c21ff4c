// The validator's run for a VST3 module (a .vst3 bundle or the module inside one): the
// categories a VST 2.4 module goes through, as far as they apply to this format, and the ones
// only it has (sample-accurate automation, the bypass, the latency, state moved between the
// formats, bad input).
#pragma once

#include <cstdint>
#include <string>

#include "guard.h"
#include "options.h"
#include "report.h"

namespace velmora_validate {

// Every category this run knows, in run order.
const std::vector<std::string>& vst3CategoryNames();

// The "module/load" check alone (what an --isolate parent tells before its children run);
// true when it passed.
bool checkVst3Load(const std::string& path, Report& report, Guard& guard);

// Runs the selected categories on the module; the caller prints the summary.
void runVst3(const Options& options, const std::string& path, std::uint32_t seed, Report& report,
             Guard& guard);

}  // namespace velmora_validate
