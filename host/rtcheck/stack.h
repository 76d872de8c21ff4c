// Return addresses as readable frames: function, source line and module, for reports that are
// printed once the real-time scope is over.
#pragma once

#include <string>
#include <vector>

namespace rtcheck {

// One line per frame, innermost first: "function at file:line (module+0xoffset)". Names and
// lines come from addr2line when it is installed and the module has them, else from the
// module's exported symbols, else the module and offset alone.
std::vector<std::string> describeStack(void* const* frames, int depth);

}  // namespace rtcheck
