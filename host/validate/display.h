// The host window the editor checks open the plug-in's editor in, and the UI thread's frame:
// idle, events, and clicks at random points, about 30 times a second.
#pragma once

#include <memory>
#include <string>

#include "random.h"
#include "vsthost.h"
#include "window.h"

namespace velmora_validate {

constexpr int kFrameMs = 33;
// Without a rectangle from the plug-in, a window of this size is offered.
constexpr int kFallbackWidth = 640, kFallbackHeight = 480;

// Why the editor checks cannot have a window here (no display), or empty when they can.
std::string noDisplayReason();

// Readies the window system for the process: first, before the module is loaded.
void prepareDisplay();

class EditorWindow {
public:
    // Throws CheckError when the window system refuses.
    EditorWindow(int width, int height);
    ~EditorWindow();

    void* handle() const { return window_->nativeHandle(); }
    int width() const { return width_; }
    int height() const { return height_; }

    // Handles what is waiting for the window. With `clicks`, also presses and releases a
    // button at random points inside the editor, held for several frames as a user would.
    void frame(Random* clicks = nullptr);
    // Releases a held button, so the next check starts with none down.
    void releaseButton();
    // One press or release of the left button at a point of the editor, through the window
    // system's input path as frame()'s clicks; the host drives the editor's frames between.
    void press(velmora_snapshot::ClientPoint at);
    void release(velmora_snapshot::ClientPoint at);
    int clicks() const { return clicks_; }
    // How the first click that had something to say went (the path it took, a fallback).
    const std::string& inputNote() const { return inputNote_; }

private:
    void note(const std::string& line) {
        if (inputNote_.empty()) inputNote_ = line;
    }

    std::unique_ptr<velmora_snapshot::HostWindow> window_;
    int width_, height_;
    int framesToNext_ = 0;
    bool held_ = false;
    velmora_snapshot::Button button_ = velmora_snapshot::Button::Left;
    velmora_snapshot::ClientPoint at_;
    int clicks_ = 0;
    std::string inputNote_;
};

// Editor frames paced in real time: an idle from this (the UI) thread, then the window's
// events; `clicks` as for EditorWindow::frame.
void runEditorFrames(vsthost::Plugin& plugin, EditorWindow& window, int frames,
                     Random* clicks = nullptr);
// The same for a span of wall time, however many frames fit (a slow editor gets fewer);
// returns how many did.
int runEditorFor(vsthost::Plugin& plugin, EditorWindow& window, double seconds,
                 Random* clicks = nullptr);

}  // namespace velmora_validate
