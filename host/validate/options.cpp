/*
 * Turns the command line into an Options value and, for a run with a process per category, turns
 * that value back into a child's arguments. The two directions have to stay in step, since what
 * childArguments writes is read again by parseOptions in the new process. Names given to --only
 * are checked against one ordered list and come back in its order. Input that breaks a rule here
 * ends in a UsageError, so a returned Options has passed these tests unless help was asked for.
 */
#include "options.h"

#include "report.h"

#include <algorithm>

namespace velmora_validate {

namespace {

using cli::inQuotes;

// Empty items are kept: "a,,b" gives three items and "" gives one. categoriesIn then refuses them,
// as an empty string is no category's name.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For "lifecycle,state" the first comma is at 9, so substr(0, 9) is taken and start
        // becomes 10; the next find gives npos, which makes substr take the rest. After a trailing
        // comma start equals the text's length, which substr still accepts, giving an empty item.
        items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

// The named categories in run order, whatever order the list gave them in.
std::vector<std::string> categoriesIn(const std::string& list) {
    // The names of every format are accepted, because the module's format has not been looked at
    // yet.
    const std::vector<std::string>& all = allCategoryNames();
    std::vector<std::string> named = splitList(list);
    for (const std::string& name : named)
        if (std::find(all.begin(), all.end(), name) == all.end())
            throw UsageError("--only: no category " + inQuotes(name) + " (categories: " +
                             joined(all) + ")");
    // Walking the full list instead of the given one sets the order and drops duplicates:
    // "state,lifecycle,state" becomes lifecycle, state.
    std::vector<std::string> ordered;
    for (const std::string& name : all)
        if (std::find(named.begin(), named.end(), name) != named.end()) ordered.push_back(name);
    return ordered;
}

}  // namespace

const std::vector<std::string>& categoryNames() {
    // allCategories in main.cpp pairs these names with its check lists by index, so a name added
    // or moved here needs the same change there.
    static const std::vector<std::string> names = {"lifecycle", "processing", "variable",
                                                   "parameters", "state",     "threads",
                                                   "editor"};
    return names;
}

const std::vector<std::string>& allCategoryNames() {
    static const std::vector<std::string> names = [] {
        // A copy, so the extra names do not reach categoryNames, which stands for the VST 2.4 run.
        std::vector<std::string> all = categoryNames();
        for (const char* extra : {"automation", "bypass", "latency", "formats", "badinput"}) all.push_back(extra);
        return all;
    }();
    return names;
}

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    const cli::Grammar grammar{{"--no-editor", "--verbose", "--isolate", "--child"},
                               {"--module", "--only", "--seed", "--editor-seconds"}};
    const cli::Arguments parsed = cli::walkArguments(
        args, grammar,
        [&o](const std::string& name) {
            if (name == "--no-editor") o.noEditor = true;
            if (name == "--verbose") o.verbose = true;
            if (name == "--isolate") o.isolate = true;
            if (name == "--child") o.child = true;
        },
        [&o](const std::string& name, const std::string& value) {
            if (name == "--module") {
                // An empty module means "not given" in the tests below, so an empty path cannot be
                // let in as a value.
                if (value.empty()) throw UsageError("--module takes a path, not an empty string");
                if (!o.module.empty()) throw UsageError("the module is given twice");
                o.module = value;
            } else if (name == "--only") {
                o.only = categoriesIn(value);
            } else if (name == "--seed") {
                // newSeed's remainder is at most 2147483646, so a seed printed by one run is
                // always within this range for a replay.
                o.seed = static_cast<std::uint32_t>(cli::integerIn(name, value, 0, 2147483647));
            } else {
                // Reached by --editor-seconds alone; another option with a value needs its own
                // branch above.
                o.editorSeconds = cli::numberIn(name, value, 0.1, kMaxEditorSeconds);
            }
        });
    o.help = parsed.help;
    // Help skips the tests of how options combine.
    if (o.help) return o;
    if (parsed.files.size() > 1 || (parsed.files.size() == 1 && !o.module.empty()))
        throw UsageError("unexpected argument " + inQuotes(parsed.files.back()) +
                         ": one module only");
    if (parsed.files.size() == 1) o.module = parsed.files[0];
    // Duplicates are already gone, so "state,state" counts as one. Without --only the list is
    // empty, which selected() takes as all categories, and that is refused here too.
    if (o.child && o.only.size() != 1) throw UsageError("--child runs exactly one category (--only)");
    if (o.child && o.isolate) throw UsageError("--child and --isolate exclude each other");
    return o;
}

// The seed is the one already settled by the parent, not o.seed: with none given, each child would
// otherwise draw its own and the printed seed would replay nothing.
std::vector<std::string> childArguments(const Options& o, const std::string& modulePath,
                                        std::uint32_t seed, const std::string& category) {
    std::vector<std::string> args = {"--child", "--only", category, "--seed", std::to_string(seed),
                                     "--editor-seconds", decimalText(o.editorSeconds, 3)};
    if (o.noEditor) args.push_back("--no-editor");
    if (o.verbose) args.push_back("--verbose");
    // Ends the options, so a path that starts with a dash is still read as the module.
    args.push_back("--");
    args.push_back(modulePath);
    return args;
}

std::string usageText() {
    // The ranges and defaults in this text are written by hand and have to follow parseOptions
    // when it changes.
    return R"TEXT(usage: velmora-validate [MODULE] [options]

Loads a VST 2.4 plug-in module the way a host does and puts it through named checks in seven
categories: lifecycle, processing, variable (block sizes), parameters, state (chunks), threads
and editor. A VST3 module (a .vst3 bundle, or the module inside one) goes through those that
apply and five of its own: automation (sample-accurate points), bypass, latency, formats (the
VST 2.4 module beside the bundle: its chunk as the state, the same render) and badinput. An
LV2 bundle (a folder ending in .lv2, on Linux, through liblilv) goes through lifecycle,
processing, variable, parameters (the control ports, the enabled port), state (the ports and
the chunk through lilv), threads and formats (the VST 2.4 module beside the bundle), in this
process whatever --isolate says. Each
check prints one line, "PASS category/check (figures)", "FAIL category/check:
what was wrong" or "SKIP category/check (why)"; the last line is "N passed, M failed" (and
", K skipped").

  MODULE               the plug-in module, .vst3 or .lv2 bundle (default: $VELMORA_MODULE, else the
                       module built with this tool); --module PATH says the same
  --only CAT[,CAT..]   run only these categories
  --seed N             seed of the random inputs, 0 to 2147483647 (default: new each run; the
                       seed is printed, and each category draws from it alone, so --only with
                       the same seed replays a category exactly)
  --editor-seconds S   how long audio runs while the editor is open and clicked (default 10)
  --no-editor          skip the checks that open the editor
  --isolate            run each category in a process of its own, so a crash fails only that
                       category and the others still run
  --verbose            print details under the check lines
  --child              (what --isolate runs: one category, its check lines and summary only)
  -h, --help           this text

The editor checks need a window system: without one (no $DISPLAY) they are reported as SKIP.
Exit status: 0 every check that ran passed, 1 some check failed (or the module cannot be
loaded), 2 the command line is wrong. A plug-in that crashes is reported as a FAIL line for the
check that was running, and the process ends with the plug-in's signal.
)TEXT";
}

}  // namespace velmora_validate
