#include "schedule.h"

#include <string>

namespace velmora_snapshot {

namespace {

struct Plan {
    std::vector<ClickStep> steps;
    int end = 0;  // the first frame by which the last release has been painted, gap included
};

Plan planFor(const Options& o, int frames) {
    Plan plan;
    int frame = frames / 2;
    if (!o.taps.empty()) {
        for (const ClientPoint& at : o.taps)
            plan.steps.push_back({frame, Button::Left, true, at, true});
        // A paint for each press and each release, then the gap.
        frame += 2 * static_cast<int>(o.taps.size()) + kGapFrames;
    }
    auto add = [&](Button button, ClientPoint at) {
        plan.steps.push_back({frame, button, true, at});
        plan.steps.push_back({frame + kHoldFrames, button, false, at});
        frame += kHoldFrames + kGapFrames;
    };
    if (o.click) add(Button::Left, *o.click);
    if (o.rightClick) add(Button::Right, *o.rightClick);
    plan.end = plan.steps.empty() ? 0 : frame;
    return plan;
}

}  // namespace

std::vector<ClickStep> planClicks(const Options& o) {
    Plan plan = planFor(o, o.frames);
    if (plan.end <= o.frames) return plan.steps;
    int needed = o.frames;
    while (planFor(o, needed).end > needed) ++needed;
    throw UsageError("the clicks need --frames " + std::to_string(needed) +
                     " or more (they start halfway through; a click holds the button for " +
                     std::to_string(kHoldFrames) + " frames, each tap takes 2)");
}

}  // namespace velmora_snapshot
