#include <windows.h>

#include "editor_session.h"

namespace velmora_reference {

PaintRequest::PaintRequest() = default;
PaintRequest::~PaintRequest() = default;

void PaintRequest::operator()(void* hostWindow) {
    // The next pump of this thread's messages delivers the paint.
    for (HWND child = GetWindow(static_cast<HWND>(hostWindow), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT))
        InvalidateRect(child, nullptr, FALSE);
}

}  // namespace velmora_reference
