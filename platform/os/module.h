// The plug-in's own module: its handle (for resources) and the path of its file.
#pragma once

#include <string>

namespace os {

// Handle recorded when the system loaded the module (HMODULE on Windows, a dladdr base on Linux).
void* moduleHandle();

// Full path of the plug-in's own library file; empty when the system cannot tell.
std::string modulePath();

}  // namespace os
