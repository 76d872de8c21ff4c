// Driving the module as a host does: one instance, set up, fed the source block by block, and
// shut down again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lv2host.h"
#include "options.h"
#include "vst3host.h"
#include "vsthost.h"

namespace velmora_render {

class StereoSource;
class OutputFile;
class Progress;

// Host parameter indices of the plug-in.
enum Parameter : std::int32_t {
    kParamSpeed = 0,
    kParamLink = 1,
    kParamDepth = 2,
    kParamNoise = 3,
    kParamGate = 4,
    kParamCount = 5,
};

// A running instance: loaded, created, told the rate and block size, opened, resumed and set
// to the options' parameters. Suspended and closed when it goes. A VST3 bundle or module is
// driven through its component the same way: set up offline at the rate and block size,
// active and processing, the parameters sent as points at the first block's start. An LV2
// bundle (a folder ending in .lv2) is instantiated at the rate with the block size as its
// longest run, the parameters set as its control ports' plain values, and activated.
class PluginSession {
public:
    // Throws Failure when the module does not load or is not a plug-in this tool can drive.
    PluginSession(const std::string& modulePath, const Options& options, int sampleRate);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    bool isVst3() const { return vst3_ != nullptr; }
    bool isLv2() const { return lv2_ != nullptr; }
    lv2host::Plugin& lv2() { return *lv2_; }
    vsthost::Plugin& plugin() { return *plugin_; }
    vst3host::Plugin& vst3() { return *vst3_; }
    // The points the first VST3 block carries: the options' parameters.
    vst3host::ParameterChanges& firstChanges() { return firstChanges_; }

private:
    void checkCapabilities(const Options& options) const;
    void applyParameters(const Options& options);
    void openVst3(const Options& options, int sampleRate);
    void openLv2(const Options& options, int sampleRate);

    // Declared in this order so the instance goes before the host it calls back into.
    vsthost::Module module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    vst3host::Module module3_;
    vst3host::Host host3_;
    std::unique_ptr<vst3host::Plugin> vst3_;
    vst3host::ParameterChanges firstChanges_;
    std::unique_ptr<lv2host::Plugin> lv2_;
    std::string path_;
};

struct RenderResult {
    std::int64_t frames = 0;
    double peak = 0;  // largest magnitude written
};

// Processes the whole source in blocks of options.block frames (the last one shorter) in the
// precision the options ask for, writing each block as it comes out.
RenderResult render(PluginSession& session, StereoSource& source, OutputFile& output,
                    const Options& options, Progress& progress);

}  // namespace velmora_render
