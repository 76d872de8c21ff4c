/*
 * Turns the argument list into an Options value and supplies the help text and the default output
 * name. A table pairs each value-taking option with a setter that checks its text and stores the
 * result; the keys of that table also tell the shared command-line walker which options take a
 * value. Positional files are sorted out only after the walk, because their meaning depends on
 * whether --out was given. Bad input leaves as a UsageError, so a returned Options has passed
 * these checks.
 */
#include "options.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <map>

namespace velmora_render {

namespace {

using cli::inQuotes;
using cli::integerIn;
using cli::numberIn;

// Only the exact texts "0" and "1" pass; "true", "01" and an empty value are refused. The name
// serves the error message alone.
bool switchValue(const std::string& name, const std::string& text) {
    if (text == "0") return false;
    if (text == "1") return true;
    throw UsageError(name + " takes 0 or 1, not " + inQuotes(text));
}

using Setter = std::function<void(Options&, const std::string&)>;

const std::map<std::string, Setter>& valueOptions() {
    // Built on the first call and shared from then on. The setters capture nothing and receive the
    // Options to fill, so no state carries over from one parse to the next.
    static const std::map<std::string, Setter> table = {
        {"--rpm", [](Options& o, const std::string& v) { o.rpm = cli::rpmValue(v); }},
        {"--link", [](Options& o, const std::string& v) { o.link = switchValue("--link", v); }},
        {"--gate", [](Options& o, const std::string& v) { o.gate = switchValue("--gate", v); }},
        {"--depth",
         [](Options& o, const std::string& v) { o.depth = numberIn("--depth", v, 0, kMaxDepth); }},
        {"--noise",
         [](Options& o, const std::string& v) { o.noise = numberIn("--noise", v, 0, kMaxNoise); }},
        {"--block",
         [](Options& o, const std::string& v) {
             // The narrowing to int loses nothing, since the upper bound of 65536 is applied
             // first.
             o.block = static_cast<int>(integerIn("--block", v, 1, kMaxBlock));
         }},
        {"--seed",
         [](Options& o, const std::string& v) {
             // The bounds are those of long itself, so zero and negative seeds are accepted too.
             o.seed = integerIn("--seed", v, std::numeric_limits<long>::min(),
                                std::numeric_limits<long>::max());
         }},
        {"--module",
         [](Options& o, const std::string& v) {
             // An empty module stands for "not given" in Options, so an empty argument would
             // otherwise silently select the fallback.
             if (v.empty()) throw UsageError("--module takes a path, not an empty string");
             o.module = v;
         }},
        {"--out",
         [](Options& o, const std::string& v) {
             // The check for a repeated --out also relies on this: once set, the output is never
             // empty.
             if (v.empty()) throw UsageError("--out takes a path, not an empty string");
             o.output = v;
         }},
    };
    return table;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    cli::Grammar grammar{{"--double"}, {}};
    // Taking the names from the table keeps grammar and setters in step: a new entry there is
    // enough for its option to be recognised and for at() below to find it.
    for (const auto& entry : valueOptions()) grammar.valueOptions.push_back(entry.first);
    const cli::Arguments parsed = cli::walkArguments(
        args, grammar, [&o](const std::string&) { o.doublePrecision = true; },
        [&o](const std::string& name, const std::string& value) {
            if (name == "--out" && !o.output.empty()) throw UsageError("--out is given twice");
            valueOptions().at(name)(o, value);
        });
    o.help = parsed.help;
    const std::vector<std::string>& files = parsed.files;

    // --out uses up the output's place. With "--out a.wav in.wav b.wav" room is 1, two files were
    // collected, and files[1], "b.wav", is reported as the first one too many.
    const std::size_t room = o.output.empty() ? 2 : 1;
    if (files.size() > room)
        throw UsageError("unexpected argument " + inQuotes(files[room]) +
                         (room == 1 ? ": the output is given by --out" : ": one input and one output at most"));
    // A lone file is the input, never the output, so naming the demo's output takes --out.
    if (!files.empty()) o.input = files[0];
    // Reached only when room is 2, so this cannot replace a name set by --out.
    if (files.size() > 1) o.output = files[1];
    return o;
}

// The defaults and limits are written out in the text, so a change to Options or to the kMax
// constants has to be repeated here.
std::string usageText() {
    return R"(usage: velmora-render [in] [out] [options]

Renders a sound file (or, without one, an embedded demo) through the Velmora plug-in module,
loaded and driven the way a VST 2.4 host does, and writes the result as a stereo file.

  in                 WAV, FLAC, AIFF or anything else libsndfile reads, at any rate. Mono is
                     fed to both channels; of more channels the first two are used (with a note).
                     Without it, a 6 s demo at 44100 Hz is rendered: a short chord progression
                     between silences, so the noise gate can be heard.
  out                the format follows the extension: .wav 32-bit float, .flac 24-bit,
                     .aif/.aiff 24-bit. Default: velmora-demo.wav for the demo, else
                     <in stem>-velmora.wav; both in the current directory. An existing file is
                     replaced, but never the input itself.
  --out FILE         the output, as an option (lets the demo go to a chosen file)

  --rpm 33|45        record speed (default 33)
  --link 0|1         left and right flutter follow one curve (default 1)
  --depth N          flutter depth, 0 to 1000 (default 350)
  --noise N          surface noise level, 0 to 10 (default 1)
  --gate 0|1         gate the noise away while the input is silent (default 1)

  --seed N           where the plug-in's noise starts, a whole number (default 1); set for the
                     plug-in as VELMORA_SEED, so the same input, settings and seed always
                     give the same output
  --block N          frames per process call, 1 to 65536 (default 512; the last block shorter)
  --double           process in double precision (processDoubleReplacing)
  --module PATH      the plug-in module (default: $VELMORA_MODULE, else the velmora.so built
                     with this tool); a VST3 bundle (velmora.vst3) or the module inside one,
                     or an LV2 bundle (velmora.lv2, single precision), renders the same
                     samples as the VST 2.4 module with the same settings
  -h, --help         this text

The output has as many frames as the input; the plug-in delays the signal by 401 samples.
A progress bar goes to stderr when it is a terminal; one summary line always goes to stdout.
Exit status: 0 rendered, 1 the render failed, 2 the command line is wrong.
)";
}

// Only the last extension and the folders are dropped: "music/take.1.flac" gives
// "take.1-velmora.wav".
std::string defaultOutputName(const std::string& input) {
    if (input.empty()) return "velmora-demo.wav";
    return std::filesystem::path(input).stem().string() + "-velmora.wav";
}

}  // namespace velmora_render
