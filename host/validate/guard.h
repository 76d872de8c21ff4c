// Keeps watch over the check that is running, so a plug-in that crashes or hangs still leaves a
// FAIL line naming that check, and the summary, as the last lines of the run.
//  - A crash (a fatal signal; on Windows also an exception nothing handles) prints them and the
//    process then ends as the crash would have (the same signal or exception code).
//  - A check that runs past its limit prints them and the process exits with status 1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "report.h"

namespace velmora_validate {

class Guard {
public:
    explicit Guard(Report& report);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // From here until end(), a crash or hang is reported as this check's failure.
    void begin(const std::string& check, std::chrono::seconds limit);
    void end();

private:
    void watch();

    Report& report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string check_;
    bool armed_ = false;
    bool stop_ = false;
    std::chrono::seconds limit_{0};
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

}  // namespace velmora_validate
