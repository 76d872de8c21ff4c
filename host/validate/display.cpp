/*
 * Runs a plug-in's editor inside a real host window at a steady frame rate, optionally clicking at
 * random points. Both public run functions go through one loop, which idles the plug-in, lets the
 * window handle its events and clicks, then sleeps until the next frame is due. The held button
 * and its countdown live in the window object, so they carry over from one run to the next. The
 * window system has to be readied before a window is opened.
 */
#include "display.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "report.h"

namespace velmora_validate {

namespace snap = velmora_snapshot;

std::string noDisplayReason() {
    // A DISPLAY that is set but empty counts as no display.
    const char* display = std::getenv("DISPLAY");
    const bool hasDisplay = display && *display;
#if defined(_WIN32)
    // Windows always has its desktop; wine has one only with an X display to show it on.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (!wine || hasDisplay) return {};
    return "no display: wine without DISPLAY";
#else
    return hasDisplay ? std::string() : std::string("no display: DISPLAY is not set");
#endif
}

void prepareDisplay() { snap::prepareWindowSystem(); }

EditorWindow::EditorWindow(int width, int height) : width_(width), height_(height) {
    try {
        window_ = snap::openHostWindow(width, height, "velmora-validate");
    } catch (const std::exception& e) {
        // Rethrown as CheckError, the type that the editor checks also throw when the editor does
        // not open.
        throw CheckError(std::string("no host window for the editor: ") + e.what());
    }
    window_->pump();
}

EditorWindow::~EditorWindow() { releaseButton(); }

void EditorWindow::frame(Random* clicks) {
    if (clicks) {
        // The counter starts at 0 and drops before the test, so the first frame with clicks
        // presses at once.
        if (--framesToNext_ <= 0) {
            if (held_) {
                window_->release(button_, at_);
                held_ = false;
                framesToNext_ = snap::kGapFrames;
            } else {
                button_ = clicks->below(4) == 0 ? snap::Button::Right : snap::Button::Left;
                // Braces evaluate left to right, so x is drawn before y and a given random
                // sequence repeats the same clicks.
                at_ = snap::ClientPoint{static_cast<int>(clicks->below(static_cast<std::uint32_t>(width_))),
                                        static_cast<int>(clicks->below(static_cast<std::uint32_t>(height_)))};
                note(window_->press(button_, at_));
                held_ = true;
                ++clicks_;
                // The editor reads the mouse when it paints: held over several of its frames.
                framesToNext_ = snap::kHoldFrames;
            }
        }
    }
    window_->pump();
    note(window_->checkInput());
}

void EditorWindow::releaseButton() {
    // Knows only of frame()'s clicks: press() leaves held_ alone, so its caller must pair it with
    // release().
    if (!held_) return;
    window_->release(button_, at_);
    held_ = false;
    window_->pump();
}

void EditorWindow::press(snap::ClientPoint at) {
    note(window_->press(snap::Button::Left, at));
    ++clicks_;
    window_->pump();
}

void EditorWindow::release(snap::ClientPoint at) {
    note(window_->release(snap::Button::Left, at));
    window_->pump();
}

namespace {

int runEditor(vsthost::Plugin& plugin, EditorWindow& window, int frames,
              std::chrono::steady_clock::time_point end, Random* clicks) {
    auto due = std::chrono::steady_clock::now();
    int done = 0;
    for (; done < frames && std::chrono::steady_clock::now() < end; ++done) {
        plugin.editIdle();
        window.frame(clicks);
        // A frame that ran long delays the next one instead of shortening those after it.
        due = std::max(due + std::chrono::milliseconds(kFrameMs), std::chrono::steady_clock::now());
        std::this_thread::sleep_until(due);
    }
    window.releaseButton();
    return done;
}

}  // namespace

void runEditorFrames(vsthost::Plugin& plugin, EditorWindow& window, int frames, Random* clicks) {
    runEditor(plugin, window, frames, std::chrono::steady_clock::time_point::max(), clicks);
}

int runEditorFor(vsthost::Plugin& plugin, EditorWindow& window, double seconds, Random* clicks) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    // The end is tested only before a frame, so the last one may run past it.
    return runEditor(plugin, window, std::numeric_limits<int>::max(), end, clicks);
}

}  // namespace velmora_validate
