/*
 * Wraps each platform's calls for loading a library, finding a symbol and releasing the library
 * behind one set of functions, with failures to load reported as text.
 */
#include "library.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostlib {

#if defined(_WIN32)

namespace {

std::string lastErrorText() {
    // Read first, before another call can replace the thread's error code.
    DWORD code = GetLastError();
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, hence
    // the cast and the LocalFree below.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = n && message ? std::string(message, n) : std::string();
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace

void* openLibrary(const std::string& path, std::string& error) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) error = lastErrorText();
    return reinterpret_cast<void*>(h);
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

void* librarySymbol(void* handle, const char* name) {
    FARPROC f = GetProcAddress(static_cast<HMODULE>(handle), name);
    void* p = nullptr;
    // The function pointer's bits are copied into a data pointer, which needs equal sizes.
    static_assert(sizeof f == sizeof p);
    std::memcpy(&p, &f, sizeof p);
    return p;
}

#else

void* openLibrary(const std::string& path, std::string& error) {
    // Clears an older error, so the text read below belongs to this dlopen.
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // Reading the error also resets it, so it is fetched once and kept.
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return h;
}

void closeLibrary(void* handle) { dlclose(handle); }

void* librarySymbol(void* handle, const char* name) { return dlsym(handle, name); }

#endif

}  // namespace hostlib
