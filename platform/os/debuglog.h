// The plug-in's only diagnostic output: one line per reported problem, with a beep.
#pragma once

#include <string>

namespace os {

// Windows: appended to "\duvo.log.txt" in the root of the current drive, then a 2 kHz beep.
// Elsewhere: written to stderr and appended to velmora/debug.log in the user's own state
// directory ($XDG_STATE_HOME, else ~/.local/state), then the X bell.
// Returns 0 when the log file cannot be written (and then does not beep).
int debugLog(const std::string& line);

}  // namespace os
