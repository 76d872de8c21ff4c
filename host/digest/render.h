// One case through the module, as a host drives it, and the digest of what came out.
#pragma once

#include <cstdint>
#include <string>

#include "cases.h"

namespace velmora_digest {

struct Digest {
    // 64-bit FNV-1a over every output frame's bytes, left sample then right (of the second
    // instance too, block by block, where the case has one), then the frame count.
    std::uint64_t hash = 0;
    std::int64_t frames = 0;
    // What the module did that a host does not allow: wrote past the frames it was given, or
    // into the input of a call that was not in place. Empty when nothing; part of the line.
    std::string faults;
};

// Loads the module afresh, so that the case's instance is the first of the load (the module
// counts the instances it creates, and the count goes into where each one's noise starts),
// renders the case, and unloads the module again. Throws std::runtime_error when the module
// cannot be loaded, refuses an instance, or stays loaded after its instances are gone.
Digest render(const std::string& modulePath, const Case& c);

// "name  hash  frames", and the faults after them when there are any.
std::string digestLine(const Case& c, const Digest& d);

}  // namespace velmora_digest
