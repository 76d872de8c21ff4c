// The module's entry points: GetPluginFactory everywhere, ModuleEntry/ModuleExit on Linux,
// InitDll/ExitDll on Windows. The module needs nothing set up or torn down beyond what the
// objects do themselves, so the entries only count, and always succeed.
#include <atomic>

#include "formats/vst3/vst3.h"

#if defined(_WIN32)
#define VELMORA_EXPORT extern "C" __declspec(dllexport)
#else
#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace vst3 {
v3_plugin_factory** pluginFactory();
}

namespace {
std::atomic<int> entries{0};
}

// As hosts declare it: the factory's interface pointer, which the caller releases.
VELMORA_EXPORT v3_plugin_factory** V3_API GetPluginFactory() { return vst3::pluginFactory(); }

#if defined(_WIN32)
VELMORA_EXPORT bool InitDll() {
    ++entries;
    return true;
}
VELMORA_EXPORT bool ExitDll() {
    --entries;
    return true;
}
#else
VELMORA_EXPORT bool ModuleEntry(void*) {
    ++entries;
    return true;
}
VELMORA_EXPORT bool ModuleExit() {
    --entries;
    return true;
}
#endif
