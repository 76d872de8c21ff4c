// A progress bar on stderr, drawn only when stderr is a terminal: redirected output and logs
// get nothing from it.
#pragma once

#include <cstdint>

namespace velmora_render {

class Progress {
public:
    // total: frames expected; 0 or less when unknown (the bar then shows frames only).
    Progress(bool enabled, std::int64_t total);
    ~Progress();

    void update(std::int64_t done);
    // Ends the bar's line, so whatever is printed next starts on a fresh one.
    void finish();

    // The terminal check callers pass as `enabled`.
    static bool stderrIsTerminal();

private:
    void draw(std::int64_t done);

    bool enabled_;
    bool drawn_ = false;
    std::int64_t total_;
    int shown_ = -1;  // the last percentage (or frame count step) drawn
};

}  // namespace velmora_render
