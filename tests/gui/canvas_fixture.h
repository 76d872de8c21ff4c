// Reading the pixels the kit draws: colour channels and the bounding box of what was drawn.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "platform/gui/kit.h"
#include "platform/gui/offscreen/offscreen_frame.h"

namespace guitest {

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 255); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 255); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 255); }
inline int alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// A pixel that is neither black nor the full colour drawn: some channel in between.
bool isBlended(std::uint32_t p);

// Half-open box of pixels; empty when nothing was found.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    double centreX() const { return (left + right) * 0.5; }
};

// Pixels that are not black, within the canvas (or the given part of it).
Box inkBox(const gui::OffscreenCanvas& canvas);
Box inkBox(const gui::OffscreenCanvas& canvas, int left, int top, int right, int bottom);
int inkCount(const gui::OffscreenCanvas& canvas);

// An opaque pixel of an ARGB32 image surface as 0xAARRGGBB (unpremultiplied when opaque).
std::uint32_t surfacePixel(cairo_surface_t* surface, int x, int y);

// A 120 x 30 canvas with one left-aligned line of text in the named font.
std::unique_ptr<gui::OffscreenCanvas> textLine(const char* font, double size, int style,
                                               const char* text);
bool samePixels(const gui::OffscreenCanvas& a, const gui::OffscreenCanvas& b);

// Selects a named font into the context the way the editor does: a registry description of
// size 0 and style 0, selected with the size and style asked for.
void selectFont(gui::CDrawContext& context, const char* name, double size, int style = 0);

}  // namespace guitest
