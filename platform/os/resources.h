// The images compiled into the plug-in module: "DATA" resources of the DLL on Windows, byte
// arrays linked into the shared object elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// The bytes of resource `id`; false (and nothing written) when the module has none.
bool moduleResource(std::int32_t id, const void** data, std::size_t* size);

}  // namespace os
