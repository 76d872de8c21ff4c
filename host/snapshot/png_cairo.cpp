// PNG output on Linux: the pixels wrapped in a cairo image surface, written by cairo.
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "window.h"

namespace velmora_snapshot {

// Writes a temporary file next to the target and renames it over the target, so a failed write
// leaves an existing picture untouched.
void writePng(const std::string& path, const Image& image) {
    // A pixel count that does not match the size is refused too, as cairo would read past the
    // buffer.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw Failure("cannot write '" + path + "': the picture is empty");
    // The pixels are packed without row padding: 640 pixels must give a stride of 2560 bytes.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, image.width);
    if (stride != image.width * 4)
        throw Failure("cannot write '" + path + "': unexpected row layout");
    // cairo only reads from the buffer here, whatever its signature says.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data()));
    // The surface borrows the pixels, so image must outlive it. A failed creation shows up as the
    // status of the write below.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_RGB24, image.width, image.height, stride);

    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const cairo_status_t status = cairo_surface_write_to_png(surface, temporary.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::remove(temporary.c_str());
        throw Failure("cannot write '" + path + "': " + cairo_status_to_string(status));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before remove(), which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        throw Failure("cannot write '" + path + "': " + why);
    }
}

}  // namespace velmora_snapshot
