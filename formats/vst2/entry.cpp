#include "adapter/entry.h"

#include <new>

#include "adapter/tovek.h"
#include "effect/quenra_effect.h"

#if defined(_WIN32)
#define VELMORA_EXPORT __declspec(dllexport)
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELMORA_EXPORT vst2::AEffect* VSTPluginMain(vst2::audioMasterCallback master) {
    // Nothing may unwind into the host: an instance that cannot be built is simply refused.
    try {
        const TTovekCallbacks& table = effectCallbacks();
        auto* runtime = new TQuenraEffect();
        CTovek* adapter = CTovek::create(master, runtime, table);
        if (!adapter) return nullptr;
        runtime->adapter = adapter;
        return adapter->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

#if !defined(_WIN32)
// Older hosts look for these names. On Windows the module definition file adds the aliases;
// a C++ function cannot be called main, so the ELF alias gets its name from the assembler.
extern "C" VELMORA_EXPORT vst2::AEffect* velmoraMainAlias(vst2::audioMasterCallback master)
    __asm__("main");
extern "C" VELMORA_EXPORT vst2::AEffect* velmoraMainAlias(vst2::audioMasterCallback master) {
    return VSTPluginMain(master);
}
extern "C" VELMORA_EXPORT vst2::AEffect* MAIN(vst2::audioMasterCallback master) {
    return VSTPluginMain(master);
}
#endif
