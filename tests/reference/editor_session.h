// The plug-in's editor, open in a host window on a thread of its own while audio runs on the
// caller's: the user-interface thread of a host, painting as often as the window system lets
// it, so the editor reads the flutter history all through the render.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "vsthost.h"

namespace velmora_reference {

class EditorSession {
public:
    // Opens the window and the editor and starts painting; ok() says whether that worked.
    explicit EditorSession(vsthost::Plugin& plugin);
    // Stops painting, closes the editor and the window.
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Stops painting and reports what the window showed last: true when the editor's red
    // frame is on it, so at least one paint ran with audio behind it.
    bool finish();
    // Rounds of repaint request, idle and event pump the thread made.
    long rounds() const { return rounds_.load(); }

private:
    void run();

    vsthost::Plugin& plugin_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool framed_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> rounds_{0};
    std::string error_;
};

// Asks the window system to repaint the editor (the host window's children) at once, as an
// uncovered window would be; the editor paints at its next idle.
class PaintRequest {
public:
    PaintRequest();
    ~PaintRequest();
    PaintRequest(const PaintRequest&) = delete;
    PaintRequest& operator=(const PaintRequest&) = delete;
    void operator()(void* hostWindow);

private:
    void* connection_ = nullptr;
};

}  // namespace velmora_reference
