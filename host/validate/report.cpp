/*
 * Turns what the checks found into lines on stdout and keeps the tally behind the summary.
 * Problems gathers complaints and its verdict makes them an Outcome, which Report::check prints
 * and counts; relay instead counts finished lines by their first word. print takes no lock itself,
 * so its callers must hold the mutex, while the counters are atomic and change outside it.
 */
#include "report.h"

#include <cstdio>

namespace velmora_validate {

std::string decimalText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // snprintf follows the locale, so 0.5 with two decimals may arrive as "0,50" and leaves as
    // "0.50".
    for (char* p = text; *p; ++p)
        if (*p == ',') *p = '.';
    return text;
}

Outcome passed(const std::string& figures) { return {Outcome::Kind::Pass, figures}; }
Outcome failed(const std::string& why) { return {Outcome::Kind::Fail, why}; }
Outcome skipped(const std::string& why) { return {Outcome::Kind::Skip, why}; }

void Problems::add(const std::string& what) {
    if (told_.size() < kTold) told_.push_back(what);
    ++count_;
}

std::string Problems::text() const {
    std::string out;
    for (const std::string& s : told_) out += (out.empty() ? "" : "; ") + s;
    // Five problems give the first three joined by "; " and then "(and 2 more)".
    if (count_ > told_.size()) out += " (and " + std::to_string(count_ - told_.size()) + " more)";
    return out;
}

Outcome Problems::verdict(const std::string& figures) const {
    return any() ? failed(text()) : passed(figures);
}

void Report::print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Line by line: a plug-in that crashes must not take lines already told with it.
    std::fflush(stdout);
}

void Report::check(const std::string& name, const Outcome& o) {
    std::string line;
    switch (o.kind) {
    case Outcome::Kind::Pass:
        ++passes_;
        line = "PASS " + name + (o.text.empty() ? "" : " (" + o.text + ")");
        break;
    case Outcome::Kind::Fail:
        ++failures_;
        line = "FAIL " + name + ": " + (o.text.empty() ? "failed" : o.text);
        break;
    case Outcome::Kind::Skip:
        ++skips_;
        line = "SKIP " + name + (o.text.empty() ? "" : " (" + o.text + ")");
        break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    print(line);
}

// rfind with position 0 matches only at the start of the line. A line with none of the three
// prefixes is printed but not counted.
void Report::relay(const std::string& line) {
    if (line.rfind("PASS ", 0) == 0) ++passes_;
    if (line.rfind("FAIL ", 0) == 0) ++failures_;
    if (line.rfind("SKIP ", 0) == 0) ++skips_;
    std::lock_guard<std::mutex> lock(mutex_);
    print(line);
}

void Report::info(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    print(text);
}

void Report::detail(const std::string& text) {
    if (!verbose_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    print("    " + text);
}

// extraFailures lets abort include its own failure, which is never added to failures_: 12 passes
// and no failures read "12 passed, 1 failed".
std::string Report::summaryLine(int extraFailures) const {
    std::string line = std::to_string(passes()) + " passed, " +
                       std::to_string(failures() + extraFailures) + " failed";
    if (skips() > 0) line += ", " + std::to_string(skips()) + " skipped";
    return line;
}

bool Report::isSummary(const std::string& line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9' &&
           line.find(" passed, ") != std::string::npos && line.find(" failed") != std::string::npos;
}

void Report::summary() {
    std::lock_guard<std::mutex> lock(mutex_);
    print(summaryLine(0));
}

void Report::abort(const std::string& name, const std::string& why) {
    // Locked by hand, as a lock_guard would release it on return and let another thread print
    // after the summary.
    mutex_.lock();
    print("FAIL " + name + ": " + why);
    print(summaryLine(1));
}

}  // namespace velmora_validate
