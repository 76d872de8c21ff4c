// The signal path as the shared signal cases (signal_path_test.cpp) drive it. Each test
// program that compiles those cases names the ways it has of running an instance: the DSP's
// own tests the effect's hooks and its block loop alone, the unit tests the process entries
// of the module and of the adapter.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

class SignalPath {
public:
    virtual ~SignalPath() = default;
    // Noise level 0 and flutter depth 0: the plain delay line.
    virtual void quiet() = 0;
    // Both channels in place, in blocks of `block` frames, in the precision the path carries.
    virtual void process(std::vector<double>& left, std::vector<double>& right, std::size_t block) = 0;
};

struct SignalPathKind {
    const char* name;  // letters, digits and underscores: a test name's last part
    // An instance opened and resumed at the rate.
    std::unique_ptr<SignalPath> (*open)(float rate);
};

// An instance of a SignalPath class whose constructor takes the rate, for SignalPathKind::open.
template <typename Path>
std::unique_ptr<SignalPath> openPath(float rate) {
    return std::make_unique<Path>(rate);
}

inline void PrintTo(const SignalPathKind& kind, std::ostream* os) { *os << kind.name; }

// Defined by each program that compiles the shared cases.
const std::vector<SignalPathKind>& signalPaths();
