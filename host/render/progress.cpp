/*
 * Turns a running frame count into one line on stderr, redrawn in place with a carriage return.
 * update() decides whether the figure changed and draw() prints it. finish() ends the line only if
 * something was drawn, so the destructor's call after an explicit one adds no second newline.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace velmora_render {

namespace {
constexpr int kWidth = 40;
}

Progress::Progress(bool enabled, std::int64_t total) : enabled_(enabled), total_(total) {}

Progress::~Progress() { finish(); }

bool Progress::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::update(std::int64_t done) {
    if (!enabled_) return;
    // Redrawn only when the figure changes: a block of one frame must not flood the terminal.
    const int step = total_ > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total_, 100))
                                : static_cast<int>(done / 65536);
    // shown_ starts at -1, so even step 0 is drawn once.
    if (step == shown_) return;
    shown_ = step;
    draw(done);
}

void Progress::draw(std::int64_t done) {
    if (total_ > 0) {
        // At 37 percent this is 37 * 40 / 100 = 14 marks, leaving 26 dots.
        const int filled = shown_ * kWidth / 100;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), shown_);
    } else {
        std::fprintf(stderr, "\rrendering ... %lld frames", static_cast<long long>(done));
    }
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (drawn_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    drawn_ = false;
}

}  // namespace velmora_render
