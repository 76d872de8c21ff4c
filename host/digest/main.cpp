// velmora-digest: renders a fixed table of cases through a module, loaded by path and driven as
// a host drives it, and prints one digest of the output per case. Digests made from one build
// and held against another show, case by case, whether the two render the same bits.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cases.h"
#include "cli/cli.h"
#include "render.h"
#include "vsthost.h"

using namespace velmora_digest;

namespace {

// An empty string means the option was not given; parseOptions keeps that unambiguous by refusing
// empty values. selected() reads the three filters, run() the rest and, for the stale check, the
// filters again.
struct Options {
    std::string module;
    std::string check;  // digests to compare with, instead of printing them
    std::string only;   // cases whose names hold this
    std::string skip;   // cases whose names hold this left out
    bool shortTable = false;
    bool list = false;
    bool help = false;
};

// Throws cli::UsageError for a command line that makes no sense.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    const cli::Grammar grammar{{"--short", "--list"}, {"--check", "--only", "--skip"}};
    const cli::Arguments parsed = cli::walkArguments(
        args, grammar,
        [&o](const std::string& name) { (name == "--short" ? o.shortTable : o.list) = true; },
        [&o](const std::string& name, const std::string& value) {
            // Without this, --check "" would look like no --check at all, and run() would print
            // digests instead of comparing them.
            if (value.empty()) throw cli::UsageError(name + " takes a value, not an empty string");
            (name == "--check" ? o.check : name == "--only" ? o.only : o.skip) = value;
        });
    o.help = parsed.help;
    // Leaves before the checks below, so -h works without a module.
    if (o.help) return o;
    if (parsed.files.size() > 1) throw cli::UsageError("unexpected argument " + cli::inQuotes(parsed.files[1]));
    // --list can do without a module because run() returns before it uses the path.
    if (!o.list && parsed.files.empty()) throw cli::UsageError("no module given");
    if (!parsed.files.empty()) o.module = parsed.files[0];
    return o;
}

std::string usageText() {
    return R"(usage: velmora-digest MODULE [--short] [--list] [--only TEXT] [--skip TEXT] [--check FILE]

Renders a fixed table of cases through the plug-in module MODULE (.so, or .dll with the Windows
build), loaded by path and driven as a VST 2.4 host drives it, and prints one line per case:

  name  hash  frames

the hash a 64-bit FNV-1a over the bytes of every output sample, left then right, frame by frame,
then the frame count. Every case renders a fresh instance of a freshly loaded module with
VELMORA_SEED=1, so a line does not depend on the cases run before it, and the same module always
prints the same lines. A module that writes past a block or into an input that is not also its
output gets that named after the frame count.

  --short        the short table (everything but the renders of a minute)
  --list         the case names only, nothing rendered (MODULE may be left out)
  --only TEXT    only the cases whose names hold TEXT
  --skip TEXT    leave out the cases whose names hold TEXT
  --check FILE   compare with the digests in FILE (lines as printed; '#' starts a comment):
                 names each case that differs or has no digest there and, for the whole table,
                 each one recorded that it no longer holds; exit status 1 if any
  -h, --help     this text

Exit status: 0 done (and, with --check, every case as recorded), 1 failed or differs,
2 the command line is wrong.
)";
}

// The filters combine: with --only gate --skip gate-off, a case gate-on stays and gate-off goes.
// Matching is by plain, case-sensitive substring. The pointers refer to elements of the vector
// behind cases(), so they hold only as long as it does, and table order is kept.
std::vector<const Case*> selected(const Options& o) {
    std::vector<const Case*> out;
    for (const Case& c : cases())
        if ((!o.shortTable || c.inShort) && (o.only.empty() || c.name.find(o.only) != std::string::npos) &&
            (o.skip.empty() || c.name.find(o.skip) == std::string::npos))
            out.push_back(&c);
    return out;
}

// The recorded lines by case name; comments and blank lines left out.
std::map<std::string, std::string> readDigests(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + cli::inQuotes(path));
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // getline drops only the "\n"; a "\r" left from a file with CRLF endings would make the
        // line differ from a freshly rendered one.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // The whole line is kept, name included, since run() compares complete lines. If a name
        // occurs twice, the later line wins.
        lines[name] = line;
    }
    return lines;
}

// The case under way, named if the module brings the process down.
const char* gCurrent = nullptr;

// Names the case, then puts the default action back and raises the signal again, so the process
// still ends by that signal and its parent can see it.
extern "C" void onFatalSignal(int sig) {
    if (gCurrent) {
        std::fputs("velmora-digest: the process died in case ", stderr);
        std::fputs(gCurrent, stderr);
        std::fputs("\n", stderr);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Without --check it prints digests; with it, it prints only differences and a summary, and the
// result decides the exit status.
int run(const Options& o) {
    const std::vector<const Case*> table = selected(o);
    if (o.list) {
        for (const Case* c : table) std::printf("%s\n", c->name.c_str());
        return 0;
    }
    std::map<std::string, std::string> recorded;
    // Read ahead of the rendering, so an unreadable file ends the run before time is spent on it.
    if (!o.check.empty()) recorded = readDigests(o.check);

    // Before the module is loaded: each instance reads it when it is made.
#if defined(_WIN32)
    _putenv_s("VELMORA_SEED", "1");
#else
    // The final 1 overwrites a value already in the environment, which would otherwise change the
    // digests.
    setenv("VELMORA_SEED", "1", 1);
#endif
    for (int sig : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, onFatalSignal);

    const std::string path = vsthost::resolveModulePath(o.module, "");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> differing;
    for (const Case* c : table) {
        // Set before render(), so a crash while loading the module is also put down to this case.
        // The characters belong to the table's Case and outlive the loop.
        gCurrent = c->name.c_str();
        const std::string line = digestLine(*c, render(path, *c));
        if (o.check.empty()) {
            std::printf("%s\n", line.c_str());
            // Flushed per case: death by a signal discards buffered output, and the lines finished
            // so far would be lost when stdout is a pipe or file.
            std::fflush(stdout);
            continue;
        }
        // Looked up by name, so the order of lines in the file does not matter.
        const auto found = recorded.find(c->name);
        if (found == recorded.end()) {
            std::printf("no digest recorded: %s\n  now:      %s\n", c->name.c_str(), line.c_str());
            differing.push_back(c->name);
        } else if (found->second != line) {
            std::printf("differs: %s\n  recorded: %s\n  now:      %s\n", c->name.c_str(), found->second.c_str(),
                        line.c_str());
            differing.push_back(c->name);
        }
        std::fflush(stdout);
    }
    gCurrent = nullptr;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    if (o.check.empty()) {
        // Goes to stderr, so stdout redirected to a file holds digest lines alone and can serve
        // --check later.
        std::fprintf(stderr, "velmora-digest: %zu cases in %.1f s\n", table.size(), took.count());
        return 0;
    }
    std::size_t stale = 0;
    // Only a full run can tell: under a filter, each recorded case left out would wrongly count as
    // gone.
    if (!o.shortTable && o.only.empty() && o.skip.empty()) {
        std::map<std::string, bool> known;
        for (const Case* c : table) known[c->name] = true;
        for (const auto& r : recorded)
            if (!known.count(r.first)) {
                std::printf("recorded but no longer in the table: %s\n", r.first.c_str());
                ++stale;
            }
    }
    if (differing.empty() && stale == 0) {
        std::printf("velmora-digest: all %zu cases as recorded in %s (%.1f s)\n", table.size(), o.check.c_str(),
                    took.count());
        std::fflush(stdout);
        return 0;
    }
    // Cases without a recorded digest count as differing; stale ones are counted apart. With 2
    // changed, 1 unrecorded and 1 stale in a table of 40, this reads "3 of 40 cases differ", then
    // "1 recorded ones are gone".
    std::printf("velmora-digest: %zu of %zu cases differ from %s", differing.size(), table.size(),
                o.check.c_str());
    if (stale) std::printf(", %zu recorded ones are gone from the table", stale);
    std::printf(":\n");
    for (const std::string& name : differing) std::printf("  %s\n", name.c_str());
    std::fflush(stdout);
    return cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Lines end in "\n" alone, as natively: digest files compare byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return cli::toolMain("velmora-digest", argc, argv, parseOptions, usageText, run);
}
