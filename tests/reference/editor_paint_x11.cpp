#include <X11/Xlib.h>

#include <cstdint>

#include "editor_session.h"

namespace velmora_reference {

// A connection of our own: the editor's window belongs to the plug-in's connection, which
// gets the exposure events.
PaintRequest::PaintRequest() : connection_(XOpenDisplay(nullptr)) {}

PaintRequest::~PaintRequest() {
    if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
}

void PaintRequest::operator()(void* hostWindow) {
    auto* display = static_cast<Display*>(connection_);
    if (!display) return;
    const Window parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(hostWindow));
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) XClearArea(display, children[i], 0, 0, 0, 0, True);
    if (children) XFree(children);
    XFlush(display);
}

}  // namespace velmora_reference
