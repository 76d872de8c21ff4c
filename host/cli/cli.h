// What the command-line tools share: the argument walk, value parsing with clear messages, and
// main()'s frame of usage errors, --help and failures.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A command line we cannot act on; the tool prints it with a pointer to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string inQuotes(const std::string& s);
// The whole text as a number, in the C notation whatever the locale; false otherwise.
bool toInteger(const std::string& text, long& value);
bool toNumber(const std::string& text, double& value);  // finite only
// The same, or a UsageError naming the option and the range.
long integerIn(const std::string& name, const std::string& text, long low, long high);
double numberIn(const std::string& name, const std::string& text, double low, double high);

// A record speed given as 33 or 45.
int rpmValue(const std::string& text);

struct Grammar {
    std::vector<std::string> flags;         // options without a value
    std::vector<std::string> valueOptions;  // "--name value" or "--name=value"
};

struct Arguments {
    std::vector<std::string> files;  // everything that is not an option, in order
    bool help = false;               // -h or --help
};

// Walks the arguments: "--" makes everything after it a file; every flag and option is handed
// over in order. Unknown options, flags given a value and options missing one are usage errors.
Arguments walkArguments(const std::vector<std::string>& args, const Grammar& grammar,
                        const std::function<void(const std::string& name)>& onFlag,
                        const std::function<void(const std::string& name,
                                                 const std::string& value)>& onValue);

// main() of a tool: parse, answer --help, run; usage errors exit 2, failures 1, each with one
// line on stderr.
template <typename Options>
int toolMain(const char* tool, int argc, char** argv,
             Options (*parse)(const std::vector<std::string>&), std::string (*usage)(),
             int (*run)(const Options&)) {
    Options options;
    try {
        options = parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: error: %s\n(%s --help shows the usage)\n", tool, e.what(), tool);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        // Failures carry the tool's own message; anything else (a filesystem or allocation
        // error) is reported the same way rather than ending in an abort.
        std::fprintf(stderr, "%s: error: %s\n", tool, e.what());
    }
    return kExitFailed;
}

}  // namespace cli
