#include "module.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
HMODULE gModule = nullptr;
}

// The load notification only records the handle; it must never fail the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    gModule = instance;
    return TRUE;
}

namespace os {

void* moduleHandle() { return gModule; }

std::string modulePath() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(gModule, path, MAX_PATH);
    return std::string(path, n);
}

}  // namespace os

#else
#include <dlfcn.h>

namespace os {
namespace {
int anchor;
}

void* moduleHandle() {
    Dl_info info{};
    return dladdr(&anchor, &info) ? info.dli_fbase : nullptr;
}

std::string modulePath() {
    Dl_info info{};
    if (!dladdr(&anchor, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

}  // namespace os
#endif
