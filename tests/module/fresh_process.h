// Renders in a process of its own: this test program started again as a child, which loads the
// module afresh (so its first instance is the process's first) with VELMORA_SEED as the test
// chooses, runs a named scenario and hands the samples back through a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora_test {

// What a scenario renders; it throws std::runtime_error when it cannot.
using Scenario = std::vector<float> (*)();

// Makes a scenario known under a name; meant for a namespace-scope object.
struct ScenarioRegistration {
    ScenarioRegistration(const char* name, Scenario scenario);
};

struct FreshRender {
    bool ok = false;
    std::string error;  // why not, when not ok
    std::vector<float> samples;
};

// Runs the scenario in a child with VELMORA_SEED set to `seed`, or removed when there is none.
FreshRender renderInFreshProcess(const std::string& scenario, const std::optional<std::string>& seed);

// For main(): when the command line is a child's, runs its scenario and gives the exit status.
std::optional<int> runChildIfAsked(int argc, char** argv);

}  // namespace velmora_test
