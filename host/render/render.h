// Driving the module as a host does: one instance, set up, fed the source block by block, and
// shut down again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "options.h"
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
// to the options' parameters. Suspended and closed when it goes.
class PluginSession {
public:
    // Throws Failure when the module does not load or is not a plug-in this tool can drive.
    PluginSession(const std::string& modulePath, const Options& options, int sampleRate);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    vsthost::Plugin& plugin() { return *plugin_; }

private:
    void checkCapabilities(const Options& options) const;
    void applyParameters(const Options& options);

    // Declared in this order so the instance goes before the host it calls back into.
    vsthost::Module module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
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
