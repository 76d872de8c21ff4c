// The passes for CPUs with AVX2, built with -mavx2 -mno-fma (CMakeLists.txt): wider vectors and
// three-operand instructions, the same roundings. Linked after every other object of the DSP, so
// that where the two builds share an inline function the linker keeps the SSE2 one.
#include "effect/passes.h"

const TQuenraEffect::PassEntries TQuenraEffect::kPassesAvx2{&Passes<1>::run<float>, &Passes<1>::run<double>};
