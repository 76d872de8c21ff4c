// The build-tree paths the tests are built with, as this program reaches them: the Windows
// build, run under wine, sees the build tree through drive Z:.
#pragma once

#include <string>

inline std::string builtPath(const char* path) {
    const std::string p = path;
#if defined(_WIN32)
    if (!p.empty() && p[0] == '/') return "Z:" + p;
#endif
    return p;
}
