// When the clicks of a run happen. A click is held for several frames, and released long enough
// before the next press (or the end) for a paint to see it up, as a user clicks. A tap is a
// press and its release in one go, before any paint, as a touchpad taps: the editor must still
// see it, once.
#pragma once

#include <vector>

#include "options.h"

namespace velmora_snapshot {

enum class Button { Left, Right };

struct ClickStep {
    int frame = 0;  // done at the start of this frame, before its audio and idle
    Button button = Button::Left;
    bool down = false;
    ClientPoint at;
    bool tap = false;  // press and release together; `down` is then unused
};

constexpr int kHoldFrames = 8;  // about 260 ms: several paints at the editor's 30 per second
constexpr int kGapFrames = 3;   // frames with no button between two clicks and after the last

// The presses and releases in frame order: the taps all at once halfway through the run, then
// the left click, then the right click. Throws UsageError when they do not fit into the frames.
std::vector<ClickStep> planClicks(const Options& options);

}  // namespace velmora_snapshot
