/*
 * Turns drawing requests from views into bounded geometry for a backend, and routes a backend's
 * paints and mouse events to the views. CFrame::paint sets the clip, fills the background and
 * hands one shared CDrawContext to the visible views it must redraw; their calls are truncated,
 * clipped or aligned here before reaching the backend's virtual primitives. Invalidation travels
 * the other way, from view through frame to backend. Mouse calls go to the captured view if there
 * is one, else to the topmost view under the pointer.
 */
#include "kit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/os/resources.h"

namespace gui {

CRect CRect::normalised() const {
    CRect r = *this;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

CRect CRect::united(const CRect& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

CRect CRect::intersected(const CRect& o) const {
    CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
    // Disjoint inputs leave the edges crossed, so both dimensions collapse to a point: 0 to 10
    // against 20 to 30 gives left 20 and right 10, returned as 20 to 20. Callers never see a
    // negative size.
    if (r.empty()) return {r.left, r.top, r.left, r.top};
    return r;
}

bool sameFaceName(const std::string& a, const char* b) {
    if (!b) return false;
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 128 && y < 128 ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

bool bundledFontStandsInFor(const std::string& name) { return sameFaceName(name, "Courier New"); }

double pinnedToReach(double v) {
    // Only NaN differs from itself. It needs its own test because std::clamp would hand it back
    // unchanged.
    if (!(v == v)) return 0;
    return std::clamp(v, -kReach, kReach);
}

// The segment is start + t * (dx, dy) with t from 0 to 1, and each of the four edges narrows that
// range. From x 0 to 4194304 at y 0, the right edge gives t = 1048576 / 4194304 = 0.25, so x2
// becomes 1048576.
bool clipToReach(double& x1, double& y1, double& x2, double& y2) {
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 + kReach, kReach - x1, y1 + kReach, kReach - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, so there is no crossing to divide for; the segment is wholly
        // inside or wholly outside it. A zero-length segment takes this path four times and is
        // kept if its point is inside.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Both ends are computed from the original start, which the next two lines overwrite.
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx;
    y1 = oy + t0 * dy;
    x2 = ox + t1 * dx;
    y2 = oy + t1 * dy;
    return true;
}

bool pinnedBox(double left, double top, double width, double height, PinnedBox* out) {
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
        !std::isfinite(height))
        return false;
    const double l = pinnedToReach(left), t = pinnedToReach(top);
    // The far edges are pinned after the addition. Left -2000000 with width 4000000 becomes
    // -1048576 to 1048576, width 2097152; pinning the width by itself would end the box at 0.
    const double r = pinnedToReach(left + width), b = pinnedToReach(top + height);
    out->x = static_cast<float>(l);
    out->y = static_cast<float>(t);
    out->width = static_cast<float>(r - l);
    out->height = static_cast<float>(b - t);
    return true;
}

// ---------------------------------------------------------------------------------- bitmaps

CBitmap::CBitmap(std::int32_t resourceId) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (!os::moduleResource(resourceId, &bytes, &size)) return;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (!decodeImage(bytes, size, &width, &height, &pixels) || width <= 0 || height <= 0) return;
    w = width;
    h = height;
    data = std::move(pixels);
}

CBitmap::CBitmap(int width, int height, const std::uint32_t* premultipliedArgb) {
    if (width <= 0 || height <= 0 || !premultipliedArgb) return;
    w = width;
    h = height;
    // Widening w first makes the product a std::size_t, so a large image does not overflow int.
    data.assign(premultipliedArgb, premultipliedArgb + static_cast<std::size_t>(w) * h);
}

// The caller receives the bitmap's initial reference and gives it up with forget().
CBitmap* CBitmap::fromFile(const std::string& path) {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (!decodeImageFile(path, &width, &height, &pixels) || width <= 0 || height <= 0)
        return nullptr;
    auto* b = new CBitmap();
    b->w = width;
    b->h = height;
    b->data = std::move(pixels);
    return b;
}

// ----------------------------------------------------------------------------- draw context

CDrawContext::CDrawContext() : font(new CFontDesc("Arial", 12, 0)) {}

CDrawContext::~CDrawContext() {
    if (font) font->forget();
}

namespace {
// Whole pixels toward zero; values beyond the int range are pinned, not undefined.
int truncatePixel(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}
}  // namespace

void CDrawContext::lineTo(CPoint p) {
    double x1 = truncatePixel(pen.x), y1 = truncatePixel(pen.y);
    double x2 = truncatePixel(p.x), y2 = truncatePixel(p.y);
    // The pen moves before the clip test and keeps its fractions, so a line that is not drawn
    // still sets the start of the next one.
    pen = p;
    if (!clipToReach(x1, y1, x2, y2)) return;
    strokeLine(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)),
               static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)));
}

void CDrawContext::drawRect(const CRect& rect, int style) {
    if (style < 0 || style > 2) return;
    CRect r = rect.normalised();
    // Testing the size covers the edges too, since an infinite or NaN edge makes the difference
    // infinite or NaN.
    if (!std::isfinite(r.width()) || !std::isfinite(r.height())) return;
    if (style == kDrawFilled || style == kDrawFilledAndStroked)
        fillRectangle(r.left, r.top, r.width(), r.height());
    // Stroked after the fill so the outline stays on top. A rectangle from 0 to 10 is outlined
    // from 0 to 9, which keeps the last pixel line inside it.
    if (style == kDrawStroked || style == kDrawFilledAndStroked)
        strokeRectangle(r.left, r.top, r.width() - 1, r.height() - 1);
}

void CDrawContext::setFont(CFontDesc* desc, double size, std::int32_t style) {
    if (!desc) return;
    bool sameSize = size < 1 || size == desc->getSize();
    bool sameStyle = style == -1 || style == desc->getStyle();
    CFontDesc* next;
    if (sameSize && sameStyle) {
        next = desc;
        next->remember();
    } else {
        next = new CFontDesc(desc->getName(), size < 1 ? desc->getSize() : size,
                             style == -1 ? desc->getStyle() : style);
    }
    // Released only after the new font is secured: desc may be the current font itself, and
    // dropping its last reference first would delete it.
    if (font) font->forget();
    font = next;
}

double CDrawContext::getStringWidth(const char* utf8) {
    if (!utf8 || !font || !*utf8) return 0;
    return textWidth(*font, utf8);
}

void CDrawContext::drawString(const char* utf8, const CRect& rect, int align) {
    if (!utf8 || !font) return;
    double width = getStringWidth(utf8);
    double x;
    if (align == kLeftText)
        x = rect.left;
    else if (align == kRightText)
        x = rect.right - width;
    else
        x = rect.left + rect.width() * 0.5 - width * 0.5;
    // For a rectangle from 0 to 20 and size 12, y is 20 - (10 - 6 + 1) = 15. With a line height of
    // 14 the layout box then starts at 15 + 1 - 14 = 2 and ends at 16.
    double y = rect.bottom - (rect.height() * 0.5 - font->getSize() * 0.5 + 1);
    double height = lineHeight(*font);
    if (height <= 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    drawText(*font, utf8, x, y + 1 - height, rect.normalised().intersected(clip));
}

void CDrawContext::drawBitmap(CBitmap& bitmap, const CRect& dest, CPoint offset) {
    // Edges are truncated rather than the size, so neighbours stay flush: 0 to 10.6 and 10.6 to 20
    // become 0 to 10 and 10 to 20.
    int left = truncatePixel(dest.left), top = truncatePixel(dest.top);
    int width = truncatePixel(dest.right) - left, height = truncatePixel(dest.bottom) - top;
    if (width <= 0 || height <= 0 || bitmap.getWidth() <= 0) return;
    drawImage(bitmap, left, top, width, height, truncatePixel(offset.x), truncatePixel(offset.y));
}

void CDrawContext::setClip(const CRect& r) {
    // Stored first because clipChanged() takes no argument and has to read the new value through
    // getClip().
    clip = r.normalised();
    clipChanged();
}

// ------------------------------------------------------------------------------------ views

CMouseEventResult CView::onMouseDown(CPoint&, std::int32_t) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseUp(CPoint&, std::int32_t) { return kMouseEventNotHandled; }
CMouseEventResult CView::onMouseMoved(CPoint&, std::int32_t) { return kMouseEventNotHandled; }
std::int32_t CView::onKeyDown(CKeyCode&) { return -1; }
std::int32_t CView::onKeyUp(CKeyCode&) { return -1; }

void CView::invalidRect(const CRect& r) {
    // A view about to be hidden must invalidate itself before setVisible(false), or the request
    // stops here.
    if (frame && visible) frame->invalidRect(r);
}

// ----------------------------------------------------------------------------------- frames

CFrame::CFrame(const CRect& size, void* parent, CFrameEditor* owner)
    : frameSize(size), editor(owner) {
    backend = createFrameBackend(*this, parent);
}

CFrame::~CFrame() {
    // The window goes first, so no paint or event can reach a view being deleted.
    backend.reset();
    for (CView* v : views) delete v;
}

// Add a view once and to one frame only, since the destructor deletes each entry in the list.
bool CFrame::addView(CView* view) {
    if (!view) return false;
    view->frame = this;
    views.push_back(view);
    invalidRect(view->getViewSize());
    return true;
}

void CFrame::invalidRect(const CRect& r) {
    if (backend) backend->invalidate(r.normalised().intersected(frameSize));
}

void CFrame::idle() {
    if (backend) backend->idle();
}

void CFrame::paint(CDrawContext& context, const CRect& dirty) {
    CRect area = dirty.normalised().intersected(frameSize);
    if (area.empty()) return;
    context.setClip(area);
    context.setFillColor(background);
    context.setFrameColor(background);
    context.drawRect(area, kDrawFilled);
    // Later views paint over earlier ones. Colours, font, pen and draw mode carry over from one
    // view to the next, so a view sets what it relies on.
    for (CView* v : views) {
        if (!v->isVisible() || v->getViewSize().intersected(area).empty()) continue;
        v->draw(&context);
    }
}

CView* CFrame::viewAt(CPoint where) const {
    // Searched in reverse of paint order, so the view on top wins. Right and bottom edges are
    // excluded: with views at 0 to 10 and 10 to 20, x = 10 belongs to the second.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        const CRect& r = (*it)->getViewSize();
        if ((*it)->isVisible() && where.x >= r.left && where.x < r.right && where.y >= r.top &&
            where.y < r.bottom)
            return *it;
    }
    return nullptr;
}

CMouseEventResult CFrame::mouseDown(CPoint where, std::int32_t buttons) {
    CView* v = captured ? captured : viewAt(where);
    if (!v) return kMouseEventNotHandled;
    CMouseEventResult r = v->onMouseDown(where, buttons);
    // An unhandled press leaves an existing capture in place, so a second button pressed during a
    // drag does not end it.
    if (r == kMouseEventHandled) captured = v;
    return r;
}

CMouseEventResult CFrame::mouseUp(CPoint where, std::int32_t buttons) {
    CView* v = captured ? captured : viewAt(where);
    // Cleared before the handler runs, so capturing() is already false inside onMouseUp. Releasing
    // any button ends the capture.
    captured = nullptr;
    return v ? v->onMouseUp(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CFrame::mouseMoved(CPoint where, std::int32_t buttons) {
    CView* v = captured ? captured : viewAt(where);
    return v ? v->onMouseMoved(where, buttons) : kMouseEventNotHandled;
}

}  // namespace gui
