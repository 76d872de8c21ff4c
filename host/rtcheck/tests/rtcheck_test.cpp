// velmora-rtcheck run as a user runs it, on plug-ins that break the audio thread's rules on
// purpose (one way per run; a VST 2.4 one, a VST3 bundle and an LV2 bundle) and on the built
// plug-in in each format, judged by its exit status and report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, -1 when killed by a signal
    std::string out, err;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool with these arguments, and $VELMORA_OFFENDER set to offence when it is not empty.
Outcome runCheck(const std::vector<std::string>& args, const std::string& offence = "") {
    char dir[] = "/tmp/velmora-rtcheck-test.XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VELMORA_OFFENDER=", 0) != 0) env.push_back(*e);
    if (!offence.empty()) env.push_back("VELMORA_OFFENDER=" + offence);
    std::vector<char*> envp, argv{const_cast<char*>(VELMORA_RTCHECK)};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome o;
    if (posix_spawn(&pid, VELMORA_RTCHECK, &files, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    o.out = fileText(out);
    o.err = fileText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir);
    return o;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The report's paragraph for the first violation of this call, or empty.
std::string violationOf(const std::string& report, const std::string& call) {
    const auto start = report.find("violation: " + call + ",");
    if (start == std::string::npos) return "";
    const auto end = report.find("\nviolation: ", start + 1);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct OffenceCase {
    const char* offence;
    const char* call;       // what the report must name
    const char* during;     // where it must say the call came from
    const char* inStack;    // a frame the stack must show
    const char* cleanPass;  // a pass that must report nothing of this call, or empty
    const char* module = VELMORA_OFFENDER_MODULE;
};

void PrintTo(const OffenceCase& c, std::ostream* os) { *os << c.offence; }

class Offences : public ::testing::TestWithParam<OffenceCase> {};

std::string offenceName(const ::testing::TestParamInfo<OffenceCase>& param) {
    std::string name = param.param.offence;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

TEST_P(Offences, AreNamedWithTheCallTheBlockAndTheStack) {
    const OffenceCase& c = GetParam();
    const Outcome o = runCheck({c.module, "--blocks", "40"}, c.offence);
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    const std::string v = violationOf(o.out, c.call);
    ASSERT_FALSE(v.empty()) << "no violation of " << c.call << " in\n" << o.out;
    EXPECT_TRUE(contains(v, "first during " + std::string(c.during))) << v;
    EXPECT_TRUE(contains(v, c.inStack)) << v;
    if (*c.cleanPass) {
        EXPECT_FALSE(contains(o.out, "(pass " + std::string(c.cleanPass) + ")")) << o.out;
    }
    EXPECT_TRUE(contains(o.out, "violations (")) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Plugin, Offences,
    ::testing::Values(
        // The first block after the resume is watched like any other.
        OffenceCase{"malloc-first-block", "malloc", "processReplacing, block 1 (pass float)",
                    "offenderProcess", ""},
        // operator new ends in malloc; the stack shows the way through the C++ runtime.
        OffenceCase{"new-every-block", "malloc", "processReplacing, block 1 (pass float)",
                    "operator new", ""},
        OffenceCase{"lock-in-set-parameter", "pthread_mutex_lock", "setParameter 0, block 1",
                    "offenderSetParameter", ""},
        OffenceCase{"write-in-get-parameter", "write", "getParameter 0, block 1",
                    "offenderGetParameter", ""},
        OffenceCase{"sleep-in-double", "nanosleep", "processDoubleReplacing, block 1 (pass double)",
                    "offenderProcessDouble", "float"},
        // Per-thread storage of a loaded module is allocated on its first use on a thread:
        // on the audio thread, that is its first block.
        OffenceCase{"thread-local", "malloc", "processReplacing, block 1 (pass float)",
                    "offenderProcess", ""}),
    offenceName);

// The VST3 offender: process from its first block, blocks of 0 frames, the block of a bypass
// point and processing switched on the audio thread are all in the scope; block 5 is the first
// of 0 frames, block 11 holds the first bypass point, block 31 restarts processing.
INSTANTIATE_TEST_SUITE_P(
    Vst3Plugin, Offences,
    ::testing::Values(
        OffenceCase{"malloc-first-block", "malloc", "process, block 1 (pass float)",
                    "offenderProcess", "", VELMORA_OFFENDER_VST3},
        OffenceCase{"lock-in-flush", "pthread_mutex_lock",
                    "process of 0 frames, block 5 (pass float)", "offenderProcess", "",
                    VELMORA_OFFENDER_VST3},
        OffenceCase{"sleep-in-double", "nanosleep", "process, block 1 (pass double)",
                    "offenderProcess", "float", VELMORA_OFFENDER_VST3},
        OffenceCase{"new-at-bypass-point", "malloc", "process, block 11 (pass float)",
                    "operator new", "", VELMORA_OFFENDER_VST3},
        OffenceCase{"write-in-set-processing", "write", "setProcessing, block 31 (pass float)",
                    "offenderSetProcessing", "", VELMORA_OFFENDER_VST3}),
    offenceName);

// The LV2 offender, 40 runs: 20 from the activation, 20 after the state restore. Run 1 is the
// first after activation, 3 the first in place, 5 the first of 0 frames, 11 the first with the
// enabled port off, 16 the first with the gain NaN, 21 the first after the restore (in place).
INSTANTIATE_TEST_SUITE_P(
    Lv2Plugin, Offences,
    ::testing::Values(
        OffenceCase{"malloc-first-block", "malloc", "run, block 1 (pass activated)",
                    "offenderRun", "restored", VELMORA_OFFENDER_LV2},
        OffenceCase{"sleep-in-place", "nanosleep", "run in place, block 3 (pass activated)",
                    "offenderRun", "", VELMORA_OFFENDER_LV2},
        OffenceCase{"new-in-empty-runs", "malloc", "run, block 5 (pass activated)",
                    "operator new", "", VELMORA_OFFENDER_LV2},
        OffenceCase{"lock-while-bypassed", "pthread_mutex_lock", "run, block 11 (pass activated)",
                    "offenderRun", "", VELMORA_OFFENDER_LV2},
        OffenceCase{"write-on-nan", "write", "run, block 16 (pass activated)", "offenderRun", "",
                    VELMORA_OFFENDER_LV2},
        OffenceCase{"malloc-after-restore", "malloc", "run in place, block 21 (pass restored)",
                    "offenderRun", "activated", VELMORA_OFFENDER_LV2}),
    offenceName);

TEST(Offences, EveryRepeatIsCountedUnderOneEntry) {
    const Outcome o = runCheck({VELMORA_OFFENDER_MODULE, "--blocks", "25"}, "new-every-block");
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    // new and delete in each of 25 blocks, on both passes: one entry per call and pass.
    EXPECT_TRUE(contains(violationOf(o.out, "malloc"), "malloc, 25 times")) << o.out;
    EXPECT_TRUE(contains(violationOf(o.out, "free"), "free, 25 times")) << o.out;
}

TEST(CleanPlugins, PassWithZeroViolations) {
    const Outcome o = runCheck({VELMORA_OFFENDER_MODULE, "--blocks", "40"}, "none");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "velmora-rtcheck: 0 violations")) << o.out;
    EXPECT_TRUE(contains(o.out, "pass float: 40 blocks")) << o.out;
    EXPECT_TRUE(contains(o.out, "pass double: 40 blocks")) << o.out;
}

// Flushes with their buffers (blocks 5, 15, 25, 35) and without buses (20, 40), each kind its
// own entry, every one counted.
TEST(Offences, EveryVst3FlushIsWatchedWithOrWithoutBuses) {
    const Outcome o = runCheck({VELMORA_OFFENDER_VST3, "--blocks", "40"}, "lock-in-flush");
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "violation: pthread_mutex_lock, 4 times, first during process of "
                                "0 frames, block 5 (pass float)"))
        << o.out;
    EXPECT_TRUE(contains(o.out, "violation: pthread_mutex_lock, 2 times, first during process of "
                                "0 frames without buses, block 20 (pass double)"))
        << o.out;
}

// Every LV2 run of 0 frames in 80 (5, 15, ..., 75), each in its pass, in place (15, 45, 75) or
// not, under an entry of its own per pass and kind, every one counted.
TEST(Offences, EveryLv2RunOfNoFramesIsWatchedInPlaceOrNot) {
    const Outcome o = runCheck({VELMORA_OFFENDER_LV2, "--blocks", "80"}, "new-in-empty-runs");
    ASSERT_EQ(o.status, 1) << o.out << o.err;
    for (const char* entry : {"malloc, 3 times, first during run, block 5 (pass activated)",
                              "malloc, 1 time, first during run in place, block 15 (pass activated)",
                              "malloc, 2 times, first during run in place, block 45 (pass restored)",
                              "malloc, 2 times, first during run, block 55 (pass restored)"})
        EXPECT_TRUE(contains(o.out, "violation: " + std::string(entry))) << entry << "\n" << o.out;
}

TEST(CleanPlugins, AMissingDoublePathIsSkippedAndSaidSo) {
    for (const char* module : {VELMORA_OFFENDER_MODULE, VELMORA_OFFENDER_VST3}) {
        const Outcome o = runCheck({module, "--blocks", "10"}, "no-double");
        EXPECT_EQ(o.status, 0) << module << "\n" << o.out << o.err;
        EXPECT_TRUE(contains(o.out, "pass double: skipped")) << o.out;
    }
}

// The VST3 offender breaking no rule while it reads every point of every queue and writes an
// output change through the host's parameter changes: the host's side of the block stays out of
// the scope, and what the plug-in calls back allocates nothing.
TEST(CleanPlugins, AVst3PluginReadingEveryPointPassesWithZeroViolations) {
    const Outcome o = runCheck({VELMORA_OFFENDER_VST3, "--blocks", "40"}, "none");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "velmora-rtcheck: 0 violations")) << o.out;
    for (const char* pass : {"float", "double"}) {
        EXPECT_TRUE(contains(o.out, "pass " + std::string(pass) +
                                        ": 40 blocks of up to 512 frames at 48000 Hz, 6 of 0 "
                                        "frames (2 without buses); points in 2 parameters, the "
                                        "bypass switched on 2 times"))
            << o.out;
    }
}

// The LV2 offender breaking no rule in its runs, also when its state calls (on the main thread,
// between the passes) allocate: they are no part of the scope.
TEST(CleanPlugins, AnLv2PluginPassesWithZeroViolationsWhateverItsStateCallsDo) {
    for (const char* offence : {"none", "allocate-in-state"}) {
        const Outcome o = runCheck({VELMORA_OFFENDER_LV2, "--blocks", "40"}, offence);
        EXPECT_EQ(o.status, 0) << offence << "\n" << o.out << o.err;
        EXPECT_TRUE(contains(o.out, "velmora-rtcheck: 0 violations")) << o.out;
        EXPECT_TRUE(contains(o.out, "pass activated: runs 1 to 20 of up to 512 frames at 48000 Hz, "
                                    "2 of 0 frames, 6 in place;"))
            << o.out;
        EXPECT_TRUE(contains(o.out, "the enabled port off 1 time and on again 0 times\n")) << o.out;
        EXPECT_TRUE(contains(o.out, "state: saved after activation and restored")) << o.out;
        EXPECT_TRUE(contains(o.out, "pass restored: runs 21 to 40 of up to 512 frames at 48000 Hz, "
                                    "2 of 0 frames, 7 in place;"))
            << o.out;
        EXPECT_TRUE(contains(o.out, "the enabled port off 2 times and on again 2 times\n")) << o.out;
    }
}

// The check this tool exists for: the built plug-in on its audio thread, from the first block.
TEST(BuiltModule, CallsNothingThatBlocksOrAllocatesOnTheAudioThread) {
    const Outcome o = runCheck({VELMORA_MODULE_FILE});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "velmora-rtcheck: 0 violations")) << o.out << o.err;
}

#if defined(VELMORA_VST3_BUNDLE) || defined(VELMORA_LV2_BUNDLE)
// A bundle at the defaults, at the smallest block and at the largest: no violation, and the
// report says the format's own cases were driven (`marks`).
void expectCleanAtEveryBlockSize(const std::string& bundle, const std::vector<std::string>& marks) {
    const std::vector<std::vector<std::string>> runs = {
        {bundle},
        {bundle, "--rate", "44100", "--block", "1", "--blocks", "2000"},
        {bundle, "--rate", "96000", "--block", "8192", "--blocks", "200"},
    };
    for (const auto& args : runs) {
        const Outcome o = runCheck(args);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_TRUE(contains(o.out, "velmora-rtcheck: 0 violations")) << o.out << o.err;
        for (const std::string& mark : marks) EXPECT_TRUE(contains(o.out, mark)) << mark << "\n" << o.out;
    }
}
#endif

#if defined(VELMORA_VST3_BUNDLE)
TEST(BuiltModule, Vst3CallsNothingThatBlocksOrAllocatesOnTheAudioThread) {
    expectCleanAtEveryBlockSize(VELMORA_VST3_BUNDLE, {"the bypass switched on"});
}
#endif

#if defined(VELMORA_LV2_BUNDLE)
TEST(BuiltModule, Lv2CallsNothingThatBlocksOrAllocatesOnTheAudioThread) {
    expectCleanAtEveryBlockSize(VELMORA_LV2_BUNDLE,
                                {"state: saved after activation and restored",
                                 "control changes in 5 ports and the enabled one"});
}
#endif

TEST(CommandLine, MistakesAndMissingModulesGiveOneClearLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "no module given"},
        {{"a.so", "b.so"}, 2, "one module at a time"},
        {{"a.so", "--blocks", "0"}, 2, "--blocks"},
        {{"a.so", "--block", "9000"}, 2, "--block"},
        {{"/nonexistent/velmora.so"}, 1, "/nonexistent/velmora.so"},
        {{"/nonexistent/velmora.lv2"}, 1, "/nonexistent/velmora.lv2"},
    };
    for (const Case& c : cases) {
        const Outcome o = runCheck(c.args);
        EXPECT_EQ(o.status, c.status) << c.message << "\n" << o.err;
        EXPECT_TRUE(contains(o.err, c.message)) << o.err;
    }
}

}  // namespace
