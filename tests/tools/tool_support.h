// What the tool tests need around the program under test: a scratch directory, the program
// run as a child process with its output captured, and sound files written and read back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora_test {

// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Every name below the directory (hidden ones too), relative to it.
    std::set<std::string> listing() const;

private:
    std::string path_;
};

struct Command {
    std::vector<std::string> args;  // after the program name
    std::string cwd;
    // Variables to set (a value) or remove (none). VELMORA_MODULE is always removed unless
    // given here, so an outer setting cannot choose the module behind a test's back.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Gives the child a terminal as stderr (stdout stays a plain file).
    bool stderrTerminal = false;
};

struct Outcome {
    int exitCode = -1;  // the exit status, or -1 when the child died of a signal
    int signal = 0;     // the signal it died of
    std::string out, err;
};

// A child running the tool; wait() collects it.
class Child {
public:
    explicit Child(const Command& command);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    Outcome wait();

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1, terminalFd_ = -1;
    bool waited_ = false;
};

Outcome runTool(const Command& command);

// Samples of a sound file, interleaved, as libsndfile reads them (full scale = 1).
struct Sound {
    int rate = 0;
    int channels = 0;
    int format = 0;  // libsndfile's major format and subtype
    std::vector<double> samples;

    std::int64_t frames() const {
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
    double at(std::int64_t frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
    double peak() const;
};

// Fails the test (and returns an empty sound) when the file cannot be read.
Sound readSound(const std::string& path);
// Fails the test when the file cannot be written.
void writeSound(const std::string& path, const Sound& sound, int format);

// Each channel a sine of its own frequency and phase.
Sound sines(int rate, int channels, std::int64_t frames, double amplitude = 0.5);
Sound silence(int rate, int channels, std::int64_t frames);

std::string fileBytes(const std::string& path);

}  // namespace velmora_test
