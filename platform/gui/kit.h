// Our small GUI kit: one frame per open editor, holding views, painted through a draw context.
// Everything here is platform-neutral; a backend (Win32 + GDI+, X11 + cairo, or an offscreen
// cairo image) supplies the window and the pixels. Which backend is linked decides which one
// createFrameBackend() makes.
//
// Coordinates are doubles in pixels, origin top-left, y downwards. Colours are bytes.
//
// The kit knows no plug-in interface: the editor base a VST 2.4 effect builds on, and the
// translation of key codes, are in platform/gui_vst2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gui {

struct CPoint {
    double x = 0, y = 0;
};

struct CRect {
    double left = 0, top = 0, right = 0, bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool empty() const { return !(right > left) || !(bottom > top); }
    // Corners ordered so that left <= right and top <= bottom.
    CRect normalised() const;
    CRect united(const CRect& other) const;  // an empty rectangle contributes nothing
    CRect intersected(const CRect& other) const;
};

// How far from the origin a backend ever has to draw. No surface comes near it, but the
// libraries behind the backends misbehave far beyond it (cairo's fixed point overflows, GDI+
// fails or overflows its integers), so geometry is pinned or clipped to it first.
constexpr double kReach = 1048576.0;
// NaN gives 0; anything else is clamped to plus or minus kReach.
double pinnedToReach(double v);
// Cuts a segment to the square of side 2 kReach about the origin (Liang-Barsky); false when
// none of it lies inside. The part that can show stays where it was.
bool clipToReach(double& x1, double& y1, double& x2, double& y2);
// A box given by its left and top edges and its size, as both backends hand it on: every edge
// pinned to kReach, the far ones taken at left + width and top + height so that a box reaching
// past both sides of the surface still covers all of it, then in single precision, which is
// what GDI+ takes. False (and nothing written) when an argument is NaN or infinite.
struct PinnedBox {
    double x = 0, y = 0, width = 0, height = 0;
};
bool pinnedBox(double left, double top, double width, double height, PinnedBox* out);

struct CColor {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const CColor& o) const { return !(*this == o); }
};
constexpr CColor kBlackCColor{0, 0, 0, 255};
constexpr CColor kWhiteCColor{255, 255, 255, 255};

// Button state handed to the mouse handlers.
enum CButtonState : std::int32_t {
    kLButton = 2,
    kMButton = 4,
    kRButton = 8,
    kShift = 16,
    kControl = 32,
    kAlt = 64,
    kButton4 = 256,
    kButton5 = 512,
    kDoubleClick = 1024,
};

enum CMouseEventResult : std::int32_t { kMouseEventNotHandled = 0, kMouseEventHandled = 1 };

// A key as the views get it: the character (0 for a key without one), a virtual-key code and
// modifier bits.
struct CKeyCode {
    std::int32_t character = 0;
    std::uint8_t virt = 0;
    std::uint8_t modifier = 0;
};

constexpr int kAntiAliasing = 3;  // any other draw mode draws aliased
enum CDrawStyle : int { kDrawStroked = 0, kDrawFilled = 1, kDrawFilledAndStroked = 2 };
enum CHoriTxtAlign : int { kLeftText = 0, kCenterText = 1, kRightText = 2 };
enum CTxtFace : int { kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

// Intrusive reference count: made with one reference, deleted when the last is forgotten.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    void remember() { ++refs; }
    void forget() {
        if (--refs == 0) delete this;
    }
    int referenceCount() const { return refs; }

protected:
    virtual ~CReferenceCounter() = default;

private:
    int refs = 1;
};

// A font by face name, size (em height in pixels) and style bits. The backend resolves it to a
// real face on first use and keeps that in `platformFont`; a name the system does not have
// resolves to nothing, and text in it is neither drawn nor measured. The one exception is
// "Courier New" (see below).
class CFontDesc : public CReferenceCounter {
public:
    explicit CFontDesc(const std::string& name, double size = 0, std::int32_t style = 0)
        : fontName(name), fontSize(size), fontStyle(style) {}

    const std::string& getName() const { return fontName; }
    double getSize() const { return fontSize; }
    std::int32_t getStyle() const { return fontStyle; }

    std::shared_ptr<void> platformFont;  // backend's resolved face; null until first use

private:
    std::string fontName;
    double fontSize;
    std::int32_t fontStyle;
};

// The module carries one face of its own, Liberation Mono 2.x (metric-compatible with Courier
// New; SIL Open Font License 1.1), registered for the module alone. It stands in for "Courier
// New" (letter case aside) where the system has no face of that name, in every style: bold and
// italic draw it upright and regular, underline still adds its line. No other name falls back.
constexpr const char* kBundledFontFamily = "Liberation Mono";
bool bundledFontStandsInFor(const std::string& name);

// Face names compare without regard to ASCII letter case; other bytes must match exactly.
bool sameFaceName(const std::string& a, const char* b);

// Pixels as premultiplied ARGB, one 32-bit word per pixel (alpha in the top byte), rows of
// width words. Both cairo (CAIRO_FORMAT_ARGB32) and GDI+ (PixelFormat32bppPARGB) draw from it.
class CBitmap : public CReferenceCounter {
public:
    // Decodes the module's "DATA" resource with this id (PNG). Missing or undecodable data
    // gives a bitmap of width and height 0.
    explicit CBitmap(std::int32_t resourceId);
    // Copies the given pixels.
    CBitmap(int width, int height, const std::uint32_t* premultipliedArgb);
    // Decodes an image file; null when it cannot be loaded.
    static CBitmap* fromFile(const std::string& path);

    double getWidth() const { return w; }
    double getHeight() const { return h; }
    const std::uint32_t* pixels() const { return data.data(); }

    std::shared_ptr<void> platformImage;  // backend's cached native image, made on first draw

private:
    CBitmap() = default;
    int w = 0, h = 0;
    std::vector<std::uint32_t> data;
};

// Decoding, supplied by the backend library: PNG bytes and image files to premultiplied ARGB.
bool decodeImage(const void* bytes, std::size_t size, int* width, int* height,
                 std::vector<std::uint32_t>* pixels);
bool decodeImageFile(const std::string& path, int* width, int* height,
                     std::vector<std::uint32_t>* pixels);

// One paint's drawing state and operations. The state (colours, mode, pen, font) starts fresh
// for every paint; backends supply the primitives, already in device pixels.
class CDrawContext {
public:
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;  // holds a font reference
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setDrawMode(int mode) { antiAlias = mode == kAntiAliasing; }
    bool antiAliased() const { return antiAlias; }
    void setFillColor(CColor c) { fill = c; }
    void setFrameColor(CColor c) { frame = c; }
    void setFontColor(CColor c) { fontColor = c; }
    CColor getFillColor() const { return fill; }
    CColor getFrameColor() const { return frame; }
    CColor getFontColor() const { return fontColor; }

    void moveTo(CPoint p) { pen = p; }
    // A 1-pixel line between the pen and p, both truncated to whole pixels; the pen moves to p.
    // Backends get the part within reach, so their end points are whole and inside it.
    void lineTo(CPoint p);
    CPoint getPenPosition() const { return pen; }
    // Style 0 outline (one pixel smaller than the rectangle), 1 filled, 2 both; others nothing.
    void drawRect(const CRect& r, int style);

    // Size below 1 keeps the description's size, style -1 keeps its style; a description that
    // already has what is asked for becomes the current font itself, else a sized copy does.
    void setFont(CFontDesc* font, double size = 0, std::int32_t style = -1);
    CFontDesc* getFont() const { return font; }
    // Width of a UTF-8 text in the current font; 0 when the font cannot draw.
    double getStringWidth(const char* utf8);
    // One line of UTF-8 text inside rect (clipped to it), aligned left, centre or right.
    void drawString(const char* utf8, const CRect& rect, int align);
    // An unscaled block of the bitmap, (dest width × dest height) pixels from `offset`, with
    // its top-left corner at dest's; blended by the bitmap's own alpha.
    void drawBitmap(CBitmap& bitmap, const CRect& dest, CPoint offset);

    // Limits all drawing; the frame sets it to the dirty region for each paint.
    void setClip(const CRect& r);
    const CRect& getClip() const { return clip; }

protected:
    CDrawContext();

    // Primitives. Colours and the anti-alias flag are read from the members above.
    virtual void strokeLine(int x1, int y1, int x2, int y2) = 0;
    virtual void fillRectangle(double left, double top, double width, double height) = 0;
    virtual void strokeRectangle(double left, double top, double width, double height) = 0;
    virtual double textWidth(CFontDesc& font, const char* utf8) = 0;
    // Height of one line of the font in pixels; 0 when the font cannot draw.
    virtual double lineHeight(CFontDesc& font) = 0;
    // Draws with the text's layout box top-left at (x, top), limited to `within`.
    virtual void drawText(CFontDesc& font, const char* utf8, double x, double top,
                          const CRect& within) = 0;
    virtual void drawImage(CBitmap& bitmap, int destX, int destY, int width, int height,
                           int sourceX, int sourceY) = 0;
    virtual void clipChanged() = 0;

private:
    bool antiAlias = false;
    CColor fill = kBlackCColor;
    CColor frame = kBlackCColor;
    CColor fontColor = kWhiteCColor;
    CPoint pen;
    CFontDesc* font = nullptr;  // one reference held
    CRect clip{-1e9, -1e9, 1e9, 1e9};
};

class CFrame;

class CView {
public:
    explicit CView(const CRect& size) : viewSize(size) {}
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext*) {}
    virtual CMouseEventResult onMouseDown(CPoint& where, std::int32_t buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, std::int32_t buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, std::int32_t buttons);
    virtual std::int32_t onKeyDown(CKeyCode& key);
    virtual std::int32_t onKeyUp(CKeyCode& key);

    // Reaches the frame only while the view is attached and visible.
    void invalidRect(const CRect& r);
    void invalid() { invalidRect(viewSize); }
    const CRect& getViewSize() const { return viewSize; }
    CFrame* getFrame() const { return frame; }
    bool isAttached() const { return frame != nullptr; }
    void setVisible(bool v) { visible = v; }
    bool isVisible() const { return visible; }

private:
    friend class CFrame;
    CRect viewSize;
    CFrame* frame = nullptr;
    bool visible = true;
};

// What a backend does for its frame: make and own the window, turn invalidation into paints
// and system events into the frame's mouse calls.
class CFrameBackend {
public:
    virtual ~CFrameBackend() = default;
    virtual bool valid() const = 0;  // the window exists
    virtual void invalidate(const CRect& r) = 0;
    // Editor idle: the X11 backend reads its events and paints what is dirty here; GDI+
    // paints from the host's message loop instead.
    virtual void idle() = 0;
};

// Made by the linked backend. Parent is the host's window (HWND, X11 Window as an integer);
// the offscreen backend ignores it.
std::unique_ptr<CFrameBackend> createFrameBackend(CFrame& frame, void* parent);

// The editor a frame belongs to. The kit only keeps its address for whoever asks the frame.
class CFrameEditor {
protected:
    ~CFrameEditor() = default;
};

class CFrame : public CReferenceCounter {
public:
    CFrame(const CRect& size, void* parent, CFrameEditor* editor);

    bool isOpen() const { return backend && backend->valid(); }
    // The frame owns added views and deletes them with itself.
    bool addView(CView* view);
    void invalidRect(const CRect& r);
    void idle();
    const CRect& getViewSize() const { return frameSize; }
    CFrameEditor* getEditor() const { return editor; }
    CFrameBackend* getBackend() const { return backend.get(); }
    CColor getBackgroundColor() const { return background; }

    // Called by the backend: fill the dirty region with the background, then draw every view
    // that meets it, drawing limited to it.
    void paint(CDrawContext& context, const CRect& dirty);
    // Called by the backend with window coordinates. A handled button-down captures the
    // mouse: the button-up and every move until then go to that view, wherever the pointer is.
    CMouseEventResult mouseDown(CPoint where, std::int32_t buttons);
    CMouseEventResult mouseUp(CPoint where, std::int32_t buttons);
    CMouseEventResult mouseMoved(CPoint where, std::int32_t buttons);
    bool capturing() const { return captured != nullptr; }

protected:
    ~CFrame() override;

private:
    CView* viewAt(CPoint where) const;

    CRect frameSize;
    CFrameEditor* editor;
    CColor background = kBlackCColor;
    std::vector<CView*> views;
    CView* captured = nullptr;
    std::unique_ptr<CFrameBackend> backend;
};

}  // namespace gui
