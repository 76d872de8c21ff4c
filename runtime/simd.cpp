#include "simd.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace quenra::simd {
namespace {

// AVX2 as the CPU reports it and the OS enables it: libgcc's detection (and compiler-rt's, under
// clang) sets the flag only when XGETBV shows the OS saves the YMM state on a context switch, so
// a CPU with AVX2 under an OS (or a hypervisor) that leaves it off counts as without.
bool cpuSupportsAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Our first call may come from a static initialiser, before libgcc's own has run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// VELMORA_SIMD, null when unset. On Windows from the process's own environment block, which a
// host built with another C runtime shares with us, where getenv would read our runtime's copy;
// into the caller's buffer, so nothing is allocated.
const char* environmentValue(char (&buffer)[16]) {
#if defined(_WIN32)
    const DWORD n = GetEnvironmentVariableA("VELMORA_SIMD", buffer, sizeof buffer);
    if (n == 0) return nullptr;
    // Too long to fit, so not a value that chooses anything: the detection's choice stands.
    if (n >= sizeof buffer) return "";
    return buffer;
#else
    (void)buffer;
    return std::getenv("VELMORA_SIMD");
#endif
}

Path detect() {
    char buffer[16];
    return choose(cpuSupportsAvx2(), environmentValue(buffer));
}

}  // namespace

Path choose(bool cpuHasAvx2, const char* env) {
    if (env && std::strcmp(env, "sse2") == 0) return Path::sse2;
    return cpuHasAvx2 ? Path::avx2 : Path::sse2;
}

Path active() {
    static const Path path = detect();
    return path;
}

const char* name(Path p) { return p == Path::avx2 ? "avx2" : "sse2"; }

namespace {
// Asked once while the module loads, so the answer is ready before any audio call.
[[maybe_unused]] const Path gAtLoad = active();
}  // namespace

}  // namespace quenra::simd
