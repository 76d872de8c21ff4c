// velmora-frame-bench: the audio path of a built module, loaded through the host library as a
// host loads it, against the floor loop of the native benchmark, in one run: nanoseconds per
// stereo frame and their ratio, for the gate on, the gate off and a silent input (44.1 kHz,
// defaults, 512-frame blocks in place).
//
// Google Benchmark has no build for the Windows cross toolchain, so this is what measures the
// DLL (under wine, scripts/wine-bench.sh); built natively too, on the .so, so the two figures
// come from the same harness. Windows times with QueryPerformanceCounter, Linux with the
// monotonic clock.
//
// It prints the SIMD path the module runs as this program works it out, with
// quenra::simd::active(): the module makes the same choice at load from the same CPU and the
// same VELMORA_SIMD (VELMORA_SIMD=sse2 forces the SSE2 path).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "cli/cli.h"
#include "frame_work.h"
#include "runtime/simd.h"
#include "vsthost.h"

using velmora_bench::kBlock;
using velmora_bench::ProcessCase;

namespace {

struct Options {
    std::string module;
    double seconds = 5;  // of audio per case and round
    long rounds = 7;
    bool help = false;
};

std::string usage() {
    return "usage: velmora-frame-bench [MODULE] [--seconds S] [--rounds N]\n"
           "  Times the module's process path and the floor loop, in rounds that alternate\n"
           "  between them, and prints the median nanoseconds per stereo frame of each and\n"
           "  their ratio. MODULE defaults to $VELMORA_MODULE, else the module built with it.\n"
           "  --seconds S  audio per case and round (default 5)\n"
           "  --rounds N   rounds (default 7)\n";
}

Options parse(const std::vector<std::string>& args) {
    Options o;
    const cli::Arguments a = cli::walkArguments(
        args, cli::Grammar{{}, {"--seconds", "--rounds"}}, [](const std::string&) {},
        [&o](const std::string& name, const std::string& value) {
            if (name == "--seconds")
                o.seconds = cli::numberIn(name, value, 0.1, 3600);
            else
                o.rounds = cli::integerIn(name, value, 1, 1000);
        });
    o.help = a.help;
    if (a.files.size() > 1) throw cli::UsageError("one module at most");
    if (!a.files.empty()) o.module = a.files[0];
    return o;
}

#if defined(_WIN32)
double now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}
#else
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
#endif

// An instance running one case, its block in place, as the native benchmark runs it.
class Running {
public:
    Running(const vsthost::Module& module, vsthost::Host& host, ProcessCase c) : l_(kBlock), r_(kBlock) {
        std::string why;
        plugin_ = vsthost::Plugin::create(module, host, &why);
        if (!plugin_) throw std::runtime_error("no instance: " + why);
        plugin_->setSampleRate(velmora_bench::kSampleRate);
        plugin_->setBlockSize(kBlock);
        plugin_->open();
        plugin_->resume();
        plugin_->setParameter(4, velmora_bench::gateOf(c) ? 1.0f : 0.0f);
        velmora_bench::fillInput(c, l_.data(), r_.data());
        // A second of audio first, so the memory is laid out and the gate has settled.
        blocks(1 + static_cast<long>(velmora_bench::kSampleRate) / kBlock);
    }
    void blocks(long n) {
        for (long b = 0; b < n; ++b) plugin_->processReplacing(io_, io_, kBlock);
    }

private:
    std::unique_ptr<vsthost::Plugin> plugin_;
    std::vector<float> l_, r_;
    float* io_[2] = {l_.data(), r_.data()};
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int run(const Options& o) {
    vsthost::Module module;
    const std::string path = vsthost::resolveModulePath(o.module, VELMORA_DEFAULT_MODULE);
    if (!module.load(path)) throw std::runtime_error(module.error());
    vsthost::Host host;
    host.setSampleRate(velmora_bench::kSampleRate);
    host.setBlockSize(kBlock);

    struct Case {
        const char* name;
        ProcessCase which;
    };
    const Case cases[] = {{"gate on", ProcessCase::GateOn},
                          {"gate off", ProcessCase::GateOff},
                          {"silent input", ProcessCase::Silent}};
    std::vector<std::unique_ptr<Running>> running;
    for (const Case& c : cases) running.push_back(std::make_unique<Running>(module, host, c.which));

    const long blocks = std::max(1L, static_cast<long>(o.seconds * velmora_bench::kSampleRate / kBlock));
    const double frames = static_cast<double>(blocks) * kBlock;
    std::vector<double> floorNs;
    std::vector<std::vector<double>> caseNs(std::size(cases));
    velmora_bench::FloorDraws rng;
    double phase = 0, acc = 0;
    for (long round = 0; round < o.rounds; ++round) {
        const double start = now();
        for (long b = 0; b < blocks; ++b) velmora_bench::floorFrames(rng, phase, acc, kBlock);
        floorNs.push_back((now() - start) * 1e9 / frames);
        for (std::size_t c = 0; c < running.size(); ++c) {
            const double begin = now();
            running[c]->blocks(blocks);
            caseNs[c].push_back((now() - begin) * 1e9 / frames);
        }
    }

    const double floor = median(floorNs);
    std::printf("module: %s\n", path.c_str());
    std::printf("SIMD path: %s (the CPU's and VELMORA_SIMD's choice, the module's as this harness makes it)\n",
                quenra::simd::name(quenra::simd::active()));
    std::printf("median of %ld rounds of %.1f s of audio each (44.1 kHz, %d-frame blocks)\n", o.rounds,
                frames / velmora_bench::kSampleRate, kBlock);
    std::printf("  %-14s %8.1f ns per frame\n", "floor loop", floor);
    for (std::size_t c = 0; c < running.size(); ++c) {
        const double ns = median(caseNs[c]);
        std::printf("  %-14s %8.1f ns per frame  %.2f x floor  (rounds %.1f to %.1f ns)\n", cases[c].name, ns,
                    ns / floor, *std::min_element(caseNs[c].begin(), caseNs[c].end()),
                    *std::max_element(caseNs[c].begin(), caseNs[c].end()));
    }
    // Printed so the floor's result is used and the loop cannot be left out.
    std::printf("  (floor checksum %.3f)\n", acc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return cli::toolMain("velmora-frame-bench", argc, argv, parse, usage, run); }
