// Where the GUI kit meets the VST 2.4 interface: the editor base a plug-in builds on its
// effect, and the key codes of the two. The kit below knows neither the effect nor the host.
#pragma once

#include "platform/gui/kit.h"
#include "platform/vst2/audioeffect.h"

namespace gui {

// Base of a plug-in's editor: registers itself with the effect, keeps the frame and the
// rectangle reported to the host, and lets the frame idle.
class AEffGUIEditor : public vst2::AEffEditor, public CFrameEditor {
public:
    explicit AEffGUIEditor(vst2::AudioEffect* effect);
    ~AEffGUIEditor() override;

    bool getRect(vst2::ERect** r) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    bool isOpen() const override { return frame != nullptr; }
    CFrame* getFrame() const { return frame; }
    vst2::AudioEffect* getEffect() const { return effect; }

protected:
    vst2::AudioEffect* effect;
    CFrame* frame = nullptr;
    vst2::ERect rect{};
    void* systemWindow = nullptr;

private:
    [[maybe_unused]] bool oleReady = false;
};

// A view's key as the effect's key entries take it.
inline vst2::VstKeyCode vstKeyCode(const CKeyCode& key) {
    return {key.character, key.virt, key.modifier};
}

}  // namespace gui
