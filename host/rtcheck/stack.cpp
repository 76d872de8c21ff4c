#include "stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace rtcheck {
namespace {

struct Frame {
    std::string module;  // path as loaded
    std::uintptr_t offset = 0;
    std::string symbol;  // exported name, demangled, or empty
    std::string function;
    std::string line;
};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string quotedForShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether an ELF file still has its full symbol table (.symtab), i.e. is not stripped.
bool hasSymbolTable(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool found = false;
    ElfW(Ehdr) header{};
    if (std::fread(&header, sizeof header, 1, file) == 1 &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_shentsize == sizeof(ElfW(Shdr))) {
        for (unsigned i = 0; i < header.e_shnum && !found; ++i) {
            ElfW(Shdr) section{};
            if (std::fseek(file, static_cast<long>(header.e_shoff + i * sizeof section),
                           SEEK_SET) != 0 ||
                std::fread(&section, sizeof section, 1, file) != 1)
                break;
            found = section.sh_type == SHT_SYMTAB;
        }
    }
    std::fclose(file);
    return found;
}

// Names and lines for some offsets of one module, in order, from one addr2line run.
void resolveLines(const std::string& module, std::vector<Frame*>& frames) {
    const bool symbols = hasSymbolTable(module);
    std::string command = "addr2line -C -f -e " + quotedForShell(module);
    char number[32];
    for (const Frame* f : frames) {
        std::snprintf(number, sizeof number, " 0x%llx", static_cast<unsigned long long>(f->offset));
        command += number;
    }
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return;
    char text[4096];
    auto readLine = [&](std::string& into) {
        if (!std::fgets(text, sizeof text, pipe)) return false;
        into = text;
        while (!into.empty() && (into.back() == '\n' || into.back() == '\r')) into.pop_back();
        return true;
    };
    for (Frame* f : frames) {
        std::string function, line;
        if (!readLine(function) || !readLine(line)) break;
        const bool lineKnown = line.rfind("??", 0) != 0;
        if (lineKnown) f->line = line;
        // Without debug information addr2line names the nearest symbol below, however far: in a
        // stripped library, whose internal functions have no symbols, an unrelated one.
        if (function != "??" && (lineKnown || symbols)) f->function = function;
    }
    pclose(pipe);
}

}  // namespace

std::vector<std::string> describeStack(void* const* addresses, int depth) {
    std::vector<Frame> frames(static_cast<std::size_t>(depth > 0 ? depth : 0));
    std::map<std::string, std::vector<Frame*>> byModule;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A return address points past its call; one byte back lies inside the call's line.
        const auto pc = reinterpret_cast<std::uintptr_t>(addresses[i]) - 1;
        Dl_info info{};
        void* entry = nullptr;  // the symbol's table entry
        Frame& f = frames[i];
        if (dladdr1(reinterpret_cast<void*>(pc), &info, &entry, RTLD_DL_SYMENT) && info.dli_fbase) {
            const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
            f.module = info.dli_fname && *info.dli_fname ? info.dli_fname : "/proc/self/exe";
            f.offset = pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            // The nearest exported symbol below the address, but only if the address lies in it:
            // a stripped library's internal functions have none of their own.
            const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
            if (info.dli_sname && symbol && pc >= start && pc < start + symbol->st_size)
                f.symbol = demangled(info.dli_sname);
            byModule[f.module].push_back(&f);
        } else {
            f.offset = pc;
        }
    }
    for (auto& [module, list] : byModule) resolveLines(module, list);

    std::vector<std::string> lines;
    char where[64];
    for (const Frame& f : frames) {
        std::snprintf(where, sizeof where, "+0x%llx", static_cast<unsigned long long>(f.offset));
        std::string text = !f.function.empty() ? f.function : !f.symbol.empty() ? f.symbol : "?";
        if (!f.line.empty()) text += " at " + f.line;
        text += " (" + (f.module.empty() ? std::string("?") : baseName(f.module)) + where + ")";
        lines.push_back(text);
    }
    return lines;
}

}  // namespace rtcheck
