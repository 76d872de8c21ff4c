// The kit's side of the runtime's drawing functions (declared in runtime/drawing.h): the image
// handle they share with the runtime's image slots, which the runtime knows only by address.
#pragma once

#include "runtime/drawing.h"

namespace gui { class CBitmap; }

// Holds one reference on a kit bitmap, or nothing.
struct TTovekImage {
    gui::CBitmap* bitmap = nullptr;
};
