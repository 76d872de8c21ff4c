// When the clicks of a run happen. The editor reads the mouse only when it paints, so a button
// is held for several frames, and released long enough before the next press (or the end) for
// a paint to see it up.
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
};

constexpr int kHoldFrames = 8;  // about 260 ms: several paints at the editor's 30 per second
constexpr int kGapFrames = 3;   // frames with no button between two clicks and after the last

// The presses and releases in frame order: the left click starts halfway through the run, the
// right click (if any) after it. Throws UsageError when they do not fit into the frames.
std::vector<ClickStep> planClicks(const Options& options);

}  // namespace velmora_snapshot
