#include "resources.h"

#include <windows.h>

#include "module.h"

namespace os {

bool moduleResource(std::int32_t id, const void** data, std::size_t* size) {
    if (!data || !size || id < 0 || id > 0xFFFF) return false;
    // Without a recorded handle (a program rather than the plug-in) the program's own
    // resources are searched.
    auto module = static_cast<HMODULE>(moduleHandle());
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "DATA");
    if (!found) return false;
    DWORD bytes = SizeofResource(module, found);
    HGLOBAL loaded = bytes ? LoadResource(module, found) : nullptr;
    const void* locked = loaded ? LockResource(loaded) : nullptr;
    if (!locked) return false;
    *data = locked;
    *size = bytes;
    return true;
}

}  // namespace os
