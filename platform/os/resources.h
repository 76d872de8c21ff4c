// What is compiled into the plug-in module: the editor's images ("DATA" resources of the DLL on
// Windows, byte arrays linked into the shared object elsewhere) and its one font file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// The bytes of resource `id`; false (and nothing written) when the module has none.
bool moduleResource(std::int32_t id, const void** data, std::size_t* size);

// The bytes of the module's own face, LiberationMono-Regular.ttf 2.x (the RCDATA resource
// "MONO_FONT" of the DLL; linked into the shared object elsewhere). They stay valid while the
// module is loaded. False when the module has none.
bool moduleFont(const void** data, std::size_t* size);

}  // namespace os
