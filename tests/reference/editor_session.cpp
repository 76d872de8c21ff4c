/*
 * Drives a plug-in editor on a worker thread and finds out whether it drew. The constructor waits
 * until run() has either failed or opened the editor. run() then repeats repaint request, idle and
 * pump until finish() sets stop_, tests one captured pixel and closes the editor. framed_ needs no
 * lock, since finish() reads it after the join.
 */
#include "editor_session.h"

#include <chrono>
#include <exception>
#include <memory>

#include "window.h"

namespace velmora_reference {

namespace snap = velmora_snapshot;

EditorSession::EditorSession(vsthost::Plugin& plugin) : plugin_(plugin) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
}

EditorSession::~EditorSession() { finish(); }

bool EditorSession::finish() {
    stop_ = true;
    // After an explicit finish() the destructor comes here again; the thread is no longer joinable
    // and the stored result is returned.
    if (thread_.joinable()) thread_.join();
    return framed_;
}

void EditorSession::run() {
    std::unique_ptr<snap::HostWindow> window;
    auto started = [this](const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = error;
        started_ = true;
        changed_.notify_all();
    };
    const std::optional<vst2::ERect> rect = plugin_.editGetRect();
    if (!rect) return started("the plug-in gives no editor rectangle");
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    try {
        window = snap::openHostWindow(width, height, "velmora reference comparison");
    } catch (const std::exception& e) {
        return started(std::string("no host window: ") + e.what());
    }
    if (!plugin_.editOpen(window->nativeHandle())) return started("effEditOpen refused the window");
    window->pump();
    started({});

    PaintRequest requestEditorPaint;
    while (!stop_) {
        requestEditorPaint(window->nativeHandle());
        plugin_.editIdle();
        window->pump();
        ++rounds_;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // One last paint, then the red frame along the top edge shows that painting worked.
    requestEditorPaint(window->nativeHandle());
    plugin_.editIdle();
    window->pump();
    try {
        const snap::Image shot = window->capture();
        // Middle pixel of the first row: 0x00C01010 gives r = 192, g = 16, b = 16 and passes,
        // while white fails on g.
        const std::uint32_t p = shot.pixels[static_cast<std::size_t>(width / 2)];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        framed_ = r >= 100 && g < 60 && b < 60;
    } catch (const std::exception&) {
        framed_ = false;
    }
    plugin_.editClose();
    window->pump();
}

}  // namespace velmora_reference
