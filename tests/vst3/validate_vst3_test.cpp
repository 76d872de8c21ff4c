// velmora-validate on VST3 modules: the bundle built here passes every check that can run
// without a display, and the stub (an echo with no latency, no bypass and none of the
// plug-in's parameters) fails exactly the checks that look for those, in the validator's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/tool_support.h"

using velmora_test::Command;
using velmora_test::runTool;

namespace {

bool hasLine(const std::string& out, const std::string& start) {
    return out.rfind(start, 0) == 0 || out.find("\n" + start) != std::string::npos;
}

velmora_test::Outcome validate(std::vector<std::string> args) {
    Command c;
    c.args = std::move(args);
    return runTool(c);
}

}  // namespace

TEST(Vst3Validate, TheBuiltBundlePassesEveryCheck) {
    if (!std::filesystem::exists(VELMORA_VST3_BUNDLE "/Contents"))
        GTEST_SKIP() << "no VST3 bundle built at " << VELMORA_VST3_BUNDLE;
    const auto r = validate({VELMORA_VST3_BUNDLE, "--no-editor", "--seed", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* category : {"lifecycle", "processing", "variable", "parameters", "state", "threads",
                                 "automation", "bypass", "latency", "formats", "badinput"})
        EXPECT_TRUE(hasLine(r.out, std::string("PASS ") + category + "/locale")) << category << " did not run\n" << r.out;
    EXPECT_FALSE(hasLine(r.out, "FAIL ")) << r.out;
    EXPECT_NE(r.out.find(", 0 failed, 1 skipped"), std::string::npos) << r.out;
}

TEST(Vst3Validate, TheStubFailsTheChecksForWhatItLacks) {
    const auto r = validate({VELMORA_STUB_BUNDLE, "--no-editor", "--seed", "5", "--only",
                             "lifecycle,parameters,state,bypass,latency,badinput"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    struct Case {
        const char* line;
    } cases[] = {
        {"PASS module/load (VST3 "},
        {"PASS lifecycle/factory (2 classes; \"Stub Echo\""},
        {"FAIL parameters/info: no parameter \"Record speed\""},
        {"PASS parameters/text-round-trip"},
        {"PASS state/refused"},
        {"FAIL bypass/crossfade: no bypass parameter"},
        {"FAIL latency/rates: 22050 Hz: 0"},
        {"PASS badinput/unknown-iid"},
        {"FAIL badinput/bad-samples"},
    };
    for (const Case& c : cases) EXPECT_TRUE(hasLine(r.out, c.line)) << c.line << "\n" << r.out;
}
