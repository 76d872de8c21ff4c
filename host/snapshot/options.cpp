#include "options.h"

#include <charconv>
#include <system_error>

#include "schedule.h"

namespace velmora_snapshot {

namespace {

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

bool toInteger(const std::string& text, long& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

int rpmValue(const std::string& text) {
    if (text == "33") return 33;
    if (text == "45") return 45;
    throw UsageError("--rpm takes 33 or 45, not " + inQuotes(text));
}

int framesValue(const std::string& text) {
    long v = 0;
    if (!toInteger(text, v) || v < 1 || v > kMaxFrames)
        throw UsageError("--frames takes a whole number from 1 to " + std::to_string(kMaxFrames) +
                         ", not " + inQuotes(text));
    return static_cast<int>(v);
}

ClientPoint pointValue(const std::string& name, const std::string& text) {
    const std::size_t comma = text.find(',');
    long x = -1, y = -1;
    if (comma == std::string::npos || !toInteger(text.substr(0, comma), x) ||
        !toInteger(text.substr(comma + 1), y) || x < 0 || y < 0 || x > kMaxCoordinate ||
        y > kMaxCoordinate)
        throw UsageError(name + " takes a point x,y in the editor (whole pixels from its top-left "
                         "corner), not " + inQuotes(text));
    return {static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) throw UsageError("an empty file name was given");
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (name == "--print-params") {
            if (eq != std::string::npos) throw UsageError("--print-params takes no value");
            o.printParams = true;
            continue;
        }
        if (name != "--module" && name != "--rpm" && name != "--frames" && name != "--click" &&
            name != "--right-click")
            throw UsageError("unknown option " + inQuotes(arg));
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            throw UsageError(name + " needs a value");
        }
        if (name == "--module") {
            if (value.empty()) throw UsageError("--module takes a path, not an empty string");
            o.module = value;
        } else if (name == "--rpm") {
            o.rpm = rpmValue(value);
        } else if (name == "--frames") {
            o.frames = framesValue(value);
        } else if (name == "--click") {
            if (o.click) throw UsageError("--click is given twice");
            o.click = pointValue(name, value);
        } else {
            if (o.rightClick) throw UsageError("--right-click is given twice");
            o.rightClick = pointValue(name, value);
        }
    }
    if (o.help) return o;
    if (files.empty()) throw UsageError("no output file given (velmora-snapshot out.png ...)");
    if (files.size() > 1) throw UsageError("unexpected argument " + inQuotes(files[1]) +
                                           ": one output file only");
    o.output = files[0];
    // Fails here, before a window opens, when the clicks do not fit into the frames.
    planClicks(o);
    return o;
}

std::string usageText() {
    return R"TEXT(usage: velmora-snapshot out.png [options]

Loads the Velmora plug-in module the way a VST 2.4 host does, opens its editor in a window of
its own, runs it for a while on a quiet demo signal (clicking into it if asked) and saves what
the window shows as a PNG file.

  out.png            the picture, as large as the editor; an existing file is replaced
  --module PATH      the plug-in module (default: $VELMORA_MODULE, else the module built with
                     this tool)
  --rpm 33|45        record speed set before the editor opens (default 33)
  --frames N         editor frames to run, about 33 ms each, 1 to 100000 (default 60)
  --click X,Y        halfway through, press the left button at X,Y of the editor, and release
                     it 8 frames later, through the window system as a user would
  --right-click X,Y  the same with the right button (after the left click when both are given)
  --print-params     after the run, print "param N = value" for every parameter
  -h, --help         this text

The last line on stdout is "snapshot: wrote out.png (WxH)". How each click was delivered is
reported on stderr. Exit status: 0 written, 1 the snapshot failed, 2 the command line is wrong.
)TEXT";
}

}  // namespace velmora_snapshot
