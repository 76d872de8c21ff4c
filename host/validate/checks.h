// The checks, category by category: each is a named function that drives fresh instances of
// the module and comes to one outcome.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "options.h"
#include "random.h"
#include "report.h"
#include "vsthost.h"

namespace velmora_validate {

class EditorWindow;

struct Context {
    const vsthost::Module& module;
    const Options& options;
    const Facts& facts;
    Random random;  // this category's own
    Report& report;
    // The host window the editor checks open the editor in; null without a display.
    EditorWindow* window = nullptr;

    std::unique_ptr<Instance> instance() { return std::make_unique<Instance>(module); }
    // A fresh instance started at the given rate and block size.
    std::unique_ptr<Instance> started(double rate = kDefaultRate,
                                      std::int32_t block = kDefaultBlock) {
        auto i = instance();
        i->start(rate, block);
        return i;
    }
    // One float block of noise through a started instance; what was wrong with it, if anything.
    std::string blockProblem(Instance& i, const std::string& where, std::int32_t frames = 64) {
        Audio<float> audio(facts.channels(), frames);
        audio.noise(random);
        return audio.run(i.plugin(), facts.numOutputs, false, where).problem();
    }
};

struct Check {
    const char* name;
    Outcome (*run)(Context&);
    bool needsEditor = false;  // skipped without a display, with --no-editor or no editor
};

struct Category {
    std::string name;
    std::vector<Check> checks;
};

std::vector<Check> lifecycleChecks();
std::vector<Check> processingChecks();
std::vector<Check> variableChecks();
std::vector<Check> parameterChecks();
std::vector<Check> stateChecks();
std::vector<Check> threadChecks();
std::vector<Check> editorChecks();

}  // namespace velmora_validate
