#include "process.h"

#include <chrono>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

namespace os {
namespace {

// Folds one more fact into the value; the runtime spreads the result, this only has to keep
// different facts apart.
std::uint64_t fold(std::uint64_t value, std::uint64_t fact) {
    return (value ^ fact) * 0x100000001B3ull;
}

#if defined(_WIN32)
std::uint64_t processId() { return GetCurrentProcessId(); }

// 100 ns units since 1601, as the system recorded the process's creation.
std::uint64_t processStart() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
#else
std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

// Clock ticks since boot at which the process started: field 22 of /proc/self/stat, counted
// after the command name, which is in parentheses and may itself hold spaces.
std::uint64_t processStart() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number)
        if (number == 22) return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}
#endif

}  // namespace

std::uint64_t processValue() {
    static const std::uint64_t value = [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::uint64_t v = 0xCBF29CE484222325ull;
        v = fold(v, processId());
        v = fold(v, processStart());
        v = fold(v, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        return v;
    }();
    return value;
}

std::optional<std::uint64_t> seedFromText(const char* text) {
    if (!text) return std::nullopt;
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return std::nullopt;
    // Magnitudes up to 2^63 (the most negative value); the positive side stops one below.
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (*p != '\0') return std::nullopt;
    return negative ? ~magnitude + 1 : magnitude;
}

std::optional<std::uint64_t> seedFromEnvironment() {
#if defined(_WIN32)
    // The process's own environment block, whichever C runtime the host and we were built with.
    const DWORD size = GetEnvironmentVariableA("VELMORA_SEED", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::string text(size, '\0');
    const DWORD n = GetEnvironmentVariableA("VELMORA_SEED", text.data(), size);
    if (n == 0 || n >= size) return std::nullopt;
    text.resize(n);
    return seedFromText(text.c_str());
#else
    return seedFromText(std::getenv("VELMORA_SEED"));
#endif
}

}  // namespace os
