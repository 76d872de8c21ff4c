// The plug-in as this tool drives it: loaded and started like a host does, with its editor
// opened into a window we own, fed one block of demo audio per frame.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo_audio.h"
#include "vsthost.h"

namespace velmora_snapshot {

constexpr double kSampleRate = 44100;
constexpr int kBlockFrames = 512;
constexpr int kParamSpeed = 0;

class Session {
public:
    // Loads the module, creates an instance, opens it at kSampleRate and kBlockFrames, resumes
    // it and sets the record speed. Throws Failure.
    Session(const std::string& modulePath, int rpm);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The editor's size from effEditGetRect. Throws Failure when there is none we can use.
    std::pair<int, int> editorSize();
    // effEditOpen into the given native window. Throws Failure when the plug-in refuses.
    void openEditor(void* window);
    // effEditClose, if the editor is open.
    void closeEditor();
    bool editorOpen() const { return editorOpen_; }

    // One block of demo audio through the plug-in, then an editor idle.
    void frame();

    // Every parameter's value (getParameter), in index order.
    std::vector<float> parameters();
    // The edits the plug-in reported (audioMasterBeginEdit, audioMasterAutomate,
    // audioMasterEndEdit), in order; complete once the instance is closed.
    std::vector<vsthost::HostCall> hostCalls() const { return host_.recorded(); }
    // Suspends and closes the instance (effClose); nothing reaches it afterwards.
    void close();

private:
    std::string path_;
    vsthost::Module module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    bool editorOpen_ = false;
    DemoAudio audio_{kSampleRate};
    std::unique_ptr<vsthost::ChannelBuffers<float>> in_, out_;
};

// Closes the editor when it goes out of scope, so that on every path the editor is closed
// before the window it lives in is destroyed, and both before the instance is.
class EditorGuard {
public:
    explicit EditorGuard(Session& session) : session_(session) {}
    ~EditorGuard() { session_.closeEditor(); }
    EditorGuard(const EditorGuard&) = delete;
    EditorGuard& operator=(const EditorGuard&) = delete;

private:
    Session& session_;
};

}  // namespace velmora_snapshot
