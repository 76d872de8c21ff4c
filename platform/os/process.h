// Facts of the running process that make each plug-in instance's noise its own: a value that
// differs between processes, and the seed a user can fix it with.
#pragma once

#include <cstdint>
#include <optional>

namespace os {

// A value of this process, the same on every call: mixed from the process id, the time the
// system records for the process's start and the clock when it was first asked for. Two
// processes differ, including the plug-in hosts of bridges that give each plug-in a process
// of its own.
std::uint64_t processValue();

// The environment variable VELMORA_SEED, read afresh on every call, when it holds a decimal
// integer (see seedFromText); none when it is unset or holds anything else.
std::optional<std::uint64_t> seedFromEnvironment();

// An optional sign and one or more decimal digits, nothing before or after, within the range
// of a signed 64-bit integer; negative values wrap to their two's complement. None otherwise.
std::optional<std::uint64_t> seedFromText(const char* text);

}  // namespace os
