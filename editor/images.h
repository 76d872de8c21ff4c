// The image handle of the runtime's image functions (runtime/drawing_services.h), on the kit:
// the runtime's image slots hold it by address only.
#pragma once

#include "runtime/drawing_services.h"

namespace gui { class CBitmap; }

// Holds one reference on a kit bitmap, or nothing.
struct TTovekImage {
    gui::CBitmap* bitmap = nullptr;
};
