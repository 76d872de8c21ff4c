// The runtime's drawing operations: they translate the effect's conventions into calls of the
// adapter's drawing functions, which draw only while a paint runs. The pen, the text height and
// the slot tables are updated either way.
#include <cmath>
#include <cstring>

#include "drawing_services.h"
#include "paths.h"
#include "quenra.h"
#include "values.h"

namespace quenra {

// Clamps while the value is still a double, because casting one outside the int32 range is
// undefined. A channel of -0.1 scales to -25.5 and gives 0; a channel of 2 scales to 510 and gives
// 255.
std::int32_t colourByte(double channel) {
    double t = channel * 255;
    // NaN alone differs from itself. Without this test it would pass the negative check, fail the
    // one against 256 and come out as 255.
    if (!(t == t)) return 0;
    if (t < 0) return 0;  // biased away from zero, a negative value stays negative
    if (!(t + kIntegerBias < 256)) return 255;
    auto i = static_cast<std::int32_t>(t + kIntegerBias);
    return i > 255 ? 255 : i;
}

namespace {

// Floor for any double: magnitudes of 2^52 and more are whole already.
double floorWhole(double v) {
    // The comparison is negated so that NaN, too, is returned unchanged.
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    return std::floor(v);
}

}  // namespace

void CQuenraFonts::gfxSetFont(double font, double nameSlot, double size, double styleLetters) {
    double p, height;
    if (size > 0 && std::isfinite(size)) {
        // The minimum of 1 limits the font size only: a size of 0.5 gives p = 1, but a line height
        // of about 0.5.
        p = std::max(0.85 * size, 1.0);
        height = (0.85 * size) / 0.85;
    } else if (size < 0 && std::isfinite(size)) {
        // Negative sizes are not scaled: -17 gives p = 17 and a height of 17 / 0.85 = 20, the same
        // pair as a size of 20.
        p = std::max(-size, 1.0);
        height = -size / 0.85;
    } else if (size == 0) {
        p = 16;
        height = 16 / 0.85;
    } else {
        // Infinite and NaN sizes end here.
        p = 1;
        height = 0;
    }
    textHeight = finiteGuard(height);

    TFontSlot& slot = fontSlots[toInt32(font)];
    slot.name = stringSlot(nameSlot);
    slot.size = p;
    const auto letters = static_cast<std::uint32_t>(toInt32(styleLetters));
    // Compares c with each of the four bytes, so the order of the letters does not matter. The
    // number 25193 is 0x6269, the bytes 'b' and 'i', and gives style 1 + 2 = 3.
    auto hasLetter = [letters](unsigned char c) {
        for (int b = 0; b < 4; ++b)
            if (((letters >> (8 * b)) & 0xffu) == c) return true;
        return false;
    };
    std::int32_t style = hasLetter('b') ? 1 : 0;
    if (hasLetter('i')) style += 2;
    if (hasLetter('u')) style += 4;
    slot.style = style;
    TovekGfxSetFont(adapter, slot.name.c_str(), toInt32(p), style);
}

CQuenraGraphics::~CQuenraGraphics() {
    // TImageSlot has no destructor, so the handles stored by imageLookup are released here.
    for (auto& entry : imageSlots) TovekImageFree(entry.second.handle);
}

void CQuenraGraphics::gfxRect(double x, double y, double width, double height) {
    // The pen moves to the far corner and keeps its fraction; only the drawn corners are floored.
    drawX = finiteGuard(x + width);
    drawY = finiteGuard(y + height);
    TovekGfxSetFillColor(adapter, colourByte(drawRed), colourByte(drawGreen),
                         colourByte(drawBlue), colourByte(drawAlpha));
    TovekGfxSetDrawMode(adapter, 0);
    // Corners are floored, not the width, so abutting rectangles share an edge: x = 0.5 with width
    // 1 covers 0 to 1, and the next, from 1.5, starts at 1.
    TovekGfxDrawRect(adapter, floorWhole(x), floorWhole(y), floorWhole(drawX), floorWhole(drawY),
                     1);
}

void CQuenraGraphics::gfxLine(double x1, double y1, double x2, double y2, double smooth) {
    TovekGfxSetFrameColor(adapter, colourByte(drawRed), colourByte(drawGreen),
                          colourByte(drawBlue), colourByte(drawAlpha));
    TovekGfxSetDrawMode(adapter, smooth < 0.5 ? 0 : 3);
    TovekGfxMoveTo(adapter, x1, y1);
    drawX = x2;
    drawY = y2;
    TovekGfxLineTo(adapter, x2, y2);
}

// Every line starts at the pen's x on entry. With the pen at (10, 20) and textHeight 15, "AB\nC"
// draws AB at y 20 and C at y 35, and leaves the pen at y 35, just right of C.
void CQuenraGraphics::drawTextLines(const char* text) {
    TovekGfxSetFontColor(adapter, colourByte(drawRed), colourByte(drawGreen),
                         colourByte(drawBlue), colourByte(drawAlpha));
    TovekGfxSetDrawMode(adapter, 3);
    const double x = drawX;
    double lastWidth = 0;
    std::string line;
    for (const char* p = text;; ++p) {
        // The terminating NUL is handled like a newline, so the last line, even an empty one, is
        // drawn too.
        if (*p != '\n' && *p != 0) {
            line.push_back(*p);
            continue;
        }
        double w = TovekGfxTextWidth(adapter, line.c_str());
        TovekGfxDrawText(adapter, line.c_str(), x, drawY, x + w, drawY + textHeight + 2, 0, 0);
        lastWidth = w;
        line.clear();
        // Leaves before drawY advances, which keeps the pen on the last line drawn.
        if (*p == 0) break;
        drawY = finiteGuard(drawY + textHeight);
    }
    drawX = finiteGuard(x + lastWidth);
}

void CQuenraGraphics::gfxDrawString(double slot) {
    // c_str() ends the text at its first NUL byte.
    drawTextLines(stringSlot(slot).c_str());
}

void CQuenraGraphics::gfxDrawNumber(double value, double digits) {
    char text[256];
    formatNumber(value, digits, text);
    drawTextLines(text);
}

TImageSlot& CQuenraGraphics::imageLookup(std::int32_t index) {
    TImageSlot& slot = imageSlots[index];
    // A failed load also leaves a handle here, with width and height 0, so it is neither retried
    // nor reported again.
    if (slot.handle) return slot;
    std::string name;
    // Without a declared name the handle stays null, so a later call looks the name up again.
    if (!findFileName(index, &name)) return slot;
    slot.handle = TovekImageNew();
    slot.width = slot.height = 0;
    if (!slot.handle) return slot;
    if (TovekImageLoadResource(slot.handle, index)) {
        slot.width = TovekImageWidth(slot.handle);
        slot.height = TovekImageHeight(slot.handle);
        return slot;
    }
    std::string path = imageDirectory ? pathIn(imageDirectory(), name) : pluginFilePath(name);
    // The file is loaded into a fresh image. The old one is freed only once its replacement
    // exists; otherwise the file load reuses it.
    TTovekImage* fromFile = TovekImageNew();
    if (fromFile) {
        TovekImageFree(slot.handle);
        slot.handle = fromFile;
    }
    if (TovekImageLoadFile(slot.handle, path.c_str())) {
        slot.width = TovekImageWidth(slot.handle);
        slot.height = TovekImageHeight(slot.handle);
        return slot;
    }
    const std::string line = "Unable to load: " + path;
    if (debugLogLine)
        debugLogLine(line);
    else
        debugLog(line);
    return slot;
}

void CQuenraGraphics::gfxBlit(double image) {
    TImageSlot& slot = imageLookup(toInt32(image));
    const double w = finiteGuard(slot.width), h = finiteGuard(slot.height);
    // The pen supplies the top left corner and, unlike in the other drawing operations, is not
    // moved.
    const double left = drawX, top = drawY, right = drawX + w, bottom = drawY + h;
    if (TovekImageDraw(slot.handle, adapter, left, top, right, bottom, 0, 0)) return;
    // When the image cannot be drawn, a red box with yellow text takes its place.
    TovekGfxSetFillColor(adapter, 255, 0, 0, 255);
    TovekGfxDrawRect(adapter, left, top, right, bottom, 1);
    TovekGfxSetFontColor(adapter, 255, 255, 0, 255);
    TovekGfxDrawText(adapter, "ERROR", left, top, right, bottom, 0, 1);
}

}  // namespace quenra
