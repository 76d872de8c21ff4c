#include "debuglog.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

namespace os {

int debugLog(const std::string& line) {
    FILE* f = std::fopen("\\duvo.log.txt", "a");
    if (!f) return 0;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
    return Beep(2000, 200) ? 1 : 0;
}

}  // namespace os

#else
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace os {
namespace {

// The user's own state directory; never a shared or world-writable one, so no other user can
// plant a link or read what is logged.
std::string stateDirectory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/velmora";
    const char* home = std::getenv("HOME");
    std::string h;
    if (home && home[0] == '/') {
        h = home;
    } else if (passwd* pw = getpwuid(getuid())) {
        if (pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
    }
    if (h.empty()) return {};
    return h + "/.local/state/velmora";
}

// mkdir -p, each new level private to the user.
bool makeDirectories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 0022) == 0;
}

bool appendLine(const std::string& line) {
    std::string dir = stateDirectory();
    if (dir.empty() || !makeDirectories(dir)) return false;
    std::string path = dir + "/debug.log";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text = line + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The X bell, through libX11 if the host process can load it; no display, no bell. The
// library stays loaded: unloading Xlib under a host that uses it too is asking for trouble.
void bell() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return;
    using Open = void* (*)(const char*);
    using Bell = int (*)(void*, int);
    using Flush = int (*)(void*);
    using Close = int (*)(void*);
    auto openDisplay = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto ring = reinterpret_cast<Bell>(dlsym(x11, "XBell"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    auto closeDisplay = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    if (openDisplay && ring && flush && closeDisplay) {
        if (void* d = openDisplay(nullptr)) {
            ring(d, 0);
            flush(d);
            closeDisplay(d);
        }
    }
}

}  // namespace

int debugLog(const std::string& line) {
    std::fprintf(stderr, "velmora: %s\n", line.c_str());
    if (!appendLine(line)) return 0;
    bell();
    return 1;
}

}  // namespace os
#endif
