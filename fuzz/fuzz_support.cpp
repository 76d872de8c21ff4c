/*
 * Holds the process-wide state and the checks that the fuzz targets run the plug-in against. An
 * instance is built around a host callback that answers from one shared struct, which the input
 * edits through host(), and is torn down by the close request. A process call goes through
 * processChecked, which picks the sample type, and run, which fills guarded buffers, counts
 * allocations around the call and then inspects what came back. A broken rule ends in fail, which
 * does not return.
 */
#include "fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "adapter/tovek.h"

using namespace vst2;

// fontconfig drops parts of the configuration it parses on first use; that is its own, made
// once per process, and not a leak of ours. Built in, so a reproducer run by hand agrees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fuzz {

// The message is flushed first because the trap ends the process without the normal exit work.
void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** velmora fuzz check failed: %s\n    at %s:%d\n", what, file, line);
    std::fflush(stderr);
    __builtin_trap();
}

// ------------------------------------------------------------------------------------ host

namespace {

HostAnswers answers;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime:
        // Hands out the address of the shared struct, so an edit made through host() shows at the
        // next request.
        return answers.haveTime ? reinterpret_cast<VstIntPtr>(&answers.time) : 0;
    default: return 0;
    }
}

}  // namespace

HostAnswers& host() { return answers; }

void resetHost() {
    answers = HostAnswers{};
    answers.time.sampleRate = 44100;
    answers.time.tempo = 120;
    answers.time.timeSigNumerator = 4;
    answers.time.timeSigDenominator = 4;
    answers.time.flags = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid;
}

// -------------------------------------------------------------------------------- instance

Instance::Instance() {
    // The effect has to exist before create() takes it, and gets its adapter pointer only once
    // create() has returned one.
    fx = new TQuenraEffect();
    adapter = CTovek::create(hostCallback, fx, tovekCallbacks());
    FUZZ_CHECK(adapter != nullptr);
    fx->adapter = adapter;
    // The effect keeps a pointer into this object. The destructor body closes the instance before
    // the clock member goes away.
    fx->time = &clock;
    effect = adapter->getAeffect();
}

Instance::~Instance() { close(); }

VstIntPtr Instance::dispatch(VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect ? effect->dispatcher(effect, op, index, value, ptr, opt) : 0;
}

void Instance::close() {
    if (!effect) return;
    // Must come before the pointers are cleared, since dispatch() does nothing once effect is
    // null. Clearing them makes a second close(), such as the destructor's, return early.
    dispatch(effClose);
    effect = nullptr;
    adapter = nullptr;
    fx = nullptr;
}

// ------------------------------------------------------------------------------------ text

GuardedText::GuardedText() { std::memset(bytes, kUntouched, sizeof bytes); }

// With a limit of 8, a zero must lie in bytes 0 to 7 and bytes 8 to 255 must still hold the fill.
// A limit of 0 asks for no terminator, only an intact buffer.
bool GuardedText::keptTo(std::size_t limit) const {
    if (limit > sizeof bytes) return false;
    if (limit > 0 && !std::memchr(bytes, 0, limit)) return false;
    for (std::size_t i = limit; i < sizeof bytes; ++i)
        if (static_cast<unsigned char>(bytes[i]) != kUntouched) return false;
    return true;
}

// ----------------------------------------------------------------------------- allocations

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> watched{0};

void onMalloc(const volatile void*, std::size_t) {
    if (!watching.load(std::memory_order_relaxed)) return;
    // The first one shows where; the check after the call stops the run.
    if (watched.fetch_add(1, std::memory_order_relaxed) == 0) {
        // The count is already raised here, so an allocation made while printing cannot start a
        // second report.
        std::fprintf(stderr, "\n*** allocation on the audio path:\n");
        __sanitizer_print_stack_trace();
    }
}

void onFree(const volatile void*) {}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

}  // namespace

// Switching on clears the count; switching off keeps it, so it can be read after the call.
void watchAllocations(bool on) {
    if (on) watched.store(0, std::memory_order_relaxed);
    watching.store(on && hooksInstalled, std::memory_order_relaxed);
}

std::size_t allocationsWatched() { return watched.load(std::memory_order_relaxed); }

// --------------------------------------------------------------------------------- process

namespace {

constexpr int kGuardSamples = 8;

// A value no processed output may carry, so an untouched sample is told from a written one.
template <typename T>
constexpr T kSentinel = T(7.25);

// Casting an out-of-range double to float is undefined in C++, so 1e300 is mapped to infinity
// explicitly. NaN fails the comparison and passes through the cast.
template <typename T>
T narrow(double x) {
    if constexpr (std::is_same_v<T, float>) {
        // Beyond the float range the host's own conversion would give an infinity.
        if (std::fabs(x) > std::numeric_limits<float>::max())
            return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return static_cast<float>(x);
    } else {
        return x;
    }
}

// Compares bytes because a NaN input sample would not equal itself.
bool sameBits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

template <typename T, typename Call>
void run(const Block& block, bool noAllocation, Call call) {
    // With frames at -5, n is 0 and the buffers are 8 guard samples, yet the plug-in is still told
    // -5.
    const auto n = static_cast<std::size_t>(std::max(block.frames, 0));
    const std::size_t size = n + kGuardSamples;
    std::vector<T> inL(size, kSentinel<T>), inR(size, kSentinel<T>);
    for (std::size_t i = 0; i < n; ++i) {
        inL[i] = narrow<T>(block.left[i]);
        inR[i] = narrow<T>(block.right[i]);
    }
    const std::vector<T> givenL = inL, givenR = inR;
    std::vector<T> outL(size, kSentinel<T>), outR(size, kSentinel<T>);

    T* ins[] = {inL.data(), inR.data()};
    T* outs[] = {outL.data(), outR.data()};
    T** outputs = block.inPlace ? ins : outs;

    // The buffers are allocated before this point, so only the plug-in's own call is counted.
    watchAllocations(noAllocation);
    call(ins, outputs, block.frames);
    watchAllocations(false);
    // The flag is tested first because a count from an earlier block may remain when watching was
    // not switched on.
    FUZZ_CHECK(!noAllocation || allocationsWatched() == 0);

    if (!block.inPlace) {
        // Hosts reuse their input buffers; the plug-in only reads them.
        FUZZ_CHECK(sameBits(inL.data(), givenL.data(), size * sizeof(T)));
        FUZZ_CHECK(sameBits(inR.data(), givenR.data(), size * sizeof(T)));
    }
    for (T* out : {outputs[0], outputs[1]}) {
        for (std::size_t i = 0; i < n; ++i) {
            FUZZ_CHECK(std::isfinite(out[i]));
            // The 7.25 prefill lies outside this range, so a skipped sample fails here unless the
            // block is in place, where it still holds its input.
            FUZZ_CHECK(out[i] >= T(-1) && out[i] <= T(1));
        }
        for (std::size_t i = n; i < size; ++i) FUZZ_CHECK(out[i] == kSentinel<T>);
    }
}

}  // namespace

void processChecked(AEffect* effect, const Block& block, bool noAllocation) {
    // Clamping comes before the cast, which would turn a negative count into a huge size. run()
    // indexes both channels without bounds checks and relies on this.
    FUZZ_CHECK(block.left.size() >= static_cast<std::size_t>(std::max(block.frames, 0)));
    FUZZ_CHECK(block.right.size() >= static_cast<std::size_t>(std::max(block.frames, 0)));
    if (block.doublePrecision)
        run<double>(block, noAllocation, [effect](double** in, double** out, VstInt32 frames) {
            effect->processDoubleReplacing(effect, in, out, frames);
        });
    else
        run<float>(block, noAllocation, [effect](float** in, float** out, VstInt32 frames) {
            effect->processReplacing(effect, in, out, frames);
        });
}

}  // namespace fuzz
