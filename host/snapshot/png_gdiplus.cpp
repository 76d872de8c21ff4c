// PNG output on Windows: the pixels wrapped in a GDI+ bitmap, saved with GDI+'s PNG encoder.
#include <windows.h>
// gdiplus.h uses the min and max macros of windows.h: NOMINMAX must stay undefined here.
#include <gdiplus.h>

#include <string>
#include <vector>

#include "window.h"

namespace velmora_snapshot {

namespace {

namespace flat = Gdiplus::DllExports;

// GDI+ started for the length of one write (the plug-in's own start, if any, is separate).
class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (ok_) Gdiplus::GdiplusShutdown(token_);
    }
    bool ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

bool pngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (flat::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<unsigned char> storage(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (flat::GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
            clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

std::string statusText(Gdiplus::Status s) { return "GDI+ status " + std::to_string(s); }

}  // namespace

void writePng(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw Failure("cannot write '" + path + "': the picture is empty");
    GdiplusSession gdiplus;
    if (!gdiplus.ok()) throw Failure("cannot write '" + path + "': GDI+ does not start");
    CLSID png{};
    if (!pngEncoder(png)) throw Failure("cannot write '" + path + "': GDI+ has no PNG encoder");

    Gdiplus::GpBitmap* bitmap = nullptr;
    // GDI+ only reads from the buffer here, whatever its signature says.
    auto* scan0 = reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(image.pixels.data()));
    Gdiplus::Status s = flat::GdipCreateBitmapFromScan0(image.width, image.height, image.width * 4,
                                                        PixelFormat32bppRGB, scan0, &bitmap);
    if (s != Gdiplus::Ok || !bitmap)
        throw Failure("cannot write '" + path + "': " + statusText(s));

    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
    const std::wstring wideTemporary = wideText(temporary);
    s = flat::GdipSaveImageToFile(bitmap, wideTemporary.c_str(), &png, nullptr);
    flat::GdipDisposeImage(bitmap);
    if (s != Gdiplus::Ok) {
        DeleteFileW(wideTemporary.c_str());
        throw Failure("cannot write '" + path + "': " + statusText(s));
    }
    if (!MoveFileExW(wideTemporary.c_str(), wideText(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(wideTemporary.c_str());
        throw Failure("cannot write '" + path + "': error " + std::to_string(error));
    }
}

}  // namespace velmora_snapshot
