// A small LV2 host beside the VST 2.4 and VST3 ones: loads one bundle through Debian's liblilv
// (a world of its own holding that bundle only), lists the plug-in's ports as its description
// gives them, and drives an instance the way a host application does: the features a host
// offers (URID map and unmap, the options with the block length), control ports it owns, audio
// connected per run, and the state through lilv's own save and restore. Linux only.
//
// Threads: a Plugin is used from one thread at a time, as LV2's instantiation class asks; the
// map and unmap it gives the plug-in may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lv2host {

// True for a path that names an LV2 bundle: a folder ending in ".lv2" (a trailing slash allowed).
bool isLv2Path(const std::string& path);

struct PortInfo {
    std::uint32_t index = 0;
    std::string symbol, name;
    bool input = false, audio = false, control = false;
    float minimum = 0, maximum = 1, defaultValue = 0;  // NaN where the description gives none
    bool toggled = false, integer = false, enumeration = false, reportsLatency = false;
    std::string designation;  // the designation's URI, or ""
    std::vector<std::pair<float, std::string>> scalePoints;  // in the description's order
};

class Plugin {
public:
    // Loads the bundle and instantiates its only (or first) plug-in at `rate`, telling it
    // `maxBlock` as the longest run. Null, with the reason in `why`, when it cannot.
    static std::unique_ptr<Plugin> load(const std::string& bundle, double rate, std::int32_t maxBlock,
                                         std::string* why);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& uri() const;
    const std::string& name() const;
    const std::vector<PortInfo>& ports() const;
    // The port with this symbol; -1 for none.
    int portIndex(const std::string& symbol) const;
    bool requiresFeature(const std::string& uri) const;
    bool hasExtensionData(const std::string& uri) const;

    // A control port's value as the host holds it: inputs start at their defaults (0 where there
    // is none), outputs as the plug-in last wrote them. Setting it is seen by the next run.
    void setControl(std::uint32_t index, float value);
    float control(std::uint32_t index) const;

    void activate();
    void deactivate();
    bool active() const;
    // Connects the audio ports in port order (inputs from `in`, outputs to `out`: as many as
    // the plug-in has of each; the same buffer for both runs in place) and runs `frames`.
    void run(const float* const* in, float* const* out, std::uint32_t frames);

    // The state as lilv saves it, as Turtle text, with the control ports' values; and back,
    // which restores the plug-in's state and sets the ports. False when either fails.
    bool saveState(std::string& text);
    bool restoreState(const std::string& text);

private:
    Plugin();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lv2host
