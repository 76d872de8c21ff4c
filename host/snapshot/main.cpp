// velmora-snapshot: opens the Velmora editor in a window of its own, runs it for a while and
// saves what the window shows as a PNG file.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "options.h"
#include "schedule.h"
#include "session.h"
#include "window.h"

using namespace velmora_snapshot;

namespace {

using cli::kExitFailed;
constexpr auto kFramePeriod = std::chrono::milliseconds(33);

// Ends the process when the run takes far longer than its frames should: a plug-in or window
// system that stops answering must not leave a test waiting forever.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, limit_, [this] { return done_; })) return;
        std::fprintf(stderr,
                     "velmora-snapshot: error: gave up after %lld s: the plug-in or the window "
                     "system stopped answering\n",
                     static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        // Skips every destructor and exit handler: the main thread is stuck somewhere in them.
#if defined(_WIN32)
        TerminateProcess(GetCurrentProcess(), kExitFailed);
#else
        _exit(kExitFailed);
#endif
    }

    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Fails before any window opens when the picture could not be written anyway.
void checkOutput(const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(output);
    if (fs::is_directory(path, ec))
        throw Failure("cannot write '" + output + "': it is a directory");
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(parent, ec))
        throw Failure("cannot write '" + output + "': no directory '" + parent.string() + "'");
}

const char* buttonName(Button b) { return b == Button::Left ? "left" : "right"; }

void printHostCall(const vsthost::HostCall& c) {
    if (c.opcode == vst2::audioMasterBeginEdit)
        std::printf("host heard: begin %d\n", c.index);
    else if (c.opcode == vst2::audioMasterEndEdit)
        std::printf("host heard: end %d\n", c.index);
    else
        std::printf("host heard: value %d = %.6g\n", c.index, static_cast<double>(c.opt));
}

void say(const std::string& line) {
    if (line.empty()) return;
    std::fprintf(stderr, "velmora-snapshot: %s\n", line.c_str());
    std::fflush(stderr);
}

int run(const Options& options) {
    const std::vector<ClickStep> steps = planClicks(options);
    // Generous: wine takes seconds to start a window, and each frame may run late.
    const auto limit = std::chrono::seconds(60 + options.frames / 10);
    Watchdog watchdog(limit);

    checkOutput(options.output);
    prepareWindowSystem();
    Session session(vsthost::resolveModulePath(options.module, VELMORA_DEFAULT_MODULE), options.rpm);
    const auto [width, height] = session.editorSize();
    for (const ClickStep& step : steps)
        if (step.at.x >= width || step.at.y >= height)
            throw Failure(std::string("the ") + buttonName(step.button) + " click at " +
                          std::to_string(step.at.x) + "," + std::to_string(step.at.y) +
                          " lies outside the editor (" + std::to_string(width) + "x" +
                          std::to_string(height) + ")");

    std::unique_ptr<HostWindow> window = openHostWindow(width, height, "Velmora snapshot");
    Image image;
    {
        EditorGuard editor(session);
        session.openEditor(window->nativeHandle());
        window->pump();

        std::size_t next = 0;
        auto due = std::chrono::steady_clock::now();
        for (int frame = 0; frame < options.frames; ++frame) {
            for (; next < steps.size() && steps[next].frame == frame; ++next) {
                const ClickStep& s = steps[next];
                say(s.tap    ? window->tap(s.button, s.at)
                    : s.down ? window->press(s.button, s.at)
                             : window->release(s.button, s.at));
            }
            session.frame();
            window->pump();
            say(window->checkInput());
            if (window->closed())
                throw Failure("the window was closed before the snapshot was taken");
            // Paced in real time, so the editor's frame timer fires as it does in a host; a
            // frame that ran long delays the next one instead of shortening the ones after.
            due = std::max(due + kFramePeriod, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(due);
        }
        window->pump();
        image = window->capture();
    }
    window.reset();

    const std::vector<float> params = session.parameters();
    session.close();
    writePng(options.output, image);

    if (options.printParams)
        for (std::size_t i = 0; i < params.size(); ++i)
            std::printf("param %d = %.6g\n", static_cast<int>(i), static_cast<double>(params[i]));
    if (options.printHostCalls)
        for (const vsthost::HostCall& c : session.hostCalls()) printHostCall(c);
    std::printf("snapshot: wrote %s (%dx%d)\n", options.output.c_str(), image.width,
                image.height);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cli::toolMain("velmora-snapshot", argc, argv, parseOptions, usageText, run);
}
