// velmora-render refusing what it cannot do: every refusal exits non-zero, says why on
// stderr, prints no summary and leaves the directory as it found it (no output, no temporary
// file, the input untouched).
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "render_fixture.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The cases below expect 1 when the command line is well formed but a file or module cannot be
// used, and 2 when the command line itself is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// One run of the tool and the refusal it must give. Relative names in args resolve against the
// scratch directory, because the tool runs there.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "{dir}" stands for the scratch directory
    int exitCode;
    const char* says;  // part of the message
    std::optional<std::string> moduleEnv = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of the struct's raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public RenderTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Gives each case the same directory, complete before the test takes its first listing. The
    // input in.wav is a proper sound file, so a case that uses it is refused for its other
    // arguments.
    void SetUp() override {
        put("in.wav", sines(48000, 1, 6000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Has the extension of a sound file but not the contents. The Module cases also use it as
        // a file that exists but is no library.
        std::ofstream(dir / "text.wav") << "this is not a sound file\n";
        std::ofstream(dir / "file") << "a plain file\n";
        fs::create_directory(dir / "sub");
        // A symbolic link's relative target is resolved from the link's own directory, so the bare
        // name is enough here. The hard link below needs the full path, since the test process
        // does not run in the scratch directory.
        fs::create_symlink("in.wav", dir / "link.wav");
        fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
    }

    // The cases are built before any scratch directory exists, so the path can only be filled in
    // here, at run time. With a directory of /tmp/a, "{dir}/in.wav" becomes "/tmp/a/in.wav".
    std::vector<std::string> expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (std::string a : args) {
            const std::string key = "{dir}";
            for (std::size_t at; (at = a.find(key)) != std::string::npos;) a.replace(at, key.size(), dir.path());
            out.push_back(a);
        }
        return out;
    }
};

TEST_P(Refusal, FailsCleanlyWithAReason) {
    const ErrorCase& c = GetParam();
    const std::set<std::string> before = dir.listing();
    // Comparing listings shows files added or removed; the bytes are kept as well to show an input
    // rewritten under its own name.
    const std::string input = fileBytes(dir / "in.wav");

    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    if (c.moduleEnv) env.emplace_back("VELMORA_MODULE", c.moduleEnv);
    const Outcome r = render(expand(c.args), env);

    // Tells a deliberate exit from a crash.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed before the error prefix.
    EXPECT_EQ(r.err.rfind("velmora-render: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(dir.listing(), before);
    EXPECT_EQ(fileBytes(dir / "in.wav"), input);
}

// Several values sit just outside what is accepted: 1000.5 for the depth, 65537 for the block, and
// 2^63 for the seed, one more than a signed 64-bit integer holds. The case names become test
// names, so they must be unique within a suite and use only characters GoogleTest allows.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refusal,
    ::testing::Values(
        ErrorCase{"UnknownOption", {"in.wav", "--frobnicate"}, kUsage, "unknown option '--frobnicate'"},
        ErrorCase{"UnknownShortOption", {"-x", "in.wav"}, kUsage, "unknown option '-x'"},
        ErrorCase{"Rpm40", {"in.wav", "--rpm", "40"}, kUsage, "--rpm takes 33 or 45"},
        ErrorCase{"RpmMissingValue", {"in.wav", "--rpm"}, kUsage, "--rpm needs a value"},
        ErrorCase{"LinkTwo", {"in.wav", "--link", "2"}, kUsage, "--link takes 0 or 1"},
        ErrorCase{"GateWord", {"in.wav", "--gate=yes"}, kUsage, "--gate takes 0 or 1"},
        ErrorCase{"DepthNegative", {"in.wav", "--depth", "-1"}, kUsage, "--depth takes a number from 0 to 1000"},
        ErrorCase{"DepthTooLarge", {"in.wav", "--depth", "1000.5"}, kUsage, "--depth takes"},
        ErrorCase{"DepthTrailingText", {"in.wav", "--depth", "12x"}, kUsage, "--depth takes"},
        ErrorCase{"DepthEmpty", {"in.wav", "--depth="}, kUsage, "--depth takes"},
        ErrorCase{"NoiseEleven", {"in.wav", "--noise", "11"}, kUsage, "--noise takes a number from 0 to 10"},
        ErrorCase{"NoiseNan", {"in.wav", "--noise", "nan"}, kUsage, "--noise takes"},
        ErrorCase{"NoiseInfinite", {"in.wav", "--noise", "inf"}, kUsage, "--noise takes"},
        ErrorCase{"BlockZero", {"in.wav", "--block", "0"}, kUsage, "--block takes a whole number from 1"},
        ErrorCase{"BlockTooLarge", {"in.wav", "--block", "65537"}, kUsage, "--block takes"},
        ErrorCase{"BlockFraction", {"in.wav", "--block", "1.5"}, kUsage, "--block takes"},
        ErrorCase{"SeedFraction", {"in.wav", "--seed", "1.5"}, kUsage, "--seed takes a whole number"},
        ErrorCase{"SeedTooLarge", {"in.wav", "--seed", "9223372036854775808"}, kUsage, "--seed takes"},
        ErrorCase{"DoubleWithValue", {"in.wav", "--double=1"}, kUsage, "--double takes no value"},
        ErrorCase{"ThreeFiles", {"in.wav", "a.wav", "b.wav"}, kUsage, "unexpected argument 'b.wav'"},
        ErrorCase{"FileBesideOut", {"in.wav", "a.wav", "--out", "b.wav"}, kUsage, "unexpected argument 'a.wav'"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Input, Refusal,
    ::testing::Values(
        ErrorCase{"Missing", {"missing.wav", "out.wav"}, kFailed, "cannot open input 'missing.wav'"},
        ErrorCase{"MissingWithDefaultOutput", {"missing.wav"}, kFailed, "No such file"},
        ErrorCase{"TextRenamedWav", {"text.wav", "out.wav"}, kFailed, "cannot read input 'text.wav' as a sound file"},
        ErrorCase{"Directory", {"sub", "out.wav"}, kFailed, "input 'sub' is a directory"}),
    CaseName());

// The first six cases reach the input by another route each time. Comparing path text would not
// catch them all: a hard link has a different name and no target to resolve, yet writing to it
// would change the input.
INSTANTIATE_TEST_SUITE_P(
    Output, Refusal,
    ::testing::Values(
        ErrorCase{"SameName", {"in.wav", "in.wav"}, kFailed, "is the input file"},
        ErrorCase{"OtherSpelling", {"in.wav", "./sub/../in.wav"}, kFailed, "is the input file"},
        ErrorCase{"AbsolutePath", {"in.wav", "{dir}/in.wav"}, kFailed, "is the input file"},
        ErrorCase{"SymbolicLink", {"in.wav", "link.wav"}, kFailed, "is the input file"},
        ErrorCase{"HardLink", {"in.wav", "hard.wav"}, kFailed, "is the input file"},
        ErrorCase{"ThroughOutOption", {"--out", "in.wav", "in.wav"}, kFailed, "is the input file"},
        ErrorCase{"MissingDirectory", {"in.wav", "nowhere/out.wav"}, kFailed, "No such file or directory"},
        ErrorCase{"UnderAPlainFile", {"in.wav", "file/out.wav"}, kFailed, "Not a directory"},
        ErrorCase{"IsADirectory", {"in.wav", "sub"}, kFailed, "output 'sub' is a directory"},
        ErrorCase{"UnknownExtension", {"in.wav", "out.mp3"}, kFailed, "cannot tell the output format of 'out.mp3'"},
        ErrorCase{"NoExtension", {"in.wav", "out"}, kFailed, "cannot tell the output format"}),
    CaseName());

// The module path comes from the option or, in MissingFromEnvironment alone, from VELMORA_MODULE.
// The last case names no input, so the refusal has to come in the demo render too.
INSTANTIATE_TEST_SUITE_P(
    Module, Refusal,
    ::testing::Values(
        ErrorCase{"Missing", {"in.wav", "out.wav", "--module", "missing.so"}, kFailed, "missing.so' not found"},
        ErrorCase{"NotALibrary", {"in.wav", "out.wav", "--module", "text.wav"}, kFailed, "cannot load module"},
        ErrorCase{"MissingFromEnvironment", {"in.wav", "out.wav"}, kFailed, "missing.so' not found",
                  std::string("missing.so")},
        ErrorCase{"DemoWithMissingModule", {"--module", "{dir}/missing.so"}, kFailed, "not found"}),
    CaseName());

// Permissions do not stop a privileged user, so this one only runs where they do.
TEST_F(RenderTest, ReadOnlyOutputDirectoryIsRefused) {
    const std::string in = put("in.wav", sines(48000, 1, 6000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_directory(dir / "locked");
    // Read and execute stay on so that the directory can still be entered and listed by the check
    // at the end; only creating files in it is denied.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (access((dir / "locked").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not apply to this user";
    const Outcome r = render({in, "locked/out.wav"});
    EXPECT_EQ(r.exitCode, kFailed);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    // Covers a leftover temporary file as well as the output itself.
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

// A render stopped part way must not leave its half-written file behind.
TEST_F(RenderTest, InterruptedRenderLeavesNothingBehind) {
    // Thirty seconds of sound, rendered one frame per block, keeps the tool busy long enough for
    // the polling below to catch it at work.
    const std::string in = put("in.wav", sines(48000, 1, 48000 * 30), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::set<std::string> before = dir.listing();
    // Started by hand because render() returns only once the tool has ended, and this test needs
    // it still running.
    Command c;
    c.args = {in, "out.wav", "--block", "1"};
    c.cwd = dir.path();
    Child child(c);
    // Wait for the temporary file, so the signal lands while the render is writing.
    bool writing = false;
    // Polls up to 2000 times with 2 ms sleeps, so it gives up after roughly four seconds or a
    // little more.
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const std::string& name : dir.listing()) writing = writing || name.rfind(".out.wav.", 0) == 0;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stops the test here, since a signal sent before any file exists would prove nothing about
    // the clean-up.
    ASSERT_TRUE(writing) << "the render never started writing";
    kill(child.pid(), SIGTERM);
    const Outcome r = child.wait();
    // The tool must be seen to die of the signal. Cleaning up and then exiting with an ordinary
    // code would fail this check.
    EXPECT_EQ(r.signal, SIGTERM) << "exit " << r.exitCode << ": " << r.err;
    EXPECT_EQ(dir.listing(), before);
}

}  // namespace
}  // namespace velmora_test
