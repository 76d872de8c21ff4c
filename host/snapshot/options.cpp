/*
 * Turns the command line into an Options value, or throws UsageError with a message naming what is
 * wrong. The shared cli walker splits the arguments by the grammar given here and hands flags and
 * name-value pairs to two lambdas, which fill the same Options object. File names come back from
 * the walker and are checked last, followed by a trial run of the click schedule. Whether a point
 * lies inside the editor is not known yet and is left to the run.
 */
#include "options.h"

#include "schedule.h"

namespace velmora_snapshot {

namespace {

using cli::inQuotes;
using cli::toInteger;

// Splits at the first comma. The tests run left to right, so the text is cut only once a comma is
// found, and x and y are compared only after both have parsed. "40000,5" is refused because 40000
// exceeds kMaxCoordinate, 32767.
ClientPoint pointValue(const std::string& name, const std::string& text) {
    const std::size_t comma = text.find(',');
    long x = -1, y = -1;
    if (comma == std::string::npos || !toInteger(text.substr(0, comma), x) ||
        !toInteger(text.substr(comma + 1), y) || x < 0 || y < 0 || x > kMaxCoordinate ||
        y > kMaxCoordinate)
        throw UsageError(name + " takes a point x,y in the editor (whole pixels from its top-left "
                         "corner), not " + inQuotes(text));
    // The range check above makes the narrowing from long lossless.
    return {static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    // The first list holds names that stand alone, the second names that take a value. A name
    // added to either also needs a branch in the matching lambda, since the final else there takes
    // whatever is left.
    const cli::Grammar grammar{{"--print-params", "--print-host-calls"},
                               {"--module", "--rpm", "--frames", "--click", "--right-click",
                                "--tap"}};
    const cli::Arguments parsed = cli::walkArguments(
        args, grammar,
        [&o](const std::string& flag) {
            if (flag == "--print-params")
                o.printParams = true;
            else
                o.printHostCalls = true;
        },
        [&o](const std::string& name, const std::string& value) {
            if (name == "--module") {
                // An empty module path in Options means the default module, so an empty argument
                // would quietly load that one instead.
                if (value.empty()) throw UsageError("--module takes a path, not an empty string");
                o.module = value;
            } else if (name == "--rpm") {
                o.rpm = cli::rpmValue(value);
            } else if (name == "--frames") {
                o.frames = static_cast<int>(cli::integerIn(name, value, 1, kMaxFrames));
            } else if (name == "--tap") {
                // Tested before the push: the eighth tap is stored and the ninth throws.
                if (o.taps.size() >= kMaxTaps)
                    throw UsageError("--tap is given more than " + std::to_string(kMaxTaps) +
                                     " times");
                o.taps.push_back(pointValue(name, value));
            } else if (name == "--click") {
                // The optional doubles as the mark that the option was seen, so a second click is
                // refused rather than replacing the first.
                if (o.click) throw UsageError("--click is given twice");
                o.click = pointValue(name, value);
            } else {
                if (o.rightClick) throw UsageError("--right-click is given twice");
                o.rightClick = pointValue(name, value);
            }
        });
    o.help = parsed.help;
    const std::vector<std::string>& files = parsed.files;
    // Help needs no output file, so it returns before the file checks, with output still empty.
    if (o.help) return o;
    if (files.empty()) throw UsageError("no output file given (velmora-snapshot out.png ...)");
    if (files.size() > 1) throw UsageError("unexpected argument " + inQuotes(files[1]) +
                                           ": one output file only");
    o.output = files[0];
    // Fails here, before a window opens, when the clicks do not fit into the frames.
    planClicks(o);
    // The plan computed above is dropped; run() builds it again from these same options.
    return o;
}

// The defaults and limits in this text are typed by hand: keep them in step with Options,
// kMaxFrames, kMaxTaps and the hold time in the schedule.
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
  --tap X,Y          halfway through, press the left button at X,Y and release it at once,
                     before the editor paints (a quick tap); may be given up to 8 times, all
                     taps then come together, in order
  --click X,Y        after the taps, press the left button at X,Y of the editor, and release
                     it 8 frames later, through the window system as a user would
  --right-click X,Y  the same with the right button (after the left click when both are given)
  --print-params     after the run, print "param N = value" for every parameter
  --print-host-calls after the run, print "host heard: begin N", "host heard: value N = V"
                     and "host heard: end N" for each edit the editor reported, in order
  -h, --help         this text

The last line on stdout is "snapshot: wrote out.png (WxH)". How each click was delivered is
reported on stderr. Exit status: 0 written, 1 the snapshot failed, 2 the command line is wrong.
)TEXT";
}

}  // namespace velmora_snapshot
