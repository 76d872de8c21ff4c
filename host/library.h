// Loading a shared library (a plug-in module) by path and finding its functions: dlopen on
// Linux, LoadLibrary on Windows. What both host libraries share.
#pragma once

#include <string>

namespace hostlib {

// The library's handle, or null with `error` saying why.
void* openLibrary(const std::string& path, std::string& error);
void closeLibrary(void* handle);
// The exported function's address, or null.
void* librarySymbol(void* handle, const char* name);

}  // namespace hostlib
