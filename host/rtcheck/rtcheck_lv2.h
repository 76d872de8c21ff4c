// velmora-rtcheck's LV2 run (rtcheck_lv2.cpp), beside the VST 2.4 and VST3 ones.
#pragma once

#include <vector>

#include "rtcheck_vst3.h"

namespace rtcheck {

// Loads the bundle, runs the instance from its activation on and again after a state restore,
// and returns what the watch saw. Throws when the bundle does not load or the state fails.
std::vector<Violation> runLv2(const Options& options);

}  // namespace rtcheck
