// velmora-pngprobe: prints the colour of pixels of a PNG file, for scripts that check a
// snapshot. `velmora-pngprobe FILE x,y [x,y ...]` prints "r g b" per point, one line each;
// `velmora-pngprobe FILE --size` prints "width height".
#include <cairo.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool parsePoint(const std::string& text, int& x, int& y) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const char* first = text.data();
    const char* mid = first + comma;
    const char* last = first + text.size();
    const auto a = std::from_chars(first, mid, x);
    const auto b = std::from_chars(mid + 1, last, y);
    return a.ec == std::errc() && a.ptr == mid && b.ec == std::errc() && b.ptr == last;
}

// One pixel as straight (not premultiplied) 8-bit red, green and blue.
void rgbAt(cairo_surface_t* s, int x, int y, unsigned& r, unsigned& g, unsigned& b) {
    const unsigned char* row =
        cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) *
                                              cairo_image_surface_get_stride(s);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    r = (p >> 16) & 0xFF;
    g = (p >> 8) & 0xFF;
    b = p & 0xFF;
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return;
    const unsigned a = p >> 24;
    if (a == 0) {
        r = g = b = 0;
    } else if (a < 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora-pngprobe FILE x,y [x,y ...] | FILE --size\n");
        return kExitUsage;
    }
    cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "velmora-pngprobe: error: cannot read '%s': %s\n", argv[1],
                     cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return kExitFailed;
    }
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s);
    const int height = cairo_image_surface_get_height(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    int status = 0;
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        std::fprintf(stderr, "velmora-pngprobe: error: '%s' has an unexpected pixel format\n",
                     argv[1]);
        status = kExitFailed;
    }
    for (int i = 2; i < argc && status == 0; ++i) {
        const std::string arg = argv[i];
        int x = 0, y = 0;
        if (arg == "--size") {
            std::printf("%d %d\n", width, height);
        } else if (!parsePoint(arg, x, y)) {
            std::fprintf(stderr, "velmora-pngprobe: error: '%s' is not a point x,y\n", argv[i]);
            status = kExitUsage;
        } else if (x < 0 || y < 0 || x >= width || y >= height) {
            std::fprintf(stderr, "velmora-pngprobe: error: %d,%d is outside the %dx%d image\n", x,
                         y, width, height);
            status = kExitFailed;
        } else {
            unsigned r = 0, g = 0, b = 0;
            rgbAt(s, x, y, r, g, b);
            std::printf("%u %u %u\n", r, g, b);
        }
    }
    cairo_surface_destroy(s);
    return status;
}
