/*
 * Runs the tool under test as a real child process and gives tests the files around it. A Child
 * sets up its capture descriptors, forks and executes the tool in its constructor; wait() then
 * collects status and text, and the destructor kills a child nobody waited for. Stdout always goes
 * to an unlinked temporary file, while stderr goes to another one or to a pseudo terminal. Setup
 * problems are recorded as test failures rather than thrown, leaving objects in an empty state
 * that later calls tolerate.
 */
#include "tool_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace velmora_test {

namespace fs = std::filesystem;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------------------------
// ScratchDir

ScratchDir::ScratchDir() {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-render-test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "cannot create a scratch directory: " << std::strerror(errno);
        return;
    }
    // Set only on success; an empty path_ tells the destructor there is nothing to remove.
    path_ = name.data();
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // The iterator enters a directory only when advanced, so the loop body restores the owner's
    // rights before the contents are read. Errors go to ec because an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    // A test may have taken write permission away somewhere below.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Directories are listed as well as files: takes/song.flac yields both "takes" and
// "takes/song.flac". An error ends the walk with the names found so far.
std::set<std::string> ScratchDir::listing() const {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        names.insert(fs::relative(it->path(), path_).string());
    return names;
}

// ---------------------------------------------------------------------------------------------
// Child processes

namespace {

std::vector<std::string> childEnvironment(const Command& command) {
    std::map<std::string, std::optional<std::string>> changes(command.env.begin(),
                                                              command.env.end());
    // emplace does nothing when the command already names the variable, so this removal is only a
    // default.
    changes.emplace("VELMORA_MODULE", std::nullopt);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited entries whose name is to change are dropped here, so a variable set below
        // cannot appear twice.
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// The pointers refer into the strings, which must outlive the result and stay unmodified. execve
// needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::string readAll(int fd) {
    std::string text;
    // The child shares this descriptor's file offset, which its writing has moved to the end.
    if (lseek(fd, 0, SEEK_SET) < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of file, or EIO once the terminal's last user is gone
        }
    }
    return text;
}

// The file has no name left to clean up; the duplicate descriptor keeps it alive after fclose.
// Returns -1 on failure.
int anonymousFile() {
    FILE* f = std::tmpfile();
    if (!f) return -1;
    const int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

}  // namespace

Child::Child(const Command& command) {
    // Arguments and environment are built before the fork, leaving the child only plain system
    // calls to make.
    std::vector<std::string> argv = {VELMORA_TOOL};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env = childEnvironment(command);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);

    outFd_ = anonymousFile();
    int terminalChild = -1;
    if (command.stderrTerminal) {
        // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal.
        terminalFd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminalFd_ < 0 || grantpt(terminalFd_) != 0 || unlockpt(terminalFd_) != 0) {
            ADD_FAILURE() << "no pseudo terminal: " << std::strerror(errno);
            return;
        }
        terminalChild = open(ptsname(terminalFd_), O_RDWR | O_NOCTTY);
    } else {
        errFd_ = anonymousFile();
    }
    if (outFd_ < 0 || (errFd_ < 0 && terminalChild < 0)) {
        ADD_FAILURE() << "cannot capture the tool's output";
        return;
    }

    // The early returns above leave pid_ at -1, which wait() and the destructor check.
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outFd_, STDOUT_FILENO);
        dup2(command.stderrTerminal ? terminalChild : errFd_, STDERR_FILENO);
        if (!command.cwd.empty() && chdir(command.cwd.c_str()) != 0) _exit(126);
        execve(argp[0], argp.data(), envp.data());
        // _exit skips the exit handlers and buffered output copied from the test program; 127
        // marks a failed exec, 126 a failed chdir.
        _exit(127);
    }
    // While the parent held this end open, the read loop in wait() would never see the terminal
    // close.
    if (terminalChild >= 0) close(terminalChild);
    if (pid_ < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
}

Child::~Child() {
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outFd_, errFd_, terminalFd_})
        if (fd >= 0) close(fd);
}

Outcome Child::wait() {
    Outcome o;
    // No child was started: the outcome keeps its exit code of -1.
    if (pid_ <= 0) return o;
    // The terminal has a small buffer: drain it while the child runs, or it would block.
    if (terminalFd_ >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(terminalFd_, buffer, sizeof buffer);
            if (n > 0)
                o.err.append(buffer, static_cast<std::size_t>(n));
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling a process id that the system may have given to another
    // process.
    waited_ = true;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.out = readAll(outFd_);
    if (errFd_ >= 0) o.err = readAll(errFd_);
    return o;
}

Outcome runTool(const Command& command) {
    Child child(command);
    return child.wait();
}

// ---------------------------------------------------------------------------------------------
// Sound files

double Sound::peak() const {
    // fmax ignores a NaN operand, so NaN samples do not show in the peak; no samples give 0.
    double p = 0;
    for (double s : samples) p = std::fmax(p, std::fabs(s));
    return p;
}

Sound readSound(const std::string& path) {
    // libsndfile expects a zeroed format when opening for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Sound s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.format = info.format;
    s.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(f, s.samples.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(got, info.frames) << path;
    return s;
}

// Returns void because ASSERT_NE can only be used in such a function.
void writeSound(const std::string& path, const Sound& sound, int format) {
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << "cannot write " << path << ": " << sf_strerror(nullptr);
    const sf_count_t put = sf_writef_double(f, sound.samples.data(), sound.frames());
    EXPECT_EQ(put, sound.frames()) << path;
    // Closing can still write pending data, so its result counts too.
    EXPECT_EQ(sf_close(f), 0) << path;
}

Sound sines(int rate, int channels, std::int64_t frames, double amplitude) {
    Sound s;
    s.rate = rate;
    s.channels = channels;
    s.samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Channels get 331, 679 and 1027 Hz, which are not multiples of each other, so swapped
            // channels differ. The phase offset makes even frame 0 nonzero.
            const double hz = 331.0 * (c + 1) + 17.0 * c;
            s.samples[static_cast<std::size_t>(i * channels + c)] =
                amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate + 0.4 + c);
        }
    return s;
}

Sound silence(int rate, int channels, std::int64_t frames) {
    Sound s;
    s.rate = rate;
    s.channels = channels;
    s.samples.assign(static_cast<std::size_t>(frames * channels), 0.0);
    return s;
}

// A file that cannot be opened gives an empty string, just as an empty one does.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace velmora_test
