// The validator's run for an LV2 bundle (a folder ending in .lv2), through the LV2 host
// library on liblilv: the categories a VST 2.4 module goes through, as far as they apply to
// this format (lifecycle, processing, variable blocks, control ports, state, threads, the
// editor as an X11 UI: see lv2_editor.h), and the format's own: the latency and enabled ports,
// and the renders held against the VST 2.4 module beside the bundle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guard.h"
#include "options.h"
#include "report.h"

namespace velmora_validate {

// Every category this run knows, in run order.
const std::vector<std::string>& lv2CategoryNames();

// Runs the "module/load" check and the selected categories; the caller prints the summary.
void runLv2(const Options& options, const std::string& path, std::uint32_t seed, Report& report,
            Guard& guard);

}  // namespace velmora_validate
