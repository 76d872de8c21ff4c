// Files next to the plug-in module, and the debug log.
#pragma once

#include <string>

namespace quenra {

// The path up to and including its last separator ('\\' or '/'); empty without one.
std::string directoryOf(const std::string& path);
// The directory of the plug-in's own library file, ending with its separator.
std::string moduleDirectory();
// `name` in `directory`: one leading separator of the name is dropped, none is added.
std::string pathIn(const std::string& directory, const std::string& name);
std::string pluginFilePath(const std::string& name);
// Appends one line to the debug log and beeps; 0 when the log cannot be written.
int debugLog(const std::string& text);

}  // namespace quenra
