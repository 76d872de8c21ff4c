/*
 * Builds paths to files beside the plug-in module by cutting the module's path after its last
 * separator and appending a name, and forwards debug lines to the platform layer.
 */
#include "paths.h"

#include "platform/os/debuglog.h"
#include "platform/os/module.h"

namespace quenra {

std::string directoryOf(const std::string& path) {
    std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string moduleDirectory() { return directoryOf(os::modulePath()); }

std::string pathIn(const std::string& directory, const std::string& name) {
    // Avoids a doubled separator: "/fx/" and "/a.png" give "/fx/a.png".
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return directory + name.substr(1);
    return directory + name;
}

std::string pluginFilePath(const std::string& name) { return pathIn(moduleDirectory(), name); }

int debugLog(const std::string& text) { return os::debugLog(text); }

}  // namespace quenra
