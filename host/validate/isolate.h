// Running this program again as a child process, for --isolate: each category in a process of
// its own, so a crash takes only that category with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora_validate {

struct ChildEnd {
    bool started = false;
    std::string error;         // why it could not be started
    bool crashed = false;      // ended by a signal or an exception, not an exit
    unsigned long status = 0;  // exit status, signal number or exception code
    std::string describe() const;
};

// Runs this executable with the arguments; each line it prints on stdout is handed to onLine
// as it comes (stderr is shared with ours).
ChildEnd runSelf(const std::vector<std::string>& args,
                 const std::function<void(const std::string&)>& onLine);

}  // namespace velmora_validate
