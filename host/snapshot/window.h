// The host window the editor opens in: a real top-level window of the platform's window
// system, whose native handle the plug-in gets with effEditOpen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "schedule.h"

namespace velmora_snapshot {

// Opaque pixels, 0xFFRRGGBB, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

class HostWindow {
public:
    virtual ~HostWindow() = default;

    // What effEditOpen is given: an X11 Window id as a pointer, or an HWND.
    virtual void* nativeHandle() const = 0;
    // Handles what is waiting for the window (and, on Windows, for the editor inside it).
    // Never blocks.
    virtual void pump() = 0;
    // True once the window was closed from outside (a user, a window manager).
    virtual bool closed() const = 0;
    // Presses or releases a button at a client point, through the window system's input path.
    // Returns a line for stderr when there is something to say about how it went.
    virtual std::string press(Button button, ClientPoint at) = 0;
    virtual std::string release(Button button, ClientPoint at) = 0;
    // A press and its release at once, both waiting for the editor before it paints again.
    virtual std::string tap(Button button, ClientPoint at) = 0;
    // Called once per frame after pump(); lets an input path that did not arrive fall back.
    virtual std::string checkInput() { return {}; }
    // The client area's pixels as they are on the screen now. Throws Failure.
    virtual Image capture() = 0;
};

// Readies the window system for this process; called first, before the module is loaded (a
// plug-in may use it from then on).
void prepareWindowSystem();

// Opens the window with a client area of width × height and shows it. Throws Failure (no
// display, no window).
std::unique_ptr<HostWindow> openHostWindow(int width, int height, const std::string& title);

// Writes the image as a PNG file under a temporary name, renamed to `path` once complete.
// Throws Failure.
void writePng(const std::string& path, const Image& image);

#if defined(_WIN32)
// Text in the system's ANSI code page, as the wide characters the W functions take.
std::wstring wideText(const std::string& text);
#endif

}  // namespace velmora_snapshot
