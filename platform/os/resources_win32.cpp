#include "resources.h"

#include <windows.h>

#include "module.h"

namespace os {

namespace {

bool lockedResource(LPCSTR name, LPCSTR type, const void** data, std::size_t* size) {
    if (!data || !size) return false;
    // Without a recorded handle (a program rather than the plug-in) the program's own
    // resources are searched.
    auto module = static_cast<HMODULE>(moduleHandle());
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return false;
    DWORD bytes = SizeofResource(module, found);
    HGLOBAL loaded = bytes ? LoadResource(module, found) : nullptr;
    const void* locked = loaded ? LockResource(loaded) : nullptr;
    if (!locked) return false;
    *data = locked;
    *size = bytes;
    return true;
}

}  // namespace

bool moduleResource(std::int32_t id, const void** data, std::size_t* size) {
    if (id < 0 || id > 0xFFFF) return false;
    return lockedResource(MAKEINTRESOURCEA(id), "DATA", data, size);
}

bool moduleFont(const void** data, std::size_t* size) {
    // RT_RCDATA, spelled for the ANSI call whatever UNICODE says.
    return lockedResource("MONO_FONT", MAKEINTRESOURCEA(10), data, size);
}

}  // namespace os
