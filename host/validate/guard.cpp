#include "guard.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace velmora_validate {

namespace {

// What the crash handler prints, prepared while nothing is wrong: a handler may only write.
char crashLine[512] = "FAIL validate: crashed (";
std::size_t crashLength = std::strlen(crashLine);
Report* crashReport = nullptr;

void writeOut(const char* text, std::size_t n) {
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
#else
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
#endif
}

void writeText(const char* text) { writeOut(text, std::strlen(text)); }

void writeNumber(unsigned long value, int base = 10) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % static_cast<unsigned long>(base)];
        value /= static_cast<unsigned long>(base);
    } while (value > 0 && n < 24);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    writeOut(text, static_cast<std::size_t>(n));
}

// The check's line with the cause filled in, then the summary counting it.
void tellCrash(const char* cause, unsigned long code, int base) {
    writeOut(crashLine, crashLength);
    writeText(cause);
    if (base == 16) writeText("0x");
    writeNumber(code, base);
    writeText(")\n");
    Report* r = crashReport;
    if (!r) return;
    writeNumber(static_cast<unsigned long>(r->passes()));
    writeText(" passed, ");
    writeNumber(static_cast<unsigned long>(r->failures() + 1));
    writeText(" failed");
    if (r->skips() > 0) {
        writeText(", ");
        writeNumber(static_cast<unsigned long>(r->skips()));
        writeText(" skipped");
    }
    writeText("\n");
}

extern "C" void onFatalSignal(int sig) {
    tellCrash("signal ", static_cast<unsigned long>(sig), 10);
    // The handler was reset on entry: raised again, the signal ends the process the way it
    // would have without us.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#if defined(_WIN32)
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    tellCrash("exception ", info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0,
              16);
    return EXCEPTION_EXECUTE_HANDLER;  // the process ends with the exception's code
}

void installCrashHandlers() {
    SetUnhandledExceptionFilter(onUnhandledException);
    std::signal(SIGABRT, onFatalSignal);
}
#else
void installCrashHandlers() {
#if defined(VELMORA_SANITIZED)
    // The sanitizer's own report of a fault says far more than a line of ours; it ends the
    // process without the summary, which an --isolate parent reports as an unfinished run.
    const int signals[] = {SIGABRT};
#else
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
    // An own stack for the handler, so a stack overflow in the plug-in is reported too.
    static char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : signals) sigaction(sig, &action, nullptr);
}
#endif

void setCrashName(const std::string& check) {
    const std::string prefix = "FAIL " + check + ": crashed (";
    const std::size_t n = std::min(prefix.size(), sizeof crashLine - 1);
    std::memcpy(crashLine, prefix.data(), n);
    crashLine[n] = 0;
    crashLength = n;
}

[[noreturn]] void endProcess(int status) {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    // Skips destructors and exit handlers: the main thread is stuck somewhere in the plug-in.
    _exit(status);
}

}  // namespace

Guard::Guard(Report& report) : report_(report) {
    crashReport = &report;
    installCrashHandlers();
    thread_ = std::thread([this] { watch(); });
}

Guard::~Guard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Guard::begin(const std::string& check, std::chrono::seconds limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        check_ = check;
        limit_ = limit;
        deadline_ = std::chrono::steady_clock::now() + limit;
        armed_ = true;
        setCrashName(check);
    }
    wake_.notify_all();
}

void Guard::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    setCrashName("validate");
}

void Guard::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !stop_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            report_.abort(check_, "no answer within " + std::to_string(limit_.count()) +
                                      " s (the plug-in hangs or deadlocks)");
            endProcess(1);
        }
    }
}

}  // namespace velmora_validate
