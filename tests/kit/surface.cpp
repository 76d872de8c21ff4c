/*
 * Reads a test surface back as plain colour values and judges what was drawn on it. The ink and
 * mismatch checks each take one snapshot before looping, so they judge a single state of the
 * surface, and find pixel x, y at y * kWidth + x. Any override of snapshot() must keep that row
 * order.
 */
#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kittest {

std::vector<std::uint32_t> Surface::snapshot() {
    std::vector<std::uint32_t> all;
    all.reserve(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) all.push_back(rgb(x, y));
    return all;
}

Surface::Box Surface::ink(int left, int top, int right, int bottom) {
    const std::vector<std::uint32_t> all = snapshot();
    Box box;
    // Clamping keeps the index inside the snapshot; a part wholly off the surface loops zero times
    // and returns the empty box.
    for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
        for (int x = std::max(left, 0); x < std::min(right, kWidth); ++x) {
            if (all[static_cast<std::size_t>(y) * kWidth + x] == 0) continue;
            // The first lit pixel must replace the -1 edges, which std::min would otherwise keep;
            // a lone pixel at 5, 7 gives 5, 7, 6, 8.
            if (box.empty()) {
                box = {x, y, x + 1, y + 1};
                continue;
            }
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

int Surface::inkCount() {
    const std::vector<std::uint32_t> all = snapshot();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](std::uint32_t p) { return p != 0; }));
}

std::string wrongPixels(Surface& s, const std::function<std::uint32_t(int x, int y)>& expected) {
    const std::vector<std::uint32_t> all = s.snapshot();
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < Surface::kHeight; ++y)
        for (int x = 0; x < Surface::kWidth; ++x) {
            const std::uint32_t want = expected(x, y), got = all[static_cast<std::size_t>(y) * Surface::kWidth + x];
            if (got == want) continue;
            // The stream keeps its number base, so coordinates need std::dec and colours std::hex
            // again.
            if (wrong++ == 0) first << std::hex << ", the first at " << std::dec << x << "," << y << ": " << std::hex << got << " for " << want;
        }
    if (wrong == 0) return "";
    std::ostringstream out;
    out << wrong << " pixels wrong" << first.str();
    return out.str();
}

bool closeTo(std::uint32_t rgb, int r, int g, int b, int slack) {
    // The channels are signed ints, so a difference below zero does not wrap.
    return std::abs(redOf(rgb) - r) <= slack && std::abs(greenOf(rgb) - g) <= slack &&
           std::abs(blueOf(rgb) - b) <= slack;
}

void selectFont(gui::CDrawContext& context, const char* name, double size, int style) {
    auto* registered = new gui::CFontDesc(name, 0, 0);
    context.setFont(registered, size, style);
    // Gives up this function's own reference, so it comes after setFont.
    registered->forget();
}

}  // namespace kittest
