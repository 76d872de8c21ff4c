// The LV2 run's editor checks: the plug-in's X11 UI found through lilv, its binary loaded from
// the bundle and instantiated into a host window of the validator's display code with the
// features a host gives, driven by the host's idle calls while a running instance's values go
// to it as port events, and its edits heard through write_function and touch.
#pragma once

#include <string>
#include <vector>

#include "random.h"
#include "report.h"

namespace velmora_validate {

struct Lv2EditorCheck {
    const char* name;
    Outcome (*run)(const std::string& bundle, Random& random);
};

std::vector<Lv2EditorCheck> lv2EditorChecks();

}  // namespace velmora_validate
