#include "cairo_context.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/os/resources.h"

namespace gui {

namespace {

// Larger faces would only make FreeType render glyph bitmaps of absurd size.
constexpr double kLargestFontPixels = 2048.0;

bool finite(double v) { return std::isfinite(v); }

// cairo rejects malformed UTF-8 by putting the context (or the scaled font) into an error
// state for good, so text is repaired first: each bad sequence becomes one U+FFFD.
std::string validUtf8(const char* text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++p;
            continue;
        }
        int length;
        unsigned code, smallest;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            out += kReplacement;
            ++p;
            continue;
        }
        int taken = 1;
        while (taken < length && (p[taken] & 0xC0) == 0x80) {
            code = (code << 6) | (p[taken] & 0x3F);
            ++taken;
        }
        if (taken < length || code < smallest || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            out += kReplacement;
        } else {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        }
        p += taken;
    }
    return out;
}

// ------------------------------------------------------------------------------------ fonts

struct ResolvedFont {
    cairo_font_face_t* face = nullptr;
    cairo_scaled_font_t* scaled = nullptr;  // null: the description resolves to nothing
    std::string family;
    double ascent = 0;
    double height = 0;
    int underlineDrop = 1;  // rows between the baseline row and the underline
    bool underline = false;
    bool bundled = false;  // the module's own face, standing in for a missing one

    ResolvedFont() = default;
    ResolvedFont(const ResolvedFont&) = delete;
    ResolvedFont& operator=(const ResolvedFont&) = delete;
    ~ResolvedFont() {
        if (scaled) cairo_scaled_font_destroy(scaled);
        if (face) cairo_font_face_destroy(face);
    }
};

bool isGenericFamily(const FcChar8* name) {
    static const char* const kGeneric[] = {"sans-serif", "serif",     "monospace", "cursive",
                                           "fantasy",    "system-ui", "emoji",     "math"};
    for (const char* g : kGeneric)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(g)) == 0) return true;
    return false;
}

// fontconfig always finds *some* font, but a face the system lacks must resolve to nothing,
// as it does on Windows. The match counts only when its family is the one asked for or one of
// its real aliases: the substitution rules bind those (the name itself, metric-compatible
// replacements like Liberation Mono for Courier New) strongly, while the generic fallback
// lists they append or prepend are bound weakly. Scanning stops at the first generic name.
bool matchIsRequestedFamily(FcPattern* requested, FcPattern* match, std::string* family) {
    FcValue value;
    FcValueBinding binding;
    for (int i = 0;
         FcPatternGetWithBinding(requested, FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i) {
        if (value.type != FcTypeString) continue;
        if (isGenericFamily(value.u.s)) break;
        if (binding == FcValueBindingWeak) continue;
        FcChar8* found = nullptr;
        for (int j = 0; FcPatternGetString(match, FC_FAMILY, j, &found) == FcResultMatch; ++j) {
            if (FcStrCmpIgnoreCase(found, value.u.s) == 0) {
                *family = reinterpret_cast<const char*>(found);
                return true;
            }
        }
    }
    return false;
}

// Takes over the reference to `face` and scales it to `size` pixels; leaves `font.scaled` null
// when cairo cannot use it.
void makeScaledFont(ResolvedFont& font, cairo_font_face_t* face, double size) {
    font.face = face;
    if (!font.face || cairo_font_face_status(font.face) != CAIRO_STATUS_SUCCESS) return;

    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, size, size);  // em size in pixels
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Whole-pixel advances and metrics, like grid-fitted text on Windows.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(font.face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return;
    }

    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled, &extents);
    double height = extents.height > 0 ? extents.height : extents.ascent + extents.descent;
    if (!finite(height) || height <= 0 || !finite(extents.ascent)) {
        cairo_scaled_font_destroy(scaled);
        return;
    }
    font.scaled = scaled;
    font.ascent = extents.ascent;
    font.height = height;

    if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled)) {
        if (ft->units_per_EM > 0 && ft->underline_position < 0) {
            double drop = -static_cast<double>(ft->underline_position) * size / ft->units_per_EM;
            font.underlineDrop = std::max(1, static_cast<int>(std::lround(drop)));
        }
        cairo_ft_scaled_font_unlock_face(scaled);
    }
}

// The system's face for the description, through fontconfig; false when the system has no face
// of that name (or no configuration at all).
bool resolveSystemFont(const CFontDesc& desc, double size, ResolvedFont& font) {
    // A reference to whatever configuration is current, taken per resolution: nothing of ours
    // outlives the call, so several editors (or a host using fontconfig itself) share it safely.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config) return false;

    // Only one style is rendered: underline over italic over bold. Underline keeps the upright
    // regular face and is drawn as a line.
    const std::int32_t style = desc.getStyle();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(desc.getName().c_str()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, size);
    if (!font.underline) {
        if (style & kItalicFace)
            FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
        else if (style & kBoldFace)
            FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    const bool found = match && matchIsRequestedFamily(pattern, match, &font.family);
    if (found) {
        // Text is always smoothed whatever the user's fontconfig says; grey rather than
        // subpixel because the pixels may end up in an image or a window of any layout.
        FcPatternDel(match, FC_ANTIALIAS);
        FcPatternAddBool(match, FC_ANTIALIAS, FcTrue);
        FcPatternDel(match, FC_RGBA);
        FcPatternAddInteger(match, FC_RGBA, FC_RGBA_NONE);
        makeScaledFont(font, cairo_ft_font_face_create_for_pattern(match), size);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

// The module's own face as a cairo face, made on first use and kept for the life of the module:
// a cairo face made from an FT_Face needs that face, its library and its bytes for as long as it
// lives, and cairo's caches may hold it past the last description of ours. Null when FreeType
// cannot read the bytes.
struct BundledFace {
    cairo_font_face_t* face = nullptr;
    const char* family = kBundledFontFamily;  // FreeType's, kept with the face
};

const BundledFace& bundledFace() {
    static const BundledFace bundled = [] {
        BundledFace made;
        const void* data = nullptr;
        std::size_t size = 0;
        if (!os::moduleFont(&data, &size) || size > static_cast<std::size_t>(LONG_MAX)) return made;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return made;
        FT_Face ft = nullptr;
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data),
                               static_cast<FT_Long>(size), 0, &ft) != 0) {
            FT_Done_FreeType(library);
            return made;
        }
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            FT_Done_Face(ft);
            FT_Done_FreeType(library);
            return made;
        }
        made.face = face;
        if (ft->family_name) made.family = ft->family_name;
        return made;
    }();
    return bundled;
}

std::shared_ptr<ResolvedFont> resolveFont(const CFontDesc& desc) {
    auto resolved = std::make_shared<ResolvedFont>();
    ResolvedFont& font = *resolved;
    const double size = desc.getSize();
    if (!(size > 0) || size > kLargestFontPixels || desc.getName().empty()) return resolved;
    font.underline = (desc.getStyle() & kUnderlineFace) != 0;
    if (!resolveSystemFont(desc, size, font) && bundledFontStandsInFor(desc.getName())) {
        // The module's face has one style; bold and italic draw it regular.
        const BundledFace& bundled = bundledFace();
        if (bundled.face) {
            font.family = bundled.family;
            font.bundled = true;
            makeScaledFont(font, cairo_font_face_reference(bundled.face), size);
        }
    }
    if (!font.scaled) {
        font.family.clear();
        font.bundled = false;
    }
    return resolved;
}

// The description's face, resolved once and kept in the description; null when it cannot draw.
const ResolvedFont* fontOf(CFontDesc& desc) {
    if (!desc.platformFont) desc.platformFont = resolveFont(desc);
    const auto* font = static_cast<const ResolvedFont*>(desc.platformFont.get());
    return font && font->scaled ? font : nullptr;
}

// ----------------------------------------------------------------------------------- images

constexpr int kLargestImage = 32767;  // cairo's limit per side

cairo_surface_t* surfaceOf(CBitmap& bitmap) {
    if (bitmap.platformImage) return static_cast<cairo_surface_t*>(bitmap.platformImage.get());
    const double w = bitmap.getWidth(), h = bitmap.getHeight();
    if (!(w >= 1 && h >= 1 && w <= kLargestImage && h <= kLargestImage) || !bitmap.pixels())
        return nullptr;
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4) return nullptr;
    // The kit's pixel layout is cairo's ARGB32, so the bitmap is drawn from in place. cairo
    // only reads it; the pixels live as long as the bitmap that holds this surface.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels()));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    bitmap.platformImage = std::shared_ptr<void>(
        surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
    return surface;
}

bool copyPixels(cairo_surface_t* decoded, int* width, int* height,
                std::vector<std::uint32_t>* pixels) {
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) return false;
    const int w = cairo_image_surface_get_width(decoded);
    const int h = cairo_image_surface_get_height(decoded);
    if (w <= 0 || h <= 0) return false;

    // Opaque PNGs come back as RGB24 (alpha byte undefined) and deep ones may come in other
    // formats; painting onto an ARGB32 image normalises all of them.
    cairo_surface_t* argb = decoded;
    if (cairo_image_surface_get_format(decoded) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, decoded, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    bool ok = cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_surface_flush(argb);
        const unsigned char* data = cairo_image_surface_get_data(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        ok = data != nullptr;
        if (ok) {
            std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(out.data() + static_cast<std::size_t>(y) * w,
                            data + static_cast<std::ptrdiff_t>(y) * stride,
                            static_cast<std::size_t>(w) * 4);
            *width = w;
            *height = h;
            *pixels = std::move(out);
        }
    }
    if (argb != decoded) cairo_surface_destroy(argb);
    return ok;
}

struct PngReader {
    const unsigned char* next;
    std::size_t left;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (length > reader->left) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->next, length);
    reader->next += length;
    reader->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool decodeImage(const void* bytes, std::size_t size, int* width, int* height,
                 std::vector<std::uint32_t>* pixels) {
    if (!bytes || size == 0 || !width || !height || !pixels) return false;
    PngReader reader{static_cast<const unsigned char*>(bytes), size};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPng, &reader);
    bool ok = copyPixels(decoded, width, height, pixels);
    cairo_surface_destroy(decoded);
    return ok;
}

bool decodeImageFile(const std::string& path, int* width, int* height,
                     std::vector<std::uint32_t>* pixels) {
    if (path.empty() || path.find('\0') != std::string::npos || !width || !height || !pixels)
        return false;
    cairo_surface_t* decoded = cairo_image_surface_create_from_png(path.c_str());
    bool ok = copyPixels(decoded, width, height, pixels);
    cairo_surface_destroy(decoded);
    return ok;
}

std::string cairoFontFamily(CFontDesc& font) {
    const ResolvedFont* f = fontOf(font);
    return f ? f->family : std::string();
}

bool cairoFontIsBundled(CFontDesc& font) {
    const ResolvedFont* f = fontOf(font);
    return f && f->bundled;
}

// ------------------------------------------------------------------------------ the context

CairoDrawContext::CairoDrawContext(cairo_t* context) : cr(context) {
    // The base level holds the caller's state; each clip change goes back to it and starts
    // one level above, so the kit's clip replaces the previous one but never widens the
    // caller's.
    if (cr) {
        cairo_save(cr);
        cairo_save(cr);
    }
}

CairoDrawContext::~CairoDrawContext() {
    if (cr) {
        cairo_restore(cr);
        cairo_restore(cr);
    }
}

void CairoDrawContext::useColor(CColor c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CairoDrawContext::useShapeAntialias() {
    cairo_set_antialias(cr, antiAliased() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CairoDrawContext::strokeLine(int x1, int y1, int x2, int y2) {
    if (!cr) return;
    cairo_new_path(cr);
    useColor(getFrameColor());
    useShapeAntialias();
    if (x1 == x2 && y1 == y2) {
        // The end pixel is part of a line, so a line of no length is that one pixel.
        cairo_rectangle(cr, x1, y1, 1, 1);
        cairo_fill(cr);
        return;
    }
    // Through pixel centres with square caps: exactly the pixels from one end to the other,
    // both ends included.
    const double ax = x1 + 0.5, ay = y1 + 0.5, bx = x2 + 0.5, by = y2 + 0.5;
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr, ax, ay);
    cairo_line_to(cr, bx, by);
    cairo_stroke(cr);
}

void CairoDrawContext::fillRectangle(double left, double top, double width, double height) {
    PinnedBox box;
    if (!cr || !pinnedBox(left, top, width, height, &box)) return;
    if (!(box.width > 0) || !(box.height > 0)) return;
    cairo_new_path(cr);
    useColor(getFillColor());
    useShapeAntialias();
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
}

void CairoDrawContext::strokeRectangle(double left, double top, double width, double height) {
    PinnedBox box;
    if (!cr || width < 0 || height < 0 || !pinnedBox(left, top, width, height, &box)) return;
    cairo_new_path(cr);
    useColor(getFrameColor());
    useShapeAntialias();
    if (box.width < 1 || box.height < 1) {
        // The four sides touch or overlap: the outline is the whole box. Stroking a
        // degenerate path would leave it to cairo's rules for zero-length segments.
        cairo_rectangle(cr, box.x, box.y, box.width + 1, box.height + 1);
        cairo_fill(cr);
        return;
    }
    cairo_set_line_width(cr, 1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width, box.height);
    cairo_stroke(cr);
}

double CairoDrawContext::textWidth(CFontDesc& desc, const char* utf8) {
    if (!cr) return 0;
    const ResolvedFont* f = fontOf(desc);
    if (!f || !utf8 || !*utf8) return 0;
    const std::string text = validUtf8(utf8);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(f->scaled, text.c_str(), &extents);
    return finite(extents.x_advance) ? extents.x_advance : 0;
}

double CairoDrawContext::lineHeight(CFontDesc& desc) {
    if (!cr) return 0;
    const ResolvedFont* f = fontOf(desc);
    return f ? f->height : 0;
}

void CairoDrawContext::drawText(CFontDesc& desc, const char* utf8, double x, double top,
                                const CRect& within) {
    const ResolvedFont* f = fontOf(desc);
    if (!cr || !f || !utf8 || !*utf8 || !finite(x) || !finite(top)) return;
    const CRect box{pinnedToReach(within.left), pinnedToReach(within.top),
                    pinnedToReach(within.right), pinnedToReach(within.bottom)};
    if (box.empty()) return;
    const std::string text = validUtf8(utf8);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(f->scaled, text.c_str(), &extents);
    const double width = finite(extents.x_advance) ? extents.x_advance : 0;
    // Ink may overhang the layout box by a little (italics, bearings); an em either side is
    // ample. Text entirely outside the box is skipped before its coordinates reach cairo.
    const double margin = desc.getSize();
    if (x - margin >= box.right || x + width + margin <= box.left ||
        top - margin >= box.bottom || top + f->height + margin <= box.top)
        return;

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    useColor(getFontColor());
    cairo_set_scaled_font(cr, f->scaled);
    const double baseline = top + f->ascent;
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(f->scaled, x, baseline, text.data(),
                                         static_cast<int>(text.size()), &glyphs, &count, nullptr,
                                         nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        cairo_show_glyphs(cr, glyphs, count);
        cairo_glyph_free(glyphs);
    }
    if (f->underline && width > 0) {
        // Glyphs land on whole pixels (cairo rounds their origins), the underline likewise.
        const double row = std::floor(baseline + 0.5) + f->underlineDrop;
        cairo_rectangle(cr, x, row, width, 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void CairoDrawContext::drawImage(CBitmap& bitmap, int destX, int destY, int width, int height,
                                 int sourceX, int sourceY) {
    if (!cr || width <= 0 || height <= 0) return;
    cairo_surface_t* surface = surfaceOf(bitmap);
    if (!surface) return;
    const long long imageW = cairo_image_surface_get_width(surface);
    const long long imageH = cairo_image_surface_get_height(surface);
    // The part of the requested block that lies inside the image, in image pixels.
    const long long x0 = std::max<long long>(sourceX, 0);
    const long long y0 = std::max<long long>(sourceY, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(sourceX) + width, imageW);
    const long long y1 = std::min<long long>(static_cast<long long>(sourceY) + height, imageH);
    if (x1 <= x0 || y1 <= y0) return;
    const double left = static_cast<double>(destX) + static_cast<double>(x0 - sourceX);
    const double top = static_cast<double>(destY) + static_cast<double>(y0 - sourceY);
    if (std::abs(left) > kReach || std::abs(top) > kReach) return;

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_surface(cr, surface, left - static_cast<double>(x0),
                             top - static_cast<double>(y0));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, left, top, static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
    cairo_fill(cr);
    // Restoring drops the pattern, so the context keeps no hold on the bitmap's pixels.
    cairo_restore(cr);
}

void CairoDrawContext::clipChanged() {
    if (!cr) return;
    cairo_restore(cr);
    cairo_save(cr);
    const CRect& c = getClip();
    const double l = pinnedToReach(c.left), t = pinnedToReach(c.top);
    const double r = pinnedToReach(c.right), b = pinnedToReach(c.bottom);
    cairo_new_path(cr);
    // The clip is a pixel region, as on Windows: fractional edges are not blended.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, l, t, std::max(0.0, r - l), std::max(0.0, b - t));
    cairo_clip(cr);
}

}  // namespace gui
