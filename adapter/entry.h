#pragma once

#include "platform/vst2/aeffect.h"

struct TTovekCallbacks;
// The callback table of the module's instances: the adapter's, its process entries made for
// TQuenraEffect.
const TTovekCallbacks& effectCallbacks();

// Creates one plug-in instance for the host; null when the host refuses it.
extern "C" vst2::AEffect* VSTPluginMain(vst2::audioMasterCallback master);
