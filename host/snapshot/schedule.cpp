#include "schedule.h"

#include <string>

namespace velmora_snapshot {

namespace {

std::vector<ClickStep> stepsFor(const Options& o, int frames) {
    std::vector<ClickStep> steps;
    int frame = frames / 2;
    auto add = [&](Button button, ClientPoint at) {
        steps.push_back({frame, button, true, at});
        steps.push_back({frame + kHoldFrames, button, false, at});
        frame += kHoldFrames + kGapFrames;
    };
    if (o.click) add(Button::Left, *o.click);
    if (o.rightClick) add(Button::Right, *o.rightClick);
    return steps;
}

// The frames after the last release: the gap, so a paint shows the result.
bool fits(const std::vector<ClickStep>& steps, int frames) {
    return steps.empty() || steps.back().frame + kGapFrames <= frames;
}

}  // namespace

std::vector<ClickStep> planClicks(const Options& o) {
    std::vector<ClickStep> steps = stepsFor(o, o.frames);
    if (fits(steps, o.frames)) return steps;
    int needed = o.frames;
    while (!fits(stepsFor(o, needed), needed)) ++needed;
    const char* what = o.click && o.rightClick ? "--click and --right-click need"
                       : o.click              ? "--click needs"
                                              : "--right-click needs";
    throw UsageError(std::string(what) + " --frames " + std::to_string(needed) +
                     " or more (the button is held for " + std::to_string(kHoldFrames) +
                     " frames, from halfway through)");
}

}  // namespace velmora_snapshot
