#include "output.h"

#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"

namespace velmora_render {

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The temporary name a signal handler may have to remove. A fixed buffer, because the handler
// may only make async-signal-safe calls.
char pendingTemporary[4096];
volatile std::sig_atomic_t havePending = 0;

void rememberTemporary(const std::string& path) {
    havePending = 0;
    const std::size_t n = std::min(path.size(), sizeof pendingTemporary - 1);
    std::memcpy(pendingTemporary, path.data(), n);
    pendingTemporary[n] = 0;
    havePending = path.size() < sizeof pendingTemporary;
}

void forgetTemporary() { havePending = 0; }

extern "C" void removeAndDie(int sig) {
    if (havePending) unlink(pendingTemporary);
    std::signal(sig, SIG_DFL);
    raise(sig);
}

// Permissions of a new file as open(2) would give them: mkstemp's 0600 would make the output
// private for no reason.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string parentOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

int outputFormatFor(const std::string& path) {
    const std::string ext = lowerExtension(path);
    // Float WAV holds the float path's output exactly. Nothing is clipped on the way: the
    // plug-in already keeps its output within [-1, 1], which the 24-bit formats take as is.
    if (ext == ".wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    throw Failure("cannot tell the output format of '" + path +
                  "': use .wav (32-bit float), .flac or .aiff (24-bit)");
}

void checkNotTheInput(const std::string& input, const std::string& output) {
    std::error_code ec;
    // Only an existing output can be the input; equivalent() compares device and inode, so
    // hard links, symbolic links and other spellings of the same file all count.
    if (fs::exists(output, ec) && fs::equivalent(input, output, ec) && !ec)
        throw Failure("output '" + output + "' is the input file; refusing to overwrite it");
    const fs::path a = fs::weakly_canonical(input, ec);
    if (ec) return;
    const fs::path b = fs::weakly_canonical(output, ec);
    if (!ec && a == b)
        throw Failure("output '" + output + "' is the input file; refusing to overwrite it");
}

void checkNotADirectory(const std::string& output) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) throw Failure("output '" + output + "' is a directory");
}

void removeTemporaryOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, removeAndDie);
}

OutputFile::OutputFile(const std::string& path, int sampleRate) : path_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = outputFormatFor(path);
    if (!sf_format_check(&info))
        throw Failure("cannot write '" + path + "': its format does not take " +
                      std::to_string(sampleRate) + " Hz stereo");

    std::string pattern = parentOf(path) + "/." + fs::path(path).filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // A signal between making the file and remembering its name would leave it behind, so the
    // signals that remove it wait until the name is known.
    sigset_t removing, previous;
    sigemptyset(&removing);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&removing, sig);
    sigprocmask(SIG_BLOCK, &removing, &previous);
    const int fd = mkstemp(name.data());
    const int made = errno;
    if (fd >= 0) rememberTemporary(name.data());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) throw Failure("cannot write '" + path + "': " + std::strerror(made));
    temporary_ = name.data();
    fchmod(fd, newFileMode());

    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        close(fd);
        discard();
        throw Failure("cannot write '" + path + "': " + why);
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::write(const double* interleaved, std::int64_t frames) {
    if (sf_writef_double(file_, interleaved, frames) != frames) {
        const std::string why = sf_strerror(file_);
        discard();
        throw Failure("cannot write '" + path_ + "': " + why);
    }
}

void OutputFile::commit() {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        discard();
        throw Failure("cannot finish '" + path_ + "': " + sf_error_number(closed));
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        throw Failure("cannot write '" + path_ + "': " + why);
    }
    forgetTemporary();
    temporary_.clear();
}

void OutputFile::discard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    forgetTemporary();
    temporary_.clear();
}

}  // namespace velmora_render
