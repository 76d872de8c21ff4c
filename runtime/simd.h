// The instruction set the audio path's hot loop runs on: SSE2, which every x86-64 CPU has, or
// AVX2 (built without FMA, so both give the same bits). The choice is made once per process,
// from the CPU and VELMORA_SIMD, and holds for the rest of it.
#pragma once

namespace quenra::simd {

enum class Path : int { sse2 = 0, avx2 = 1 };

// What a CPU with or without usable AVX2 and a value of VELMORA_SIMD (null when unset) choose:
// AVX2 where the CPU (and its OS, which must save the wide registers) has it, unless the value
// is "sse2"; any other value (including "avx2" on a CPU without it) leaves the detection's choice.
Path choose(bool cpuHasAvx2, const char* env);

// The path this process takes: choose() on the CPU and the environment, worked out once
// (thread-safe, on first use) and the same for the rest of the process. Worked out while the
// module loads, so a first call from the audio thread neither locks nor asks the system.
Path active();

const char* name(Path p);  // "sse2", "avx2"

}  // namespace quenra::simd
