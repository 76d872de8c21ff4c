/*
 * Starts this same executable again with its stdout going into a pipe, then reads that pipe to its
 * end before collecting how the child ended. LineSplitter turns the raw reads into whole lines and
 * passes them to the caller's function while the child is still running. Windows and POSIX have a
 * runSelf each, and both fill the same ChildEnd: started or an error first, then the status and
 * whether it was a crash. The pipe ends have to be closed in the right places, or the read loop
 * would never see the end.
 */
#include "isolate.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;
#endif

namespace velmora_validate {

namespace {

// Splits what came so far into lines; a line is handed on once its end has come.
class LineSplitter {
public:
    // Keeps only a reference, so the function must outlive the splitter; in runSelf it is the
    // caller's argument and does.
    explicit LineSplitter(const std::function<void(const std::string&)>& onLine) : onLine_(onLine) {}
    // A line may arrive in pieces: "PASS a" in one read and "/b\n" in the next still give one call
    // with "PASS a/b". Carriage returns are dropped, so "\r\n" ends a line just as "\n" does.
    void add(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] == '\n') {
                flush();
            } else if (data[i] != '\r') {
                line_ += data[i];
            }
        }
    }
    // Blank lines are not handed on. runSelf calls this once more after the last read, so a final
    // line cut off without its newline, as from a crash, still gets through.
    void flush() {
        if (line_.empty()) return;
        onLine_(line_);
        line_.clear();
    }

private:
    const std::function<void(const std::string&)>& onLine_;
    std::string line_;
};

}  // namespace

// Worded to follow "its process" in the caller's text, as in "its process crashed (signal 11)".
// The order matters: status means nothing unless started is true.
std::string ChildEnd::describe() const {
    if (!started) return "could not be started: " + error;
    if (!crashed) return "ended with exit status " + std::to_string(status);
#if defined(_WIN32)
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", status);
    return std::string("crashed (exception ") + code + ")";
#else
    return "crashed (signal " + std::to_string(status) + ")";
#endif
}

#if defined(_WIN32)

namespace {

// Quotes one argument so that the child's C runtime splits the command line back into the same
// text. A backslash before a quote is doubled and one more escapes the quote: a\"b becomes
// "a\\\"b". An empty argument becomes "" rather than vanishing.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t ch : arg) {
        // Held back, since how many to write depends on the character that follows.
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += ch;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring wide(const std::string& s) {
    // With length -1 the count includes the terminating null: "abc" gives 4, and the resize below
    // takes it back to 3.
    const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

}  // namespace

ChildEnd runSelf(const std::vector<std::string>& args,
                 const std::function<void(const std::string&)>& onLine) {
    ChildEnd end;
    wchar_t self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    // A path that does not fit is cut short and the buffer's size is returned, so n equal to the
    // size is a failure as well.
    if (n == 0 || n >= std::size(self)) {
        end.error = "cannot find this program's own path";
        return end;
    }
    std::wstring commandLine = quoted(self);
    for (const std::string& a : args) commandLine += L" " + quoted(wide(a));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        end.error = "cannot create a pipe (error " + std::to_string(GetLastError()) + ")";
        return end;
    }
    // The pipe was made with both ends inheritable; only the write end is meant for the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a null-terminated buffer of its
    // own.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    const BOOL created = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The child has its own copy by now. If this one stayed open, ReadFile would wait for ever
    // after the child ended.
    CloseHandle(writeEnd);
    if (!created) {
        end.error = "CreateProcess failed (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(readEnd);
        return end;
    }
    end.started = true;
    LineSplitter lines(onLine);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) lines.add(buffer, got);
    lines.flush();
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    end.status = code;
    // Exception codes have the two top bits set (0xC0000005 and its kind); exit statuses do not.
    end.crashed = (code & 0xC0000000u) == 0xC0000000u;
    return end;
}

#else

ChildEnd runSelf(const std::vector<std::string>& args,
                 const std::function<void(const std::string&)>& onLine) {
    ChildEnd end;
    char self[PATH_MAX];
    // readlink writes no terminating null, hence the byte kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        end.error = std::string("cannot find this program's own path: ") + std::strerror(errno);
        return end;
    }
    self[n] = 0;
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These point into the strings of argv, which must not change or move until posix_spawn has
    // returned.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
        end.error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the write end becomes stdout first, then both
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, read would never report the end of the pipe.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        // posix_spawn returns its error number, so the text is made from that and not from errno.
        end.error = std::string("posix_spawn failed: ") + std::strerror(spawned);
        return end;
    }
    end.started = true;
    LineSplitter lines(onLine);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0)
            lines.add(buffer, static_cast<std::size_t>(got));
        else if (!(got < 0 && errno == EINTR))
            break;
    }
    lines.flush();
    close(fds[0]);
    int status = 0;
    // Waited for only once the pipe is drained: a child blocked on a full pipe could not exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        end.crashed = true;
        end.status = static_cast<unsigned long>(WTERMSIG(status));
    } else {
        end.status = static_cast<unsigned long>(WEXITSTATUS(status));
    }
    return end;
}

#endif

}  // namespace velmora_validate
