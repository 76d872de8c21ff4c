// Cost of the audio path per stereo frame, against a floor loop doing the transcendental and
// random work any such effect needs per frame; and the memory an instance holds.
//
// `velmora_bench --count CASE FRAMES` runs one case for a fixed number of frames instead, in
// a function of its own, for an instruction count under callgrind
// (scripts/callgrind-ratio.sh): CASE is floor, gate-on, gate-off or silent.
//
// Both print the SIMD path the audio path runs: the effect linked in here asks the same
// quenra::simd::active() as this program, and the VST3 bundle makes the same choice from the
// same CPU and VELMORA_SIMD (VELMORA_SIMD=sse2 forces the SSE2 path).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "adapter/entry.h"
#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "frame_work.h"
#include "runtime/simd.h"
#include "tests/module/allocation_count.h"
#include "vst3host.h"

using namespace vst2;
using velmora_bench::kBlock;
using velmora_bench::ProcessCase;

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Instance {
    Instance() {
        fx = new TQuenraEffect();
        adapter = CTovek::create(host, fx, effectCallbacks());
        fx->adapter = adapter;
        e = adapter->getAeffect();
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, velmora_bench::kSampleRate);
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    }
    ~Instance() { e->dispatcher(e, effClose, 0, 0, nullptr, 0); }
    AEffect* e;
    CTovek* adapter;
    TQuenraEffect* fx;
};

// An instance running one case, its block in place.
struct Running {
    explicit Running(ProcessCase c) : l(kBlock), r(kBlock) {
        fx.e->setParameter(fx.e, 4, velmora_bench::gateOf(c) ? 1.0f : 0.0f);
        velmora_bench::fillInput(c, l.data(), r.data());
    }
    void block() { fx.e->processReplacing(fx.e, io, io, kBlock); }
    Instance fx;
    std::vector<float> l, r;
    float* io[2] = {l.data(), r.data()};
};

void BM_Process(benchmark::State& state) {
    Running run(static_cast<ProcessCase>(state.range(0)));
    const std::int64_t before = velmora_test::allocationsMade();
    for (auto _ : state) {
        run.block();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(velmora_test::allocationsMade() - before);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
// 0: gate on, 1: gate off, 2: gate on with a silent input.
BENCHMARK(BM_Process)->ArgName("case")->Arg(0)->Arg(1)->Arg(2);

// The same cases through the VST3 module built beside this program, as a host drives it:
// loaded, its component set up for real time at the same rate and block, the gate sent as a
// point in the first block, then the same blocks in place, each with an empty change list.
struct Vst3Running {
    explicit Vst3Running(ProcessCase c) : l(kBlock), r(kBlock) {
        if (!module.load(VELMORA_VST3_BUNDLE)) {
            error = module.error();
            return;
        }
        plugin = vst3host::Plugin::create(module, host, &error);
        if (!plugin) return;
        const auto params = plugin->parameters();
        if (params.size() < 5 || plugin->start(velmora_bench::kSampleRate, kBlock) != vst3host::kOk) {
            error = "the VST3 module did not start";
            plugin.reset();
            return;
        }
        first.add(params[4].id, 0, velmora_bench::gateOf(c) ? 1.0 : 0.0);
        velmora_bench::fillInput(c, l.data(), r.data());
        block(&first);
    }
    void block(vst3host::ParameterChanges* changes) {
        vst3host::Plugin::Block b;
        b.frames = kBlock;
        b.changes = changes;
        plugin->process(io, io, b);
    }
    vst3host::Module module;
    vst3host::Host host;
    std::unique_ptr<vst3host::Plugin> plugin;
    std::string error;
    vst3host::ParameterChanges first, none;
    std::vector<float> l, r;
    float* io[2] = {l.data(), r.data()};
};

void BM_ProcessVst3(benchmark::State& state) {
    Vst3Running run(static_cast<ProcessCase>(state.range(0)));
    if (!run.plugin) {
        state.SkipWithError(("no VST3 module: " + run.error).c_str());
        return;
    }
    const std::int64_t before = velmora_test::allocationsMade();
    for (auto _ : state) {
        run.block(&run.none);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(velmora_test::allocationsMade() - before);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ProcessVst3)->ArgName("case")->Arg(0)->Arg(1)->Arg(2);

void BM_Floor(benchmark::State& state) {
    velmora_bench::FloorDraws rng;
    double phase = 0, acc = 0;
    for (auto _ : state) {
        velmora_bench::floorFrames(rng, phase, acc, kBlock);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Floor);

// Resident memory of the process, from the kernel's own count of its pages.
double residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    const int got = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

// What running instances hold in memory: a few instances side by side, unlinked (so both
// flutter curves run), each after its resumes and one second of audio, measured as the growth
// of the process's resident memory over them, per instance.
void BM_MemoryPerInstance(benchmark::State& state) {
    constexpr int kInstances = 4;
    double perInstance = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        {
            std::vector<std::unique_ptr<Running>> running;
            for (int k = 0; k < kInstances; ++k) {
                running.push_back(std::make_unique<Running>(ProcessCase::GateOn));
                AEffect* e = running.back()->fx.e;
                e->setParameter(e, 1, 0.0f);
                for (long i = 1; i < state.range(0); ++i) {
                    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0);
                    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
                }
                for (int b = 0; b < 1 + static_cast<int>(velmora_bench::kSampleRate) / kBlock; ++b)
                    running.back()->block();
            }
            perInstance = (residentBytes() - before) / kInstances;
        }
    }
    state.counters["MiB"] = perInstance / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemoryPerInstance)->ArgName("resumes")->Arg(1)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Collects the time per frame of each run so the ratio to the floor can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && it->second.value > 0)
                perFrameNs[run.benchmark_name()] = 1e9 / it->second.value;
        }
    }
    std::map<std::string, double> perFrameNs;
};

// The counted runs: callgrind counts what runs inside these two functions alone.
__attribute__((noinline)) void countedProcessBlocks(Running& run, long blocks) {
    for (long b = 0; b < blocks; ++b) run.block();
}
__attribute__((noinline)) double countedFloorBlocks(long blocks) {
    velmora_bench::FloorDraws rng;
    double phase = 0, acc = 0;
    for (long b = 0; b < blocks; ++b) velmora_bench::floorFrames(rng, phase, acc, kBlock);
    return acc;
}

// --count CASE FRAMES: a second of audio first, uncounted, so the memory is laid out and the
// gate has settled; then FRAMES frames (whole blocks) in the counted function.
int countedRun(const char* name, const char* framesText) {
    const long blocks = std::strtol(framesText, nullptr, 10) / kBlock;
    if (blocks <= 0) {
        std::fprintf(stderr, "velmora_bench: --count needs a frame count of at least %d\n", kBlock);
        return 2;
    }
    if (std::strcmp(name, "floor") == 0) {
        benchmark::DoNotOptimize(countedFloorBlocks(blocks));
    } else {
        ProcessCase c;
        if (std::strcmp(name, "gate-on") == 0)
            c = ProcessCase::GateOn;
        else if (std::strcmp(name, "gate-off") == 0)
            c = ProcessCase::GateOff;
        else if (std::strcmp(name, "silent") == 0)
            c = ProcessCase::Silent;
        else {
            std::fprintf(stderr, "velmora_bench: unknown case '%s' (floor, gate-on, gate-off, silent)\n", name);
            return 2;
        }
        Running run(c);
        for (int b = 0; b < 1 + static_cast<int>(velmora_bench::kSampleRate) / kBlock; ++b) run.block();
        countedProcessBlocks(run, blocks);
    }
    std::printf("%ld frames\n", blocks * kBlock);
    std::printf("SIMD path: %s\n", quenra::simd::name(quenra::simd::active()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Large blocks straight from the system and back to it when freed, so the resident
    // memory each instance adds shows in the process's count and goes when it goes.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) return countedRun(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    const char* path = quenra::simd::name(quenra::simd::active());
    // In the context block, above the figures, and again with the ratios.
    benchmark::AddCustomContext("simd_path", path);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto floor = reporter.perFrameNs.find("BM_Floor");
    if (floor != reporter.perFrameNs.end()) {
        std::printf("\nper stereo frame on the %s path, against the floor loop (%.1f ns):\n", path, floor->second);
        for (const auto& [name, ns] : reporter.perFrameNs)
            if (name != "BM_Floor") std::printf("  %-22s %7.1f ns  %.2f x floor\n", name.c_str(), ns, ns / floor->second);
    }
    // The VST3 process path against the VST 2.4 one, case by case.
    bool told = false;
    for (const auto& [name, ns] : reporter.perFrameNs) {
        if (name.rfind("BM_Process/", 0) != 0) continue;
        auto vst3 = reporter.perFrameNs.find("BM_ProcessVst3/" + name.substr(std::strlen("BM_Process/")));
        if (vst3 == reporter.perFrameNs.end()) continue;
        if (!told) std::printf("\nVST3 against VST 2.4, per stereo frame:\n");
        told = true;
        std::printf("  %-10s VST 2.4 %7.1f ns  VST3 %7.1f ns  %.3f x\n", name.substr(std::strlen("BM_Process/")).c_str(), ns,
                    vst3->second, vst3->second / ns);
    }
    benchmark::Shutdown();
    return 0;
}
