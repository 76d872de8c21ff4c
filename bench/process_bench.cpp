// Cost of the audio path per stereo frame, against a floor loop doing the transcendental and
// random work any such effect needs per frame; and the memory an instance holds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "runtime/random.h"
#include "tests/module/allocation_count.h"

using namespace vst2;

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Instance {
    Instance() {
        fx = new TQuenraEffect();
        adapter = CTovek::create(host, fx, tovekCallbacks());
        fx->adapter = adapter;
        e = adapter->getAeffect();
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    }
    ~Instance() { e->dispatcher(e, effClose, 0, 0, nullptr, 0); }
    AEffect* e;
    CTovek* adapter;
    TQuenraEffect* fx;
};

constexpr int kBlock = 512;

void BM_Process(benchmark::State& state) {
    Instance fx;
    fx.e->setParameter(fx.e, 4, state.range(0) ? 1.0f : 0.0f);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        l[i] = 0.25f * std::sin(i * 0.05f);
        r[i] = 0.25f * std::cos(i * 0.031f);
    }
    float* io[] = {l.data(), r.data()};
    const std::int64_t before = velmora_test::allocationsMade();
    for (auto _ : state) {
        fx.e->processReplacing(fx.e, io, io, kBlock);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(velmora_test::allocationsMade() - before);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Process)->ArgName("gate")->Arg(1)->Arg(0);

// One sin, one tan, one log and ten 15-bit draws per frame, in double precision: a draw is
// the generator's integer scaled to [0, 1], as the effect uses it.
void BM_Floor(benchmark::State& state) {
    quenra::Random15 rng{1};
    double phase = 0, acc = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            double draws = 0;
            for (int k = 0; k < 10; ++k) draws += rng.nextDouble() / 32767.0;
            phase += 0.0001;
            acc += std::sin(phase) + std::tan(0.1 + phase * 1e-3) + std::log(1.0 + draws);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Floor);

void BM_MemoryPerInstance(benchmark::State& state) {
    double bytes = 0;
    for (auto _ : state) {
        Instance fx;
        for (long i = 1; i < state.range(0); ++i) {
            fx.e->dispatcher(fx.e, effMainsChanged, 0, 0, nullptr, 0);
            fx.e->dispatcher(fx.e, effMainsChanged, 0, 1, nullptr, 0);
        }
        bytes = static_cast<double>(fx.fx->memory.bytesInBlocks() + sizeof(TQuenraEffect) + sizeof(CTovek) +
                                    CTovek::kMidiQueueSlots * sizeof(CTovek::MidiSlot));
    }
    state.counters["MiB"] = bytes / (1024.0 * 1024.0);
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto floor = reporter.perFrameNs.find("BM_Floor");
    if (floor != reporter.perFrameNs.end()) {
        std::printf("\nper stereo frame, against the floor loop (%.1f ns):\n", floor->second);
        for (const auto& [name, ns] : reporter.perFrameNs)
            if (name != "BM_Floor") std::printf("  %-22s %7.1f ns  %.2f x floor\n", name.c_str(), ns, ns / floor->second);
    }
    benchmark::Shutdown();
    return 0;
}
