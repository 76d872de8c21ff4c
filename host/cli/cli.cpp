/*
 * Turns argument strings into file names, flags and checked values, and throws UsageError for
 * those it cannot accept. walkArguments splits the list and hands options to the caller's
 * callbacks, which can convert the text with integerIn, numberIn or rpmValue. No state is kept
 * between calls.
 */
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace cli {

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

bool toInteger(const std::string& text, long& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // Parsing must reach the end of the text: "12x" stops at the x and is refused, and a number
    // too big for long comes back as an error code.
    return ec == std::errc() && end == last;
}

bool toNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // Fixed notation leaves the exponent unread, so "1e3" stops after the 1 and fails the end
    // check. "inf" and "nan" do parse, hence the isfinite test.
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    return ec == std::errc() && end == last && std::isfinite(value);
}

long integerIn(const std::string& name, const std::string& text, long low, long high) {
    long v = 0;
    if (!toInteger(text, v) || v < low || v > high)
        throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not " + inQuotes(text));
    return v;
}

double numberIn(const std::string& name, const std::string& text, double low, double high) {
    double v = 0;
    if (!toNumber(text, v) || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw UsageError(name + " takes a number from " + range + ", not " + inQuotes(text));
    }
    return v;
}

int rpmValue(const std::string& text) {
    if (text == "33") return 33;
    if (text == "45") return 45;
    throw UsageError("--rpm takes 33 or 45, not " + inQuotes(text));
}

Arguments walkArguments(const std::vector<std::string>& args, const Grammar& grammar,
                        const std::function<void(const std::string&)>& onFlag,
                        const std::function<void(const std::string&, const std::string&)>& onValue) {
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    Arguments out;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as a file.
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) throw UsageError("an empty file name was given");
            out.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // The walk goes on after help, so a bad option later in the line still throws.
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        // Only the first "=" splits: "--out=a=b" gives the name "--out" and the value "a=b".
        // Without one, substr takes the whole argument.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (listed(grammar.flags, name)) {
            if (eq != std::string::npos) throw UsageError(name + " takes no value");
            onFlag(name);
            continue;
        }
        if (!listed(grammar.valueOptions, name)) throw UsageError("unknown option " + inQuotes(arg));
        // The following argument is taken whatever it looks like, so "--seed -5" works.
        std::string value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            throw UsageError(name + " needs a value");
        onValue(name, value);
    }
    return out;
}

}  // namespace cli
