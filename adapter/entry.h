#pragma once

#include "platform/vst2/aeffect.h"

struct TTovekCallbacks;
// The callback table of the module's instances: the adapter's, its process entries made for
// TQuenraEffect. On the thread that creates the first instance; allocates nothing after that.
const TTovekCallbacks& effectCallbacks();

// Creates one plug-in instance for the host; null when the host refuses it. On whatever thread
// the host loads instances from; allocates the runtime object, the adapter and the editor (not
// its window), calls the host once (audioMasterVersion), takes no lock.
extern "C" vst2::AEffect* VSTPluginMain(vst2::audioMasterCallback master);
