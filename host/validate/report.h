// What a check comes to and how it is told: one line per check, counted for the summary.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_validate {

struct Outcome {
    enum class Kind { Pass, Fail, Skip };
    Kind kind = Kind::Pass;
    std::string text;  // figures of a pass, what was wrong, or why it was skipped
};

// A number with a fixed count of decimals and a decimal point, whatever the locale says (the
// validator runs under a comma-decimal locale on purpose).
std::string decimalText(double value, int decimals);

Outcome passed(const std::string& figures);
Outcome failed(const std::string& why);
Outcome skipped(const std::string& why);

// Something that ends a check at once (no instance, no editor window); it fails with the text.
class CheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one check found wrong: the first few are told, the rest only counted.
class Problems {
public:
    static constexpr std::size_t kTold = 3;

    void add(const std::string& what);
    bool any() const { return count_ > 0; }
    std::size_t count() const { return count_; }
    std::string text() const;
    // Fails with the problems, else passes with the figures.
    Outcome verdict(const std::string& figures) const;

private:
    std::vector<std::string> told_;
    std::size_t count_ = 0;
};

// The lines on stdout. Safe to use from the watchdog while the checks run.
class Report {
public:
    explicit Report(bool verbose) : verbose_(verbose) {}

    // "PASS name (figures)", "FAIL name: why" or "SKIP name (why)", counted.
    void check(const std::string& name, const Outcome& outcome);
    // Counts a check line another process printed (an --isolate child), and prints it.
    void relay(const std::string& line);
    void info(const std::string& text);
    // Only with --verbose: an indented line under the check that is running.
    void detail(const std::string& text);
    bool verbose() const { return verbose_; }

    int passes() const { return passes_.load(); }
    int failures() const { return failures_.load(); }
    int skips() const { return skips_.load(); }
    // "N passed, M failed" and ", K skipped" when any were: the run's last line.
    void summary();
    static bool isSummary(const std::string& line);

    // Prints a line for the check that was running when the run must end abruptly, and the
    // summary; for the watchdog. Never returns the lock: the process ends right after.
    void abort(const std::string& name, const std::string& why);

private:
    void print(const std::string& line);
    std::string summaryLine(int extraFailures) const;

    bool verbose_;
    std::mutex mutex_;
    std::atomic<int> passes_{0}, failures_{0}, skips_{0};
};

}  // namespace velmora_validate
