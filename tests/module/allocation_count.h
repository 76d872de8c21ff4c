// Live heap allocations made through operator new, by this program and by a plug-in that shares
// its C++ runtime.
#pragma once

#include <cstdint>

namespace velmora_test {

// False where the plug-in carries its own C++ runtime (the Windows DLL links it statically), so
// its allocations cannot be seen from here.
bool allocationCountingSeesThePlugin();

std::int64_t liveAllocations();

// Every allocation so far, freed or not.
std::int64_t allocationsMade();

}  // namespace velmora_test
