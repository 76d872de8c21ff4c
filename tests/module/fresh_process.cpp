/*
 * Parent and child are the same executable and meet on a command line of program, flag, scenario
 * name, output path and seed argument. In the parent, renderInFreshProcess picks a scratch path,
 * blocks in runSelf until the child exits, then reads raw floats back and deletes the file. In the
 * child, runChildIfAsked finds the name in the table that ScenarioRegistration objects fill during
 * static initialisation, applies the seed, renders and writes. It must therefore be called from
 * main before the tests start.
 */
#include "fresh_process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace velmora_test {
namespace {

constexpr const char* kChildFlag = "--velmora-child";

// The table is built on first use, so registrations in other source files can run before this
// file's own statics are initialised.
std::map<std::string, Scenario>& scenarios() {
    static std::map<std::string, Scenario> table;
    return table;
}

// "-" removes VELMORA_SEED, "=text" sets it to text.
std::string seedArgument(const std::optional<std::string>& seed) { return seed ? "=" + *seed : "-"; }

void applySeedArgument(const std::string& argument) {
    // "=42" gives the value "42"; a bare "=" still counts as set, with an empty value, unlike "-".
    const bool set = !argument.empty() && argument[0] == '=';
    const std::string value = set ? argument.substr(1) : std::string();
#if defined(_WIN32)
    // A null value deletes the variable.
    SetEnvironmentVariableA("VELMORA_SEED", set ? value.c_str() : nullptr);
#else
    if (set)
        setenv("VELMORA_SEED", value.c_str(), 1);
    else
        unsetenv("VELMORA_SEED");
#endif
}

// Starts this program with the arguments and waits; the child's exit status, or -1.
int runSelf(const std::vector<std::string>& args) {
#if defined(_WIN32)
    char self[MAX_PATH + 1] = {};
    if (!GetModuleFileNameA(nullptr, self, MAX_PATH)) return -1;
    std::string line = std::string("\"") + self + "\"";
    for (const std::string& a : args) line += " \"" + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return -1;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
#else
    // This entry fills argv[0], which puts the flag at argv[1], where runChildIfAsked looks for
    // it.
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so it must not change until the spawn has
    // returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit status and is reported as -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

std::string scratchFile() {
    // The process id keeps simultaneous test runs apart, the counter the calls within one run.
    static std::atomic<int> counter{0};
#if defined(_WIN32)
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    const auto name = "velmora-fresh-" + std::to_string(id) + "-" + std::to_string(counter++) + ".f32";
    return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

ScenarioRegistration::ScenarioRegistration(const char* name, Scenario scenario) {
    // A name registered twice keeps the later scenario.
    scenarios()[name] = scenario;
}

FreshRender renderInFreshProcess(const std::string& scenario, const std::optional<std::string>& seed) {
    FreshRender r;
    const std::string file = scratchFile();
    const int status = runSelf({kChildFlag, scenario, file, seedArgument(seed)});
    if (status != 0) {
        r.error = "the child rendering '" + scenario + "' ended with status " + std::to_string(status);
    } else {
        std::ifstream in(file, std::ios::binary);
        // A read of fewer bytes than a whole float ends the loop, and those bytes are dropped.
        float x;
        while (in.read(reinterpret_cast<char*>(&x), sizeof x)) r.samples.push_back(x);
        r.ok = !r.samples.empty();
        if (!r.ok) r.error = "the child rendering '" + scenario + "' left no samples";
    }
    // With an error code, remove does not throw when a failed child left no file.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return r;
}

std::optional<int> runChildIfAsked(int argc, char** argv) {
    // An empty result tells main to run the tests as usual.
    if (argc < 2 || std::strcmp(argv[1], kChildFlag) != 0) return std::nullopt;
    if (argc != 5) {
        std::fprintf(stderr, "child: expected a scenario, an output file and a seed argument\n");
        return 2;
    }
    const auto found = scenarios().find(argv[2]);
    if (found == scenarios().end()) {
        std::fprintf(stderr, "child: no scenario '%s'\n", argv[2]);
        return 2;
    }
    // Before anything loads the module, so its first instance reads it.
    applySeedArgument(argv[4]);
    try {
        // An exception from the scenario becomes status 1; a bad command line gives 2.
        const std::vector<float> samples = found->second();
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child '%s': %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}

}  // namespace velmora_test
