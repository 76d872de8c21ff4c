// velmora-pngprobe: prints the colour of pixels of a PNG file, for scripts that check a
// snapshot. `velmora-pngprobe FILE x,y [x,y ...]` prints "r g b" per point, one line each;
// `velmora-pngprobe FILE --size` prints "width height"; `velmora-pngprobe FILE --lit
// x0,y0,x1,y1` prints how many pixels of the box [x0, x1) x [y0, y1) have a channel above 96
// (text on a dark ground, for instance).
#include <cairo.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

// For a file that cannot be used and for a well-formed point outside the image. A bad --lit box
// counts as a usage error instead.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Exactly `count` integers separated by commas.
bool parseInts(const std::string& text, int* out, int count) {
    // from_chars skips no blanks and takes no plus sign, but accepts a minus, so negative numbers
    // get through here and the caller must check the range.
    const char* at = text.data();
    const char* last = at + text.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (at == last || *at != ',') return false;
            ++at;
        }
        const auto parsed = std::from_chars(at, last, out[i]);
        // Also catches a number too large for int, which sets ec.
        if (parsed.ec != std::errc() || parsed.ptr == at) return false;
        at = parsed.ptr;
    }
    // Leftover text fails: "1,2,3" is no point when count is 2.
    return at == last;
}

// One pixel as straight (not premultiplied) 8-bit red, green and blue.
void rgbAt(cairo_surface_t* s, int x, int y, unsigned& r, unsigned& g, unsigned& b) {
    // The stride is in bytes and may exceed the width times four, so the row is found in bytes
    // before the cast to pixels.
    const unsigned char* row =
        cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) *
                                              cairo_image_surface_get_stride(s);
    // cairo stores a pixel as one 32-bit word in native byte order, so the shifts below hold on
    // any machine.
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    r = (p >> 16) & 0xFF;
    g = (p >> 8) & 0xFF;
    b = p & 0xFF;
    // In RGB24 the top byte is unused and must not be read as alpha.
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return;
    const unsigned a = p >> 24;
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (a == 0) {
        r = g = b = 0;
    } else if (a < 255) {
        // Undoes the premultiplication, with a / 2 added to round to nearest: a stored 64 at alpha
        // 128 gives (16320 + 64) / 128 = 128.
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: velmora-pngprobe FILE x,y [x,y ...] | FILE --size | FILE --lit "
                     "x0,y0,x1,y1\n");
        return kExitUsage;
    }
    cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
    // cairo reports a failed load through the status of the surface it returns, not through a null
    // pointer, so this surface is destroyed like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "velmora-pngprobe: error: cannot read '%s': %s\n", argv[1],
                     cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return kExitFailed;
    }
    // cairo asks for a flush before the pixel data is read directly.
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s);
    const int height = cairo_image_surface_get_height(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    int status = 0;
    // rgbAt reads four bytes per pixel in one of these two layouts; with any other format the loop
    // below never starts.
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        std::fprintf(stderr, "velmora-pngprobe: error: '%s' has an unexpected pixel format\n",
                     argv[1]);
        status = kExitFailed;
    }
    // The first error ends the loop through status; results printed before it stay on stdout.
    for (int i = 2; i < argc && status == 0; ++i) {
        const std::string arg = argv[i];
        int point[2] = {0, 0}, box[4] = {0, 0, 0, 0};
        if (arg == "--size") {
            std::printf("%d %d\n", width, height);
        } else if (arg == "--lit") {
            // The right and bottom edges are exclusive, so they may equal the width and height. A
            // box with equal edges is accepted and counts 0.
            if (i + 1 >= argc || !parseInts(argv[i + 1], box, 4) || box[0] < 0 || box[1] < 0 ||
                box[2] > width || box[3] > height || box[0] > box[2] || box[1] > box[3]) {
                std::fprintf(stderr,
                             "velmora-pngprobe: error: --lit needs a box x0,y0,x1,y1 inside the "
                             "%dx%d image\n",
                             width, height);
                status = kExitUsage;
                continue;
            }
            // Steps over the box, which would otherwise be parsed as a point next.
            ++i;
            long lit = 0;
            for (int y = box[1]; y < box[3]; ++y)
                for (int x = box[0]; x < box[2]; ++x) {
                    unsigned r = 0, g = 0, b = 0;
                    rgbAt(s, x, y, r, g, b);
                    // Adds one per pixel, however many channels pass 96.
                    lit += r > 96 || g > 96 || b > 96;
                }
            std::printf("%ld\n", lit);
        } else if (!parseInts(arg, point, 2)) {
            std::fprintf(stderr, "velmora-pngprobe: error: '%s' is not a point x,y\n", argv[i]);
            status = kExitUsage;
        } else if (point[0] < 0 || point[1] < 0 || point[0] >= width || point[1] >= height) {
            std::fprintf(stderr, "velmora-pngprobe: error: %d,%d is outside the %dx%d image\n",
                         point[0], point[1], width, height);
            status = kExitFailed;
        } else {
            unsigned r = 0, g = 0, b = 0;
            rgbAt(s, point[0], point[1], r, g, b);
            std::printf("%u %u %u\n", r, g, b);
        }
    }
    cairo_surface_destroy(s);
    return status;
}
