// The kit's drawing as every backend must give it: the shared drawing, text and picture cases
// in this folder run on whatever surfaces the program that compiles them names (backends()).
// tests/gui gives the offscreen cairo canvas, tests/gui_win32 the two GDI+ surfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/kit.h"

namespace kittest {

// A backend's draw context over 64 by 48 pixels that the test can read, opaque black to
// begin with.
class Surface {
public:
    static constexpr int kWidth = 64, kHeight = 48;
    virtual ~Surface() = default;

    virtual gui::CDrawContext& context() = 0;
    // 0xRRGGBB of a pixel, with what was drawn flushed first; 0 outside the surface.
    virtual std::uint32_t rgb(int x, int y) = 0;

    // Every pixel, as rgb() gives them, row by row.
    virtual std::vector<std::uint32_t> snapshot();
    // The smallest rectangle holding every pixel that is not black, within the given part of
    // the surface (all of it by default): left, top, right, bottom (exclusive); all -1 when
    // there is none.
    struct Box {
        int left = -1, top = -1, right = -1, bottom = -1;
        bool empty() const { return left < 0; }
        double centreX() const { return (left + right) * 0.5; }
    };
    Box ink(int left = 0, int top = 0, int right = kWidth, int bottom = kHeight);
    // How many pixels are not black.
    int inkCount();
};

struct Backend {
    const char* name;  // letters, digits and underscores: a test name's last part
    std::unique_ptr<Surface> (*make)();
    // A context of the backend with nothing to draw on.
    std::unique_ptr<gui::CDrawContext> (*withoutSurface)();
    // Whether the font resolves to the module's own face, which has one style only.
    bool (*isBundledFace)(gui::CFontDesc& font);
};
inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Defined by each program that compiles the shared cases.
const std::vector<Backend>& backends();

// Each case runs once on every backend; `surface` is a fresh one, and another() makes more.
class SurfaceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        surface = another();
        ASSERT_NE(surface, nullptr) << "no " << GetParam().name << " surface";
    }
    std::unique_ptr<Surface> another() const { return GetParam().make(); }
    gui::CDrawContext& draw() { return surface->context(); }

    std::unique_ptr<Surface> surface;
};

constexpr std::uint32_t rgbOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
inline int redOf(std::uint32_t rgb) { return static_cast<int>(rgb >> 16 & 255); }
inline int greenOf(std::uint32_t rgb) { return static_cast<int>(rgb >> 8 & 255); }
inline int blueOf(std::uint32_t rgb) { return static_cast<int>(rgb & 255); }
// How many pixels differ from what expected(x, y) gives, and the first of them; empty when none
// does.
std::string wrongPixels(Surface& s, const std::function<std::uint32_t(int x, int y)>& expected);

// Each channel within `slack` of the one given.
bool closeTo(std::uint32_t rgb, int r, int g, int b, int slack = 3);

// Selects a fresh description of the named face, as the editor does: a description of size 0
// and style 0, selected with the size and style asked for.
void selectFont(gui::CDrawContext& context, const char* name, double size, int style = 0);

// Instantiates a suite of shared cases on every backend of the program.
#define KIT_CASES_ON_EVERY_BACKEND(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::ValuesIn(::kittest::backends()),         \
                             [](const ::testing::TestParamInfo<::kittest::Backend>& b) {          \
                                 return std::string(b.param.name);                                \
                             })

}  // namespace kittest
