/*
 * Drives one plug-in instance from loading to closing. The constructor loads the module, rejects
 * one without an editor and starts the instance; frame() then feeds it a block at a time and gives
 * an open editor its idle. A null plugin_ marks a closed session: frame() and closeEditor() then
 * do nothing, parameters() returns an empty list, and asking for the editor throws Failure.
 */
#include "session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "options.h"

namespace velmora_snapshot {

namespace fs = std::filesystem;

namespace {

// Larger than any editor a plug-in of ours would show; a bigger answer is a broken rectangle.
constexpr int kMaxEditorSide = 4096;

}  // namespace

Session::Session(const std::string& modulePath, int rpm) : path_(modulePath) {
    std::error_code ec;
    if (!fs::exists(modulePath, ec)) throw Failure("module '" + modulePath + "' not found");
    if (!module_.load(modulePath)) throw Failure(module_.error());

    host_.setSampleRate(kSampleRate);
    host_.setBlockSize(kBlockFrames);
    // Audio and editor run on one thread, paced in real time like a host's.
    host_.setProcessLevel(vsthost::kProcessLevelRealtime);
    host_.record({vst2::audioMasterBeginEdit, vst2::audioMasterAutomate, vst2::audioMasterEndEdit});
    std::string why;
    plugin_ = vsthost::Plugin::create(module_, host_, &why);
    if (!plugin_) throw Failure("module '" + modulePath + "': " + why);

    const vst2::AEffect& e = *plugin_->effect();
    if (!(e.flags & vst2::effFlagsHasEditor))
        throw Failure("module '" + modulePath + "' has no editor (effFlagsHasEditor is not set)");
    // Buffers for at least a stereo pair, whatever the plug-in declares, so a plug-in that
    // reads or writes two channels never reaches past them.
    in_ = std::make_unique<vsthost::ChannelBuffers<float>>(std::max(2, e.numInputs), kBlockFrames);
    out_ = std::make_unique<vsthost::ChannelBuffers<float>>(std::max(2, e.numOutputs), kBlockFrames);

    // The checks that throw above come before this, so a rejected module is never opened; the
    // destructor does not run when the constructor throws.
    plugin_->open();
    plugin_->setSampleRate(static_cast<float>(kSampleRate));
    plugin_->setBlockSize(kBlockFrames);
    plugin_->resume();
    if (e.numParams > kParamSpeed) plugin_->setParameter(kParamSpeed, rpm == 45 ? 1.0f : 0.0f);
}

Session::~Session() { close(); }

std::pair<int, int> Session::editorSize() {
    const std::optional<vst2::ERect> rect = plugin_ ? plugin_->editGetRect() : std::nullopt;
    if (!rect) throw Failure("the plug-in gives no editor rectangle (effEditGetRect)");
    // The rectangle need not start at zero: left 10 and right 810 give 800. A side of 4096 still
    // passes, 4097 does not.
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide)
        throw Failure("the plug-in's editor rectangle is unusable: " + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels");
    return {width, height};
}

void Session::openEditor(void* window) {
    if (!plugin_) throw Failure("the plug-in is closed");
    if (!plugin_->editOpen(window))
        throw Failure("the plug-in did not open its editor (effEditOpen answered 0)");
    editorOpen_ = true;
}

void Session::closeEditor() {
    if (!editorOpen_ || !plugin_) return;
    // Cleared before the call, so that the editor is closed once although both EditorGuard and
    // close() come here.
    editorOpen_ = false;
    plugin_->editClose();
}

void Session::frame() {
    if (!plugin_) return;
    // Channel 1 exists even for a plug-in with no inputs, since the constructor allocates at least
    // two.
    audio_.fill(in_->channel(0), in_->channel(1), kBlockFrames);
    plugin_->processReplacing(in_->pointers(), out_->pointers(), kBlockFrames);
    if (editorOpen_) plugin_->editIdle();
}

std::vector<float> Session::parameters() {
    std::vector<float> values;
    if (!plugin_) return values;
    const int count = std::max(0, plugin_->effect()->numParams);
    for (int i = 0; i < count; ++i) values.push_back(plugin_->getParameter(i));
    return values;
}

// The editor goes first, while the instance still runs; the reset at the end turns a second call,
// such as the destructor's, into nothing.
void Session::close() {
    if (!plugin_) return;
    closeEditor();
    plugin_->suspend();
    plugin_->close();
    plugin_.reset();
}

}  // namespace velmora_snapshot
