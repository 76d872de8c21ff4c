// The drawing, text and image functions the runtime's drawing operations call. Declared here,
// below the editor, and defined by it on the GUI kit (editor/drawing.cpp, fonts.cpp,
// images.cpp), so that the runtime and the effect's panel draw without knowing the kit.
//
// Each drawing and text function takes the adapter first and acts on the paint's draw context:
// outside a paint (no draw context) or without an adapter it does nothing and answers 0.
//
// Threads: all of them run on the editor's thread, inside OnDraw, while the paint shares the
// instance lock; none takes a lock of its own or is ever called by the audio thread. What each
// may allocate or ask of the system is said beside it.
#pragma once

#include <cstdint>

class CTovek;
// The image handle: one reference on a kit bitmap, or nothing. The editor defines it.
struct TTovekImage;

// Lines, rectangles, colours. Colour arguments use their low 8 bits. Nothing: no allocation,
// no system call (the backend draws into the paint's surface).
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

// Fonts and text. The adapter registers one description per font name (case-insensitive): the
// first use of a name allocates it, and the first text in a face asks the system's font
// library to resolve it.
int TovekGfxSetFont(CTovek* a, const char* name, std::int32_t size, std::int32_t style);
// -1.0 for a null text.
double TovekGfxTextWidth(CTovek* a, const char* text);
// Align 0 left, 2 right, anything else centred; `opaque` is accepted and ignored.
int TovekGfxDrawText(CTovek* a, const char* text, double left, double top, double right,
                     double bottom, std::int32_t opaque, std::int32_t align);

// Images. New, the loads and Free allocate or free; the loads read the module's resources or a
// file and decode it. Width, height and Draw allocate nothing.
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
