#include "gdiplus_context.h"

#include <windows.h>
// GDI+ needs the Windows types first.
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "platform/os/resources.h"

namespace gui {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpBrush;
using Gdiplus::GpFont;
using Gdiplus::GpFontCollection;
using Gdiplus::GpFontFamily;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpPen;
using Gdiplus::GpRegion;
using Gdiplus::GpSolidFill;
using Gdiplus::GpStringFormat;
using Gdiplus::Ok;

// ------------------------------------------------------------------------------ GDI+ session

namespace gdiplus {
namespace {
std::mutex sessionLock;
int sessionUsers = 0;
ULONG_PTR sessionToken = 0;
// The module's own face, in a private collection of the module's: made on first need while
// GDI+ runs, and deleted just before GDI+ stops (no GDI+ object survives that). Every family
// taken from it belongs to a font that holds a session reference, so the collection outlives
// them all. Guarded by sessionLock, which also keeps two threads from using it at once.
GpFontCollection* bundledFonts = nullptr;
bool bundledTried = false;
}  // namespace

bool acquire() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (sessionUsers == 0) {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Ok) return false;
        sessionToken = token;
    }
    ++sessionUsers;
    return true;
}

void release() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (sessionUsers <= 0) return;
    if (--sessionUsers == 0) {
        if (bundledFonts) gp::GdipDeletePrivateFontCollection(&bundledFonts);
        bundledFonts = nullptr;
        bundledTried = false;
        Gdiplus::GdiplusShutdown(sessionToken);
        sessionToken = 0;
    }
}

namespace {
// A family of the module's own face, the caller's to delete; null when the face cannot be
// registered. Only called while holding a reference.
GpFontFamily* bundledFamily() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (sessionUsers == 0) return nullptr;
    if (!bundledTried) {
        bundledTried = true;
        const void* data = nullptr;
        std::size_t size = 0;
        GpFontCollection* made = nullptr;
        // The resource's bytes stay mapped as long as the module, longer than the collection.
        if (os::moduleFont(&data, &size) && size <= static_cast<std::size_t>(INT_MAX) &&
            gp::GdipNewPrivateFontCollection(&made) == Ok && made) {
            if (gp::GdipPrivateAddMemoryFont(made, data, static_cast<INT>(size)) == Ok)
                bundledFonts = made;
            else
                gp::GdipDeletePrivateFontCollection(&made);
        }
    }
    if (!bundledFonts) return nullptr;
    INT count = 0, found = 0;
    GpFontFamily* listed = nullptr;
    if (gp::GdipGetFontCollectionFamilyCount(bundledFonts, &count) != Ok || count < 1 ||
        gp::GdipGetFontCollectionFamilyList(bundledFonts, 1, &listed, &found) != Ok || found < 1 ||
        !listed)
        return nullptr;
    // The list's families stay the collection's; the caller gets one of its own.
    GpFontFamily* family = nullptr;
    if (gp::GdipCloneFontFamily(listed, &family) != Ok) return nullptr;
    return family;
}
}  // namespace

int users() {
    std::lock_guard<std::mutex> hold(sessionLock);
    return sessionUsers;
}

void* graphicsForDC(void* hdc) {
    if (!hdc || users() == 0) return nullptr;
    GpGraphics* g = nullptr;
    if (gp::GdipCreateFromHDC(static_cast<HDC>(hdc), &g) != Ok) return nullptr;
    return g;
}

void deleteGraphics(void* graphics) {
    if (!graphics) return;
    auto* g = static_cast<GpGraphics*>(graphics);
    gp::GdipFlush(g, Gdiplus::FlushIntentionSync);
    gp::GdipDeleteGraphics(g);
}
}  // namespace gdiplus

namespace {

// ------------------------------------------------------------------------------ conversions

Gdiplus::ARGB argbOf(CColor c) {
    return (static_cast<Gdiplus::ARGB>(c.alpha) << 24) | (static_cast<Gdiplus::ARGB>(c.red) << 16) |
           (static_cast<Gdiplus::ARGB>(c.green) << 8) | c.blue;
}

// The kit's pinned box as GDI+ takes it; false when nothing of it can show.
bool pinnedBox(double left, double top, double width, double height, Gdiplus::RectF* out) {
    PinnedBox box;
    if (!gui::pinnedBox(left, top, width, height, &box)) return false;
    out->X = static_cast<Gdiplus::REAL>(box.x);
    out->Y = static_cast<Gdiplus::REAL>(box.y);
    out->Width = static_cast<Gdiplus::REAL>(box.width);
    out->Height = static_cast<Gdiplus::REAL>(box.height);
    return true;
}

std::wstring widenUtf8(const char* utf8) {
    std::wstring out;
    if (!utf8 || !*utf8) return out;
    std::size_t bytes = std::strlen(utf8);
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) return out;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(bytes), nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(bytes), &out[0], n);
    return out;
}

// --------------------------------------------------------------------------- native caches

// What a CFontDesc resolves to. A face GDI+ cannot make leaves `font` null: the description
// then draws and measures nothing, and is not looked up again.
struct NativeFont {
    GpFontFamily* family = nullptr;
    GpFont* font = nullptr;
    bool holdsSession = false;
    bool bundled = false;  // the module's own face, standing in for a missing one
    ~NativeFont() {
        if (font) gp::GdipDeleteFont(font);
        if (family) gp::GdipDeleteFontFamily(family);
        if (holdsSession) gdiplus::release();
    }
};

// Only one style is rendered: underline before italic before bold.
INT fontStyleOf(std::int32_t style) {
    if (style & kUnderlineFace) return Gdiplus::FontStyleUnderline;
    if (style & kItalicFace) return Gdiplus::FontStyleItalic;
    if (style & kBoldFace) return Gdiplus::FontStyleBold;
    return Gdiplus::FontStyleRegular;
}

GpFont* resolveFont(CFontDesc& desc) {
    if (desc.platformFont) return static_cast<NativeFont*>(desc.platformFont.get())->font;
    auto native = std::make_shared<NativeFont>();
    // The font objects must be gone before GDI+ stops, and descriptions can outlive the paint.
    native->holdsSession = gdiplus::acquire();
    double size = desc.getSize();
    std::wstring name = widenUtf8(desc.getName().c_str());
    if (native->holdsSession && !name.empty() && std::isfinite(size) && size > 0) {
        if (gp::GdipCreateFontFamilyFromName(name.c_str(), nullptr, &native->family) != Ok) {
            native->family = nullptr;
            if (bundledFontStandsInFor(desc.getName())) {
                native->family = gdiplus::bundledFamily();
                native->bundled = native->family != nullptr;
            }
        }
        // The module's face has one style: bold and italic draw it regular.
        INT style = fontStyleOf(desc.getStyle());
        if (native->bundled) style &= Gdiplus::FontStyleUnderline;
        if (native->family && gp::GdipCreateFont(native->family, static_cast<Gdiplus::REAL>(size),
                                                 style, Gdiplus::UnitPixel, &native->font) != Ok)
            native->font = nullptr;
    }
    desc.platformFont = native;
    return native->font;
}

struct NativeImage {
    GpBitmap* bitmap = nullptr;
    bool holdsSession = false;
    ~NativeImage() {
        if (bitmap) gp::GdipDisposeImage(bitmap);
        if (holdsSession) gdiplus::release();
    }
};

GpBitmap* resolveImage(CBitmap& image) {
    if (image.platformImage) return static_cast<NativeImage*>(image.platformImage.get())->bitmap;
    auto native = std::make_shared<NativeImage>();
    native->holdsSession = gdiplus::acquire();
    int w = static_cast<int>(image.getWidth()), h = static_cast<int>(image.getHeight());
    // The row stride is an INT of bytes.
    if (native->holdsSession && w > 0 && h > 0 && w <= (1 << 28) && image.pixels()) {
        // GDI+ only reads these pixels (the bitmap is a drawing source), and the CBitmap
        // never changes them.
        auto* scan0 = reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(image.pixels()));
        if (gp::GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppPARGB, scan0,
                                          &native->bitmap) != Ok)
            native->bitmap = nullptr;
    }
    image.platformImage = native;
    return native->bitmap;
}

// --------------------------------------------------------------------------------- decoding

// Pictures beyond this many pixels are refused rather than risk an allocation the editor cannot
// survive; the largest editor picture is a few ten thousand.
constexpr long long kMaxImagePixels = 1LL << 26;

bool copyPixels(GpBitmap* bitmap, int* width, int* height, std::vector<std::uint32_t>* pixels) {
    UINT w = 0, h = 0;
    if (gp::GdipGetImageWidth(bitmap, &w) != Ok || gp::GdipGetImageHeight(bitmap, &h) != Ok)
        return false;
    if (w == 0 || h == 0 || w > 65535 || h > 65535 ||
        static_cast<long long>(w) * h > kMaxImagePixels)
        return false;
    Gdiplus::GpRect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    Gdiplus::BitmapData locked{};
    if (gp::GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB,
                               &locked) != Ok)
        return false;
    bool ok = false;
    try {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
        const auto* base = static_cast<const unsigned char*>(locked.Scan0);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&out[static_cast<std::size_t>(y) * w],
                        base + static_cast<std::ptrdiff_t>(y) * locked.Stride, w * 4u);
        *pixels = std::move(out);
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        ok = true;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    gp::GdipBitmapUnlockBits(bitmap, &locked);
    return ok;
}

}  // namespace

bool decodeImage(const void* bytes, std::size_t size, int* width, int* height,
                 std::vector<std::uint32_t>* pixels) {
    if (!bytes || size == 0 || !width || !height || !pixels) return false;
    if (size > static_cast<std::size_t>(std::numeric_limits<DWORD>::max())) return false;
    gdiplus::Session session;
    if (!session.ok()) return false;

    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return false;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
        GlobalFree(memory);
        return false;
    }

    bool ok = false;
    GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromStream(stream, &bitmap) == Ok && bitmap) {
        ok = copyPixels(bitmap, width, height, pixels);
        gp::GdipDisposeImage(bitmap);
    }
    // GDI+ may read the stream until the picture is disposed; only then can it go.
    stream->Release();
    return ok;
}

bool decodeImageFile(const std::string& path, int* width, int* height,
                     std::vector<std::uint32_t>* pixels) {
    if (!width || !height || !pixels || path.empty()) return false;
    if (path.find('\0') != std::string::npos) return false;
    // One UTF-16 code unit per byte: ASCII paths arrive exactly; others as Latin-1.
    std::wstring wide;
    wide.reserve(path.size());
    for (unsigned char c : path) wide.push_back(static_cast<wchar_t>(c));

    gdiplus::Session session;
    if (!session.ok()) return false;
    GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(wide.c_str(), &bitmap) != Ok || !bitmap) return false;
    bool ok = copyPixels(bitmap, width, height, pixels);
    gp::GdipDisposeImage(bitmap);
    return ok;
}

std::string gdiplusFontFamily(CFontDesc& desc) {
    gdiplus::Session session;
    if (!session.ok() || !resolveFont(desc)) return {};
    auto* native = static_cast<NativeFont*>(desc.platformFont.get());
    WCHAR name[LF_FACESIZE] = {};
    if (gp::GdipGetFamilyName(native->family, name, LANG_NEUTRAL) != Ok) return {};
    std::string out;
    for (const WCHAR* c = name; *c; ++c) out += *c < 128 ? static_cast<char>(*c) : '?';
    return out;
}

bool gdiplusFontIsBundled(CFontDesc& desc) {
    gdiplus::Session session;
    return session.ok() && resolveFont(desc) &&
           static_cast<NativeFont*>(desc.platformFont.get())->bundled;
}

// ----------------------------------------------------------------------------- draw context

GdiplusDrawContext::GdiplusDrawContext(void* gpGraphics) : graphics(gpGraphics) {
    if (!usable()) return;
    auto* g = static_cast<GpGraphics*>(graphics);
    GpStringFormat* f = nullptr;
    if (gp::GdipCreateStringFormat(0, LANG_NEUTRAL, &f) == Ok && f) {
        gp::GdipSetStringFormatFlags(f, Gdiplus::StringFormatFlagsNoWrap);
        format = f;
    }
    gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintClearTypeGridFit);
    gp::GdipSetCompositingMode(g, Gdiplus::CompositingModeSourceOver);
    gp::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeNearestNeighbor);
    applyShapeMode();
}

GdiplusDrawContext::~GdiplusDrawContext() {
    if (format) gp::GdipDeleteStringFormat(static_cast<GpStringFormat*>(format));
}

void GdiplusDrawContext::applyShapeMode() {
    auto* g = static_cast<GpGraphics*>(graphics);
    gp::GdipSetSmoothingMode(
        g, antiAliased() ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone);
    // Pixel centres on whole coordinates: a 1-pixel line between whole points covers exactly
    // one row or column, smoothed or not.
    gp::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeNone);
}

void GdiplusDrawContext::strokeLine(int x1, int y1, int x2, int y2) {
    if (!usable()) return;
    if (x1 == x2 && y1 == y2) {
        // The end pixel is part of a line, so a line of no length is that one pixel; GDI+
        // draws nothing for a segment without a direction.
        fillArea(getFrameColor(), x1, y1, 1, 1, true);
        return;
    }
    auto* g = static_cast<GpGraphics*>(graphics);
    GpPen* stroke = nullptr;
    if (gp::GdipCreatePen1(argbOf(getFrameColor()), 1.0f, Gdiplus::UnitPixel, &stroke) != Ok)
        return;
    applyShapeMode();
    gp::GdipDrawLineI(g, stroke, x1, y1, x2, y2);
    gp::GdipDeletePen(stroke);
}

void GdiplusDrawContext::fillRectangle(double left, double top, double width, double height) {
    if (!usable()) return;
    Gdiplus::RectF box;
    if (!pinnedBox(left, top, width, height, &box) || !(box.Width > 0) || !(box.Height > 0)) return;
    // An area's pixels span [i, i+1): with centres on whole coordinates a smoothed fill would
    // blend even whole-numbered edges by half. Unsmoothed fills cover the same pixels either way.
    fillArea(getFillColor(), box.X, box.Y, box.Width, box.Height, antiAliased());
}

void GdiplusDrawContext::strokeRectangle(double left, double top, double width, double height) {
    if (!usable()) return;
    Gdiplus::RectF box;
    if (width < 0 || height < 0 || !pinnedBox(left, top, width, height, &box)) return;
    if (box.Width < 1 || box.Height < 1) {
        // The four sides touch or overlap: the outline is the whole box, a pen width wider and
        // taller than its path. GDI+ draws nothing for a rectangle of no width or height.
        fillArea(getFrameColor(), box.X, box.Y, box.Width + 1, box.Height + 1, true);
        return;
    }
    auto* g = static_cast<GpGraphics*>(graphics);
    GpPen* stroke = nullptr;
    if (gp::GdipCreatePen1(argbOf(getFrameColor()), 1.0f, Gdiplus::UnitPixel, &stroke) != Ok)
        return;
    applyShapeMode();
    gp::GdipDrawRectangle(g, stroke, box.X, box.Y, box.Width, box.Height);
    gp::GdipDeletePen(stroke);
}

void GdiplusDrawContext::fillArea(CColor colour, float x, float y, float width, float height,
                                  bool halfPixelOffset) {
    auto* g = static_cast<GpGraphics*>(graphics);
    GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(argbOf(colour), &brush) != Ok) return;
    applyShapeMode();
    if (halfPixelOffset) gp::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHalf);
    gp::GdipFillRectangle(g, brush, x, y, width, height);
    gp::GdipDeleteBrush(brush);
    applyShapeMode();
}

double GdiplusDrawContext::textWidth(CFontDesc& desc, const char* utf8) {
    if (!usable() || !utf8 || !*utf8) return 0;
    GpFont* f = resolveFont(desc);
    if (!f) return 0;
    std::wstring text = widenUtf8(utf8);
    if (text.empty()) return 0;
    Gdiplus::RectF unlimited(0, 0, 0, 0), bounds(0, 0, 0, 0);
    if (gp::GdipMeasureString(
            static_cast<GpGraphics*>(graphics), text.c_str(), static_cast<INT>(text.size()), f,
            &unlimited, static_cast<GpStringFormat*>(format), &bounds, nullptr, nullptr) != Ok)
        return 0;
    return std::isfinite(bounds.Width) && bounds.Width > 0 ? bounds.Width : 0;
}

double GdiplusDrawContext::lineHeight(CFontDesc& desc) {
    if (!usable()) return 0;
    GpFont* f = resolveFont(desc);
    if (!f) return 0;
    Gdiplus::REAL height = 0;
    if (gp::GdipGetFontHeight(f, static_cast<GpGraphics*>(graphics), &height) != Ok) return 0;
    return std::isfinite(height) && height > 0 ? height : 0;
}

void GdiplusDrawContext::drawText(CFontDesc& desc, const char* utf8, double x, double top,
                                  const CRect& within) {
    if (!usable() || !utf8 || !*utf8 || within.empty()) return;
    if (!std::isfinite(x) || !std::isfinite(top)) return;
    GpFont* f = resolveFont(desc);
    if (!f) return;
    std::wstring text = widenUtf8(utf8);
    if (text.empty()) return;
    Gdiplus::RectF box;
    if (!pinnedBox(within.left, within.top, within.width(), within.height(), &box)) return;

    auto* g = static_cast<GpGraphics*>(graphics);
    GpSolidFill* brush = nullptr;
    if (gp::GdipCreateSolidFill(argbOf(getFontColor()), &brush) != Ok) return;
    GpRegion* saved = nullptr;
    if (gp::GdipCreateRegion(&saved) != Ok || gp::GdipGetClip(g, saved) != Ok) {
        if (saved) gp::GdipDeleteRegion(saved);
        saved = nullptr;
    }
    gp::GdipSetClipRect(g, box.X, box.Y, box.Width, box.Height, Gdiplus::CombineModeIntersect);
    // Text is always smoothed, whatever the draw mode.
    gp::GdipSetTextRenderingHint(g, Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::RectF at(static_cast<Gdiplus::REAL>(pinnedToReach(x)),
                      static_cast<Gdiplus::REAL>(pinnedToReach(top)), 0, 0);
    gp::GdipDrawString(g, text.c_str(), static_cast<INT>(text.size()), f, &at,
                       static_cast<GpStringFormat*>(format), brush);
    if (saved) {
        gp::GdipSetClipRegion(g, saved, Gdiplus::CombineModeReplace);
        gp::GdipDeleteRegion(saved);
    } else {
        clipChanged();
    }
    gp::GdipDeleteBrush(brush);
}

void GdiplusDrawContext::drawImage(CBitmap& bitmap, int destX, int destY, int width, int height,
                                   int sourceX, int sourceY) {
    if (!usable()) return;
    // Only the part of the block that lies inside the image is copied, at the place it would
    // have had in the full block.
    long long imageW = static_cast<long long>(bitmap.getWidth());
    long long imageH = static_cast<long long>(bitmap.getHeight());
    long long dx = destX, dy = destY, w = width, h = height, sx = sourceX, sy = sourceY;
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, imageW - sx);
    h = std::min(h, imageH - sy);
    if (w <= 0 || h <= 0) return;
    if (dx + w < -kReach || dy + h < -kReach || dx > kReach || dy > kReach) return;

    GpBitmap* image = resolveImage(bitmap);
    if (!image) return;
    auto* g = static_cast<GpGraphics*>(graphics);
    // An unscaled copy maps each source pixel onto one surface pixel only when both grids
    // agree on where pixels begin.
    gp::GdipSetPixelOffsetMode(g, Gdiplus::PixelOffsetModeHalf);
    gp::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeNearestNeighbor);
    gp::GdipDrawImageRectRectI(g, image, static_cast<INT>(dx), static_cast<INT>(dy),
                               static_cast<INT>(w), static_cast<INT>(h), static_cast<INT>(sx),
                               static_cast<INT>(sy), static_cast<INT>(w), static_cast<INT>(h),
                               Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
    applyShapeMode();
}

void GdiplusDrawContext::clipChanged() {
    if (!usable()) return;
    auto* g = static_cast<GpGraphics*>(graphics);
    const CRect& c = getClip();
    Gdiplus::RectF box;
    if (!pinnedBox(c.left, c.top, c.width(), c.height(), &box) || !(box.Width > 0) ||
        !(box.Height > 0))
        box = Gdiplus::RectF(0, 0, 0, 0);
    gp::GdipSetClipRect(g, box.X, box.Y, box.Width, box.Height, Gdiplus::CombineModeReplace);
}

}  // namespace gui
