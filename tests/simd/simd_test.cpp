// The SIMD path choice: the table choose() follows, and the path this process took, which the
// test registrations run with and without VELMORA_SIMD=sse2 (natively, under wine and on
// emulated CPUs with and without AVX2).
//
// --expect=sse2 or --expect=avx2 names the path the run must take, known from outside the
// program: the runs that set VELMORA_SIMD=sse2 pass it, so an environment that never reached
// the program (dropped by a test runner or by wine) fails instead of passing on the detection;
// the runs on emulated CPUs pass the path their model must detect, where the kernel's list of
// CPU flags describes the real CPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "runtime/simd.h"

using quenra::simd::Path;

namespace {

std::optional<Path> gExpected;

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    // Both the C runtime's copy and the process's block, whichever a second look would read.
    _putenv_s(name, value ? value : "");
    SetEnvironmentVariableA(name, value);
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Whether the kernel lists avx2 among the CPU's flags (it leaves the flag out where it does not
// save the YMM state): a source the detection does not use. None where there is no such list.
std::optional<bool> kernelListsAvx2() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string flag;
        while (words >> flag)
            if (flag == "avx2") return true;
        return false;
    }
    return std::nullopt;
}

TEST(SimdChoose, FollowsTheCpuUnlessForcedToSse2) {
    struct Case {
        bool cpuHasAvx2;
        const char* env;
        Path expected;
    };
    const Case cases[] = {
        {true, nullptr, Path::avx2},   {false, nullptr, Path::sse2},
        {true, "sse2", Path::sse2},    {false, "sse2", Path::sse2},
        // Asking for AVX2 cannot give it to a CPU without.
        {true, "avx2", Path::avx2},    {false, "avx2", Path::sse2},
        // Anything but exactly "sse2" leaves the detection's choice.
        {true, "", Path::avx2},        {true, "SSE2", Path::avx2},
        {true, "sse", Path::avx2},     {true, "sse2 ", Path::avx2},
        {true, "sse22", Path::avx2},   {true, "1", Path::avx2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cpu ") + (c.cpuHasAvx2 ? "with" : "without") + " AVX2, VELMORA_SIMD " +
                     (c.env ? "\"" + std::string(c.env) + "\"" : "unset"));
        EXPECT_EQ(quenra::simd::choose(c.cpuHasAvx2, c.env), c.expected);
    }
}

TEST(SimdName, NamesEachPath) {
    EXPECT_STREQ(quenra::simd::name(Path::sse2), "sse2");
    EXPECT_STREQ(quenra::simd::name(Path::avx2), "avx2");
}

TEST(SimdActive, AsTheCpuAndTheEnvironmentChoose) {
    const Path path = quenra::simd::active();
    const char* env = std::getenv("VELMORA_SIMD");
    EXPECT_EQ(path, quenra::simd::choose(__builtin_cpu_supports("avx2"), env));
    // Under an emulated CPU the kernel lists the real one's flags; the emulation's runs say
    // what to expect instead.
    const std::optional<bool> listed = gExpected ? std::nullopt : kernelListsAvx2();
    if (listed && !(env && std::strcmp(env, "sse2") == 0)) {
        EXPECT_EQ(path, *listed ? Path::avx2 : Path::sse2) << "the kernel's CPU flags say otherwise";
    }
}

TEST(SimdActive, AsTheRunExpects) {
    if (!gExpected) GTEST_SKIP() << "no --expect given";
    EXPECT_STREQ(quenra::simd::name(quenra::simd::active()), quenra::simd::name(*gExpected));
}

// The choice is made once: a changed environment later, and other threads, see the same path.
TEST(SimdActive, SameForTheRestOfTheProcess) {
    const Path first = quenra::simd::active();
    const char* before = std::getenv("VELMORA_SIMD");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    // What a second look would choose differently where it can: unset after sse2, sse2 after none.
    setEnvironment("VELMORA_SIMD", first == Path::sse2 ? nullptr : "sse2");

    std::vector<Path> seen(8, first == Path::sse2 ? Path::avx2 : Path::sse2);
    std::vector<std::thread> threads;
    for (Path& p : seen) threads.emplace_back([&p] { p = quenra::simd::active(); });
    for (std::thread& t : threads) t.join();
    const Path again = quenra::simd::active();
    setEnvironment("VELMORA_SIMD", saved ? saved->c_str() : nullptr);

    EXPECT_EQ(again, first);
    for (Path p : seen) EXPECT_EQ(p, first);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--expect=sse2")
            gExpected = Path::sse2;
        else if (arg == "--expect=avx2")
            gExpected = Path::avx2;
        else {
            std::fprintf(stderr, "velmora_simd_tests: unknown argument '%s' (--expect=sse2 or --expect=avx2)\n",
                         argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
