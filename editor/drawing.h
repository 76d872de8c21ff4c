// Drawing, text and image functions the runtime reaches through its adapter. Each takes the
// adapter first and acts on the paint's draw context: outside a paint (no draw context) or
// without an adapter they do nothing and answer 0.
#pragma once

#include <cstdint>

class CTovek;
namespace gui { class CBitmap; }

// Lines, rectangles, colours. Colour arguments use their low 8 bits.
int TovekGfxSetDrawMode(CTovek* a, std::int32_t mode);
int TovekGfxSetFontColor(CTovek* a, std::int32_t red, std::int32_t green, std::int32_t blue,
                         std::int32_t alpha);
int TovekGfxSetFillColor(CTovek* a, std::int32_t red, std::int32_t green, std::int32_t blue,
                         std::int32_t alpha);
int TovekGfxSetFrameColor(CTovek* a, std::int32_t red, std::int32_t green, std::int32_t blue,
                          std::int32_t alpha);
int TovekGfxMoveTo(CTovek* a, double x, double y);
int TovekGfxLineTo(CTovek* a, double x, double y);
// Style 0 outline, 1 filled, 2 both; the corners may come in either order.
int TovekGfxDrawRect(CTovek* a, double left, double top, double right, double bottom,
                     std::int32_t style);

// Fonts and text. The adapter registers one description per font name (case-insensitive).
int TovekGfxSetFont(CTovek* a, const char* name, std::int32_t size, std::int32_t style);
// -1.0 for a null text.
double TovekGfxTextWidth(CTovek* a, const char* text);
// Align 0 left, 2 right, anything else centred; `opaque` is accepted and ignored.
int TovekGfxDrawText(CTovek* a, const char* text, double left, double top, double right,
                     double bottom, std::int32_t opaque, std::int32_t align);

// Images: a handle holds one reference on a kit bitmap, or nothing.
struct TTovekImage {
    gui::CBitmap* bitmap = nullptr;
};

TTovekImage* TovekImageNew();
int TovekImageFree(TTovekImage* image);
// From the module's "DATA" resource `id`; 1 if a non-empty image was loaded.
int TovekImageLoadResource(TTovekImage* image, std::int32_t id);
int TovekImageLoadFile(TTovekImage* image, const char* path);
double TovekImageWidth(TTovekImage* image);
double TovekImageHeight(TTovekImage* image);
// Copies (right - left) × (bottom - top) pixels from (sourceX, sourceY) of the image to
// (left, top), unscaled and blended by the image's alpha.
bool TovekImageDraw(TTovekImage* image, CTovek* a, double left, double top, double right,
                    double bottom, double sourceX, double sourceY);
