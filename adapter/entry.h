#pragma once

#include "platform/vst2/aeffect.h"

// Creates one plug-in instance for the host; null when the host refuses it.
extern "C" vst2::AEffect* VSTPluginMain(vst2::audioMasterCallback master);
