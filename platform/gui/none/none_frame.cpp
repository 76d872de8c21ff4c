// The backend for binaries that must never draw: an audio part loaded where there may be no
// display, nor the libraries a display needs. It links nothing beyond the kit, and answers
// every request with "not available": a frame gets no window (so an editor's open fails and
// it cleans up), no paint ever happens (so no draw context and no font is resolved), and no
// image decodes (so every bitmap has width and height 0).
#include "platform/gui/kit.h"

namespace gui {

std::unique_ptr<CFrameBackend> createFrameBackend(CFrame&, void*) { return nullptr; }

bool decodeImage(const void*, std::size_t, int*, int*, std::vector<std::uint32_t>*) {
    return false;
}

bool decodeImageFile(const std::string&, int*, int*, std::vector<std::uint32_t>*) {
    return false;
}

}  // namespace gui
