// velmora-validate: puts any VST 2.4 module, a VST3 one or an LV2 bundle, through named checks, category by category, and
// tells each outcome on a line of its own.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "checks.h"
#include "display.h"
#include "guard.h"
#include "isolate.h"
#include "options.h"
#include "report.h"
#include "vst3_checks.h"
#include "vst3host.h"
#if !defined(_WIN32)
#include "lv2_checks.h"
#include "lv2host.h"
#endif

using namespace velmora_validate;

namespace {

// A check that takes longer has hung; the editor check runs as long as it was asked to.
constexpr int kCheckLimitSeconds = 300;

// Names and check lists are paired by position alone, so the lists must stand in the order of
// categoryNames(). A list out of place would run under another category's name, and one without a
// partner would be dropped silently by the loop's bounds.
std::vector<Category> allCategories() {
    const std::vector<std::vector<Check>> checks = {lifecycleChecks(), processingChecks(),
                                                    variableChecks(),  parameterChecks(),
                                                    stateChecks(),     threadChecks(),
                                                    editorChecks()};
    const std::vector<std::string>& names = categoryNames();
    std::vector<Category> out;
    for (std::size_t i = 0; i < names.size() && i < checks.size(); ++i)
        out.push_back({names[i], checks[i]});
    return out;
}

std::vector<std::string> selected(const Options& o, bool vst3 = false) {
    if (!o.only.empty()) return o.only;
    return vst3 ? vst3CategoryNames() : categoryNames();
}

// Mixes the wall clock with the steady clock and brings the result down to 0..2147483646, which
// --seed accepts, so a printed seed can always be typed back in.
std::uint32_t newSeed() {
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(now) ^
                                       (static_cast<std::uint64_t>(tick) << 13)) %
                                      2147483647u);
}

// Why the editor checks cannot run, or empty when they can.
std::string editorSkipReason(const Options& o, const Facts& facts) {
    if (o.noEditor) return "--no-editor";
    if (!facts.hasEditor()) return "no editor: effFlagsHasEditor is not set";
    return noDisplayReason();
}

void runCategory(const Category& category, Context& c, Guard& guard,
                 std::unique_ptr<EditorWindow>& window, bool& windowTried) {
    const LocaleState before = LocaleState::now();
    const std::string skipEditor = editorSkipReason(c.options, c.facts);
    for (const Check& check : category.checks) {
        const std::string name = category.name + "/" + check.name;
        if (check.needsEditor && !skipEditor.empty()) {
            c.report.check(name, skipped(skipEditor));
            continue;
        }
        const int limit = kCheckLimitSeconds + (check.needsEditor ? 2 * static_cast<int>(c.options.editorSeconds) : 0);
        guard.begin(name, std::chrono::seconds(limit));
        Outcome outcome;
        try {
            if (check.needsEditor && !windowTried) {
                // One window for the run, opened when the first check needs it.
                windowTried = true;
                const int w = c.facts.editorWidth > 0 ? c.facts.editorWidth : kFallbackWidth;
                const int h = c.facts.editorHeight > 0 ? c.facts.editorHeight : kFallbackHeight;
                window = std::make_unique<EditorWindow>(w, h);
            }
            c.window = window.get();
            outcome = check.run(c);
        } catch (const std::exception& e) {
            outcome = failed(e.what());
        }
        guard.end();
        c.report.check(name, outcome);
    }
    c.report.check(category.name + "/locale", checkLocaleKept(before));
}

// Loads the module and reads what its first instance declares; false (after a FAIL line)
// when there is no usable instance.
bool loadModule(vsthost::Module& module, const std::string& path, Facts& facts, Report& report,
                Guard& guard, bool quiet) {
    // Loading runs the plug-in's own code, so it gets a time limit just as a check does.
    guard.begin("module/load", std::chrono::seconds(kCheckLimitSeconds));
    std::error_code ec;
    Outcome outcome;
    // With the error code no exception is thrown; a path that cannot be looked at counts as not
    // found.
    if (!std::filesystem::exists(path, ec)) {
        outcome = failed("module '" + path + "' not found");
    } else if (!module.load(path)) {
        outcome = failed(module.error());
    } else {
        try {
            // Lives only for this block. The facts are values and remain after it is closed, for
            // later instances to be compared with.
            Instance probe(module);
            facts = readFacts(probe);
            outcome = passed(facts.describe());
        } catch (const std::exception& e) {
            outcome = failed(e.what());
        }
    }
    guard.end();
    // A child is quiet here because its parent has already printed the line for the same module; a
    // failure is told all the same.
    if (!quiet || outcome.kind != Outcome::Kind::Pass) report.check("module/load", outcome);
    return outcome.kind == Outcome::Kind::Pass;
}

int runIsolated(const Options& o, const std::string& path, std::uint32_t seed, Report& report,
                bool vst3 = false) {
    for (const std::string& category : selected(o, vst3)) {
        bool finished = false, toldItsEnd = false;
        const ChildEnd end = runSelf(childArguments(o, path, seed, category), [&](const std::string& line) {
            // The child's summary is ours to make; that it came says the child got to its end.
            if (Report::isSummary(line)) {
                finished = true;
                return;
            }
            report.relay(line);
            if (line.rfind("FAIL ", 0) == 0 && (line.find(": crashed (") != std::string::npos ||
                                                line.find(": no answer within") != std::string::npos))
                toldItsEnd = true;
        });
        const bool normal = end.started && !end.crashed && (end.status == 0 || end.status == 1);
        if (!toldItsEnd && (!normal || !finished))
            report.check(category, failed("its process " + end.describe() +
                                          (finished ? "" : " before it finished")));
    }
    report.summary();
    return report.failures() > 0 ? cli::kExitFailed : 0;
}

int run(const Options& o) {
    Report report(o.verbose);
    Guard guard(report);
    // Before the module is loaded: the plug-in may use the window system from then on.
    prepareDisplay();
    const std::string path = vsthost::resolveModulePath(o.module, VELMORA_DEFAULT_MODULE);
    const std::uint32_t seed = o.seed ? *o.seed : newSeed();
    const LocaleState locale = setCommaLocale();
    if (!o.child) {
        report.info("velmora-validate: " + path);
        report.info("seed " + std::to_string(seed) + " (replay with --seed " + std::to_string(seed) + ")");
        report.info("locale " + locale.describe() +
                    (locale.decimal == "," ? "" : " (no comma-decimal locale on this system)"));
    }

    // A VST3 bundle or module: its own run, the same lines.
    if (vst3host::isVst3Path(path)) {
        if (o.isolate) {
            if (!o.child && !checkVst3Load(path, report, guard)) {
                report.summary();
                return cli::kExitFailed;
            }
            return runIsolated(o, path, seed, report, true);
        }
        runVst3(o, path, seed, report, guard);
        report.summary();
        return report.failures() > 0 ? cli::kExitFailed : 0;
    }

#if !defined(_WIN32)
    // An LV2 bundle: its own run through liblilv, in this process (--isolate does not apply).
    if (lv2host::isLv2Path(path)) {
        runLv2(o, path, seed, report, guard);
        report.summary();
        return report.failures() > 0 ? cli::kExitFailed : 0;
    }
#endif

    vsthost::Module module;
    Facts facts;
    const bool loaded = loadModule(module, path, facts, report, guard, o.child);
    if (loaded && o.isolate) {
        module.unload();
        return runIsolated(o, path, seed, report);
    }
    if (loaded) {
        std::unique_ptr<EditorWindow> window;
        bool windowTried = false;
        for (const Category& category : allCategories()) {
            const std::vector<std::string> names = selected(o);
            if (std::find(names.begin(), names.end(), category.name) == names.end()) continue;
            Context c{module, o, facts, Random::forCategory(seed, category.name), report};
            runCategory(category, c, guard, window, windowTried);
        }
    }
    report.summary();
    return report.failures() > 0 ? cli::kExitFailed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cli::toolMain("velmora-validate", argc, argv, parseOptions, usageText, run);
}
