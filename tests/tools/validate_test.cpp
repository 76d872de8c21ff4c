// velmora-validate run as a user runs it, as a child process: on the built plug-in every check
// that can run without a display must pass; on a deliberately broken module (broken_plugin.cpp)
// exactly the checks its faults break must fail, each saying why, and a crash must be pinned
// on the check that was running.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_support.h"

namespace velmora_test {
namespace {

#if defined(VELMORA_SANITIZED)
// There the sanitizer takes fatal signals itself (and the validator leaves them to it), so a
// crash ends with its report instead of the validator's line.
constexpr bool kOwnCrashLines = false;
#else
constexpr bool kOwnCrashLines = true;
#endif

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The check lines of a run, by check name, and the last line.
struct Verdicts {
    std::map<std::string, std::string> verdict;  // "PASS", "FAIL" or "SKIP"
    std::map<std::string, std::string> line;
    std::vector<std::string> names;  // in the order told
    std::string last;
    int count(const std::string& v) const {
        int n = 0;
        for (const auto& [name, got] : verdict) n += got == v;
        return n;
    }
};

Verdicts verdictsOf(const std::string& out) {
    static const std::regex checkLine(R"(^(PASS|FAIL|SKIP) ([a-z0-9-]+(/[a-z0-9-]+)?)( \(.*\)|: .*)?$)");
    Verdicts v;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_match(l, m, checkLine)) {
            v.verdict[m[2]] = m[1];
            v.line[m[2]] = l;
            v.names.push_back(m[2]);
        }
        if (!l.empty()) v.last = l;
    }
    return v;
}

Outcome validate(const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    // Editor checks are judged in scripts/validate.sh, on a virtual display.
    env.emplace_back("DISPLAY", std::nullopt);
    Command c;
    c.args = args;
    c.env = env;
    return runTool(c);
}

std::string summaryOf(const Verdicts& v) {
    std::string s = std::to_string(v.count("PASS")) + " passed, " + std::to_string(v.count("FAIL")) + " failed";
    if (v.count("SKIP")) s += ", " + std::to_string(v.count("SKIP")) + " skipped";
    return s;
}

TEST(ValidateVelmora, EveryCheckThatCanRunWithoutDisplayPasses) {
    const Outcome o = validate({VELMORA_MODULE_FILE, "--seed", "20241113"});
    const Verdicts v = verdictsOf(o.out);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    for (const std::string& name : v.names) {
        const std::string& got = v.verdict.at(name);
        if (got == "SKIP") {
            EXPECT_TRUE(name.rfind("editor/", 0) == 0 || name == "threads/editor-while-processing")
                << v.line.at(name);
            EXPECT_NE(v.line.at(name).find("(no display"), std::string::npos) << v.line.at(name);
        } else {
            EXPECT_EQ(got, "PASS") << v.line.at(name);
        }
    }
    // Every category ran, each ending with its locale check.
    for (const char* category : {"lifecycle", "processing", "variable", "parameters", "state", "threads", "editor"})
        EXPECT_EQ(v.verdict.count(std::string(category) + "/locale"), 1u) << category;
    EXPECT_EQ(v.last, summaryOf(v));
    EXPECT_NE(o.out.find("seed 20241113 (replay with --seed 20241113)"), std::string::npos) << o.out;
}

// What the broken module must get from each check that its faults reach, and a word of why.
struct Expected {
    const char* check;
    const char* verdict;
    const char* says = "";  // part of the line
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.check; }

const std::vector<Expected>& brokenExpectations() {
    static const std::vector<Expected> table = {
        {"module/load", "PASS", "'Broken'"},
        {"lifecycle/cycles", "PASS"},
        {"processing/float-separate", "PASS"},
        {"processing/float-in-place", "PASS"},
        {"processing/double-separate", "FAIL", "NaN"},
        {"processing/double-in-place", "FAIL", "NaN"},
        {"processing/silence-after-noise", "FAIL", "subnormal"},
        {"variable/zero-frames", "FAIL", "wrote past the frame count"},
        {"variable/one-frame", "FAIL", "wrote past the frame count"},
        {"variable/31-frames", "FAIL", "wrote past the frame count"},
        {"variable/random-sizes", "FAIL", "wrote into the input buffers"},
        {"variable/parameter-changes", "PASS"},
        {"parameters/read-back", "FAIL", "reads nan after being set to nan"},
        {"parameters/display", "FAIL", "wrote past the 8-byte buffer"},
        {"parameters/names", "PASS"},
        {"state/round-trip", "PASS"},
        {"state/truncated", "FAIL", "chunk cut to 0 of 8 bytes: parameter 0 is 0"},
        {"state/empty", "FAIL", "empty chunk: parameter 0 is 0"},
        {"state/null", "FAIL", "null chunk: parameter 0 is 0"},
        {"state/random-bytes", "FAIL", "random bytes"},
        {"state/foreign", "FAIL", "of another plug-in"},
        {"state/locale", "FAIL", "changed from"},
        {"parameters/locale", "PASS"},
        {"threads/parameters-while-processing", "FAIL", "not within 8 bytes"},
        {"threads/chunks-while-processing", "PASS"},
        {"threads/locale", "FAIL", "changed from"},
        {"editor/open-close-twice", "SKIP", "no editor"},
    };
    return table;
}

class ValidateBroken : public ::testing::TestWithParam<Expected> {
protected:
    // One run for all the cases: the verdicts do not depend on the order they are read in.
    static void SetUpTestSuite() {
        outcome = new Outcome(validate({VELMORA_BROKEN_MODULE, "--seed", "1"}));
    }
    static void TearDownTestSuite() {
        delete outcome;
        outcome = nullptr;
    }
    static Outcome* outcome;
};

Outcome* ValidateBroken::outcome = nullptr;

TEST_P(ValidateBroken, CheckGetsItsVerdict) {
    const Expected& e = GetParam();
    const Verdicts v = verdictsOf(outcome->out);
    ASSERT_EQ(v.verdict.count(e.check), 1u) << outcome->out;
    EXPECT_EQ(v.verdict.at(e.check), e.verdict) << v.line.at(e.check);
    EXPECT_NE(v.line.at(e.check).find(e.says), std::string::npos) << v.line.at(e.check);
}

INSTANTIATE_TEST_SUITE_P(Faults, ValidateBroken, ::testing::ValuesIn(brokenExpectations()),
                         [](const ::testing::TestParamInfo<Expected>& p) {
                             std::string n = p.param.check;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(ValidateBroken, NoOtherCheckFailsAndTheRunFails) {
    const Verdicts v = verdictsOf(outcome->out);
    std::map<std::string, std::string> expected;
    for (const Expected& e : brokenExpectations()) expected[e.check] = e.verdict;
    for (const auto& [name, got] : v.verdict) {
        if (got == "FAIL") {
            EXPECT_EQ(expected[name], "FAIL") << v.line.at(name);
        }
    }
    EXPECT_EQ(outcome->exitCode, kFailed);
    EXPECT_EQ(v.last, summaryOf(v));
}

TEST(ValidateCrash, IsPinnedOnTheRunningCheck) {
    if (!kOwnCrashLines) GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes";
    const Outcome o = validate({VELMORA_BROKEN_MODULE, "--only", "variable"},
                               {{"BROKEN_PLUGIN_CRASH", "zero-frames"}});
    EXPECT_EQ(o.signal, SIGSEGV) << o.out;
    Verdicts v = verdictsOf(o.out);
    EXPECT_EQ(v.line["variable/zero-frames"], "FAIL variable/zero-frames: crashed (signal 11)") << o.out;
    // Nothing ran after it, and the summary still came last, counting it.
    EXPECT_EQ(v.names.back(), "variable/zero-frames");
    EXPECT_EQ(v.last, summaryOf(v));
}

TEST(ValidateCrash, IsolateKeepsTheOtherCategoriesRunning) {
    const Outcome o = validate({VELMORA_BROKEN_MODULE, "--isolate", "--only", "variable,parameters"},
                               {{"BROKEN_PLUGIN_CRASH", "zero-frames"}});
    EXPECT_EQ(o.exitCode, kFailed) << o.out << o.err;
    Verdicts v = verdictsOf(o.out);
    if (kOwnCrashLines) {
        EXPECT_EQ(v.line["variable/zero-frames"], "FAIL variable/zero-frames: crashed (signal 11)") << o.out;
    } else {
        // The sanitizer ended the child before its summary: the category is failed as a whole.
        EXPECT_EQ(v.verdict["variable"], "FAIL") << o.out;
    }
    EXPECT_EQ(v.verdict["parameters/names"], "PASS") << o.out;
    EXPECT_EQ(v.verdict["parameters/display"], "FAIL") << o.out;
    EXPECT_EQ(v.last, summaryOf(v));
}

TEST(ValidateSeed, ReplaysTheSameInputs) {
    const std::vector<std::string> args = {VELMORA_BROKEN_MODULE, "--only", "variable,state", "--seed", "5", "--verbose"};
    const Outcome first = validate(args), second = validate(args);
    // The block sizes drawn are in the verbose details; everything else follows from them.
    EXPECT_NE(first.out.find("sizes: "), std::string::npos) << first.out;
    EXPECT_EQ(first.out, second.out);
    std::vector<std::string> other = args;
    other[4] = "6";
    EXPECT_NE(validate(other).out, first.out);
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // part of stdout or stderr
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class ValidateCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ValidateCommandLine, RefusesWithAReason) {
    const CommandCase& c = GetParam();
    ScratchDir dir;
    std::ofstream(dir / "text.so") << "not a module\n";
    std::vector<std::string> args;
    for (std::string a : c.args) {
        if (a.rfind("{dir}", 0) == 0) a = dir.path() + a.substr(5);
        args.push_back(a);
    }
    const Outcome o = validate(args);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ValidateCommandLine,
    ::testing::Values(
        CommandCase{"UnknownCategory", {"--only", "lifecycle,nosuch"}, kUsage, "no category 'nosuch'"},
        CommandCase{"NegativeSeed", {"--seed", "-1"}, kUsage, "--seed takes a whole number"},
        CommandCase{"NoEditorTime", {"--editor-seconds", "0"}, kUsage, "--editor-seconds takes a number"},
        CommandCase{"TwoModules", {"a.so", "b.so"}, kUsage, "one module only"},
        CommandCase{"MissingModule", {"{dir}/none.so"}, kFailed, "FAIL module/load: module '"},
        CommandCase{"NotAModule", {"{dir}/text.so"}, kFailed, "FAIL module/load: cannot load module"}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velmora_test
