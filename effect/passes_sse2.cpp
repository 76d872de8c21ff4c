// The passes for every x86-64 CPU.
#include "effect/passes.h"

const TQuenraEffect::PassEntries TQuenraEffect::kPassesSse2{&Passes<0>::run<float>, &Passes<0>::run<double>};
