// What the X11 frame shows of itself beyond the kit's backend interface: its connection, for
// hosts that drive the editor from a run loop of their own (VST3 hosts on Linux) and wake it
// when that connection has something to read.
#pragma once

namespace gui {

class CFrame;

// The file descriptor of the frame's own X connection: readable whenever the server has sent
// something the frame's idle will handle. -1 for a null frame, a frame whose window could not
// be made, or a frame of another backend.
int x11FrameConnection(const CFrame* frame);

}  // namespace gui
