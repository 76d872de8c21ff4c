// The X bell: the nearest thing Linux desktops have to a system beep.
#pragma once

namespace gui {

// Rings the bell of the default display on a connection of its own; does nothing when no
// display can be opened.
void x11Bell();

}  // namespace gui
