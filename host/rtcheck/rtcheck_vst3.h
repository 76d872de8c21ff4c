// What velmora-rtcheck's runs share beside rtcheck.h: the VST 2.4 run is rtcheck.cpp's, the
// VST3 run rtcheck_vst3.cpp's, the LV2 run rtcheck_lv2.cpp's.
#pragma once

#include <vector>

#include "rtcheck.h"
#include "watch.h"

namespace rtcheck {

// The report's first lines (module, watch), and the watch made ready; once the module loaded.
void announce(const Options& options);
// The violations the watch recorded in the pass just run, named by the pass.
void keepViolations(const char* pass, std::vector<Violation>& into);

// The VST3 run: loads the bundle or module, runs the float and the double pass and returns what
// the watch saw. Throws when the module does not load or an instance cannot be started.
std::vector<Violation> runVst3(const Options& options);

}  // namespace rtcheck
