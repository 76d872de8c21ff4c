/*
 * Renders one test case through a plug-in module and reduces the output to a hash, a frame count
 * and a list of faults. The module is loaded, one or two instances are set up, and the input then
 * goes through them block by block, with the case's steps applied between blocks. Buffers carry
 * marked samples around and inside each block, so stray writes become faults and unwritten samples
 * change the hash. Lifetimes nest strictly: instances go before the module, and the module must be
 * gone before a digest is returned.
 */
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include "vsthost.h"

namespace velmora_digest {

namespace {

// Running hash over bytes in the order given. How the bytes are split into calls makes no
// difference: one add of 8 bytes equals two adds of 4.
class Fnv1a {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        // The multiplication wraps modulo 2^64, which unsigned arithmetic guarantees and the hash
        // relies on.
        for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A bit pattern no plug-in writes by accident, compared bitwise: a signalling NaN.
template <typename Sample>
Sample pattern(std::uint64_t bits) {
    // The bits are copied with memcpy, not converted, so the sample holds exactly this pattern. A
    // 4-byte sample takes the low 32 bits.
    Sample s;
    if constexpr (sizeof(Sample) == 4) {
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&s, &b, sizeof s);
    } else {
        std::memcpy(&s, &bits, sizeof s);
    }
    return s;
}
template <typename Sample>
Sample guardSample() {
    // The exponent bits are all ones and the top mantissa bit is clear in both widths. A NaN never
    // equals itself, so these values have to be compared with memcmp, as guardIntact does.
    return pattern<Sample>(sizeof(Sample) == 4 ? 0x7FA5A5A5u : 0x7FF4A5A5A5A5A5A5ull);
}
// What an output holds before the call: a module that leaves a sample unwritten shows.
template <typename Sample>
Sample unwrittenSample() {
    // Differs from the guard pattern. It is not searched for afterwards: a sample left unwritten
    // is hashed with these bits and so changes the digest.
    return pattern<Sample>(sizeof(Sample) == 4 ? 0x7FB0D1E5u : 0x7FF6D1E5D1E5D1E5ull);
}

// An overrun is noticed when it touches one of the 64 frames right behind the block.
constexpr std::int32_t kGuardFrames = 64;

// Two channels of room for the largest block, each followed by guard frames.
template <typename Sample>
class Channels {
public:
    // A capacity of 512 gives a stride of 576 and 1152 samples in all, the second channel starting
    // at 576. The pointers lead into storage_, so it must not be resized, and a copied object
    // would still point into the first one's storage.
    explicit Channels(std::int32_t capacity)
        : stride_(static_cast<std::size_t>(capacity) + kGuardFrames), storage_(2 * stride_) {
        pointers_[0] = storage_.data();
        pointers_[1] = storage_.data() + stride_;
    }
    Sample** pointers() { return pointers_; }
    Sample* channel(int c) { return pointers_[c]; }
    // The guard sits directly behind the current block, not at the end of the buffer: a block of
    // 100 frames is guarded at 100 to 163. The frame count must not exceed the capacity, and
    // guardIntact needs the same count.
    void guard(std::int32_t frames) {
        for (Sample* p : pointers_) std::fill(p + frames, p + frames + kGuardFrames, guardSample<Sample>());
    }
    bool guardIntact(std::int32_t frames) const {
        const Sample g = guardSample<Sample>();
        for (const Sample* p : pointers_)
            for (std::int32_t i = 0; i < kGuardFrames; ++i)
                if (std::memcmp(&p[frames + i], &g, sizeof g) != 0) return false;
        return true;
    }

private:
    std::size_t stride_;
    std::vector<Sample> storage_;
    Sample* pointers_[2];
};

struct Instance {
    std::unique_ptr<vsthost::Plugin> plugin;
    std::vector<unsigned char> saved;  // the chunk the host kept (SaveChunk)
};

bool stillLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only if the library is already in memory, but that handle counts
    // as a reference. Without the dlclose the query itself would keep the module loaded.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
#endif
}

// The libraries the module brought in (X11, cairo, fontconfig, ...) stay loaded from its first
// load on: only the module's own state has to start afresh for each case, and libraries loaded
// again and again run their start-up each time and keep what it allocated, which a sanitizer
// build's leak check reports. (The Windows module is linked statically: nothing to keep.)
void keepDependencies(const std::string& path) {
#if !defined(_WIN32)
    // Done once per process, whatever the path. The flag is set only after the list was walked, so
    // a failed attempt is repeated with the next case.
    static bool kept = false;
    if (kept) return;
    void* self = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!self) return;
    link_map* module = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &module) == 0 && module) {
        // The list covers the whole process, so the walk first goes back to its head. Each dlopen
        // here adds a reference that is deliberately not given back. The module itself is skipped,
        // as are entries without a name, such as the main program.
        link_map* m = module;
        while (m->l_prev) m = m->l_prev;
        for (; m; m = m->l_next)
            if (m != module && m->l_name && *m->l_name) dlopen(m->l_name, RTLD_NOW | RTLD_NOLOAD);
        kept = true;
    }
    // Gives back the reference taken above; otherwise the module could not unload and render would
    // throw.
    dlclose(self);
#else
    static_cast<void>(path);
#endif
}

// Good for a single run, since hash, frame count and fault flags accumulate in the members. The
// case and the module are held by reference and must outlive it.
class Renderer {
public:
    Renderer(const Case& c, const vsthost::Module& module) : case_(c), module_(module) {
        // The case needs at least one block size, as the result of max_element is dereferenced.
        // Later BlockSize steps count too: blocks of 64 and 512 with a step to 1024 give a
        // capacity of 1024.
        capacity_ = *std::max_element(c.blocks.begin(), c.blocks.end());
        for (const Step& s : c.steps)
            if (s.kind == Step::Kind::BlockSize)
                capacity_ = std::max(capacity_, static_cast<std::int32_t>(s.value));
    }

    Digest run() {
        // The largest block the case starts with, as a host announces it.
        const std::int32_t announced = *std::max_element(case_.blocks.begin(), case_.blocks.end());
        host_.setSampleRate(case_.rate);
        host_.setBlockSize(announced);
        // Both instances are created before either is configured, and first_ always comes first,
        // so the order of creation within a load is fixed.
        create(first_);
        if (case_.twin) create(second_);
        // Rate and block size are set before open, the setup steps follow it, and resume comes
        // last so that it sees the finished setup.
        for (Instance* i : instances()) {
            i->plugin->setSampleRate(static_cast<float>(case_.rate));
            i->plugin->setBlockSize(announced);
            i->plugin->open();
            for (const Step& s : case_.setup) apply(*i, s);
            if (case_.resumeFirst) i->plugin->resume();
        }

        Signal signal(case_.input, case_.rate);
        std::vector<double> left(static_cast<std::size_t>(capacity_)), right(left.size());
        Channels<float> floatIn(capacity_), floatOut(capacity_);
        Channels<double> doubleIn(capacity_), doubleOut(capacity_);
        std::vector<std::int32_t> blocks = case_.blocks;
        std::size_t next = 0, nextTwin = 0, call = 0, blockAt = 0;
        std::int64_t at = 0;
        while (at < case_.frames) {
            // Steps take effect at block starts and must be sorted by atFrame, because the loop
            // stops at the first one still ahead. With blocks of 64, a step at frame 100 is
            // applied before frame 128.
            for (; next < case_.steps.size() && case_.steps[next].atFrame <= at; ++next) {
                const Step& s = case_.steps[next];
                for (Instance* i : instances()) apply(*i, s);
                if (s.kind == Step::Kind::BlockSize) {
                    // One fixed size replaces the whole cycle of sizes from here on.
                    blocks = {static_cast<std::int32_t>(s.value)};
                    blockAt = 0;
                }
            }
            // Steps for the second instance alone come after the shared ones due at the same
            // point. They presuppose a twin, since second_ has no plug-in otherwise.
            for (; nextTwin < case_.twinSteps.size() && case_.twinSteps[nextTwin].atFrame <= at; ++nextTwin)
                apply(second_, case_.twinSteps[nextTwin]);
            // The sizes are used in rotation and the last block is cut to fit: 1000 frames with
            // sizes 256 and 300 give 256, 300, 256 and 188. Sizes must be above zero, or the loop
            // would not advance.
            const auto n = static_cast<std::int32_t>(
                std::min<std::int64_t>(blocks[blockAt++ % blocks.size()], case_.frames - at));
            signal.fill(left.data(), right.data(), n);
            // Alternating starts with floats: calls 0, 2, 4 use floats and calls 1, 3, 5 doubles.
            // The twin uses the same precision within a call.
            const bool doubles = case_.precision == Precision::Double ||
                                 (case_.precision == Precision::Alternating && call % 2 == 1);
            ++call;
            // Both instances get the same input and share the buffers, which process refills each
            // time, so nothing carries over from one to the other.
            for (Instance* i : instances()) {
                if (doubles)
                    process(*i, doubleIn, doubleOut, left, right, n);
                else
                    process(*i, floatIn, floatOut, left, right, n);
            }
            at += n;
            frames_ += n;
        }
        for (Instance* i : instances()) {
            i->plugin->suspend();
            i->plugin->close();
        }
        // Added last, as raw bytes in the machine's byte order.
        hash_.add(&frames_, sizeof frames_);
        return Digest{hash_.value(), frames_, faults()};
    }

private:
    std::vector<Instance*> instances() {
        if (case_.twin) return {&first_, &second_};
        return {&first_};
    }

    void create(Instance& i) {
        std::string why;
        i.plugin = vsthost::Plugin::create(module_, host_, &why);
        if (!i.plugin) throw std::runtime_error("module '" + module_.path() + "' made no instance: " + why);
        const vst2::AEffect& e = *i.plugin->effect();
        // Channels has room for exactly two channels. Both precisions are demanded even if the
        // case uses only one.
        if (e.numInputs != 2 || e.numOutputs != 2 || !(e.flags & vst2::effFlagsCanReplacing) ||
            !(e.flags & vst2::effFlagsCanDoubleReplacing))
            throw std::runtime_error("module '" + module_.path() +
                                     "' is not a stereo effect that processes floats and doubles");
    }

    void apply(Instance& i, const Step& s) {
        vsthost::Plugin& p = *i.plugin;
        using K = Step::Kind;
        switch (s.kind) {
            case K::Parameter:
                p.setParameter(s.index, static_cast<float>(s.value));
                break;
            case K::Chunk:
                // An empty vector's data() may or may not be null, so null is passed explicitly.
                p.setChunk(s.bytes.empty() ? nullptr : s.bytes.data(), static_cast<std::int32_t>(s.bytes.size()),
                           false);
                break;
            case K::SaveChunk: {
                const vsthost::Plugin::Chunk c = p.getChunk(false);
                const auto* b = static_cast<const unsigned char*>(c.data);
                // The bytes are copied, so a later restore does not depend on the pointer getChunk
                // returned. A null pointer or a size of zero or less leaves saved empty.
                i.saved.assign(b, b + (b && c.size > 0 ? c.size : 0));
                break;
            }
            case K::RestoreSaved:
                // Each instance gets back its own bytes, even when one step saved both.
                p.setChunk(i.saved.data(), static_cast<std::int32_t>(i.saved.size()), false);
                break;
            case K::Suspend:
                p.suspend();
                break;
            case K::Resume:
                p.resume();
                break;
            case K::SampleRate:
                // The host changes before the plug-in is told, so the two agree during the call.
                // The input signal keeps the case's starting rate.
                host_.setSampleRate(s.value);
                p.setSampleRate(static_cast<float>(s.value));
                break;
            case K::BlockSize:
                host_.setBlockSize(static_cast<std::int32_t>(s.value));
                p.setBlockSize(static_cast<std::int32_t>(s.value));
                break;
        }
    }

    // Runs one block through one instance, checks the buffers around the call and hashes the
    // result. The double input is converted to the sample type here, while left and right stay
    // unchanged for the next instance.
    template <typename Sample>
    void process(Instance& i, Channels<Sample>& in, Channels<Sample>& out, const std::vector<double>& left,
                 const std::vector<double>& right, std::int32_t n) {
        for (std::int32_t f = 0; f < n; ++f) {
            in.channel(0)[f] = static_cast<Sample>(left[static_cast<std::size_t>(f)]);
            in.channel(1)[f] = static_cast<Sample>(right[static_cast<std::size_t>(f)]);
        }
        in.guard(n);
        // In place, the module reads and writes the same buffer, and out is not used at all.
        Channels<Sample>& result = case_.inPlace ? in : out;
        if (!case_.inPlace) {
            out.guard(n);
            for (int c = 0; c < 2; ++c) std::fill(out.channel(c), out.channel(c) + n, unwrittenSample<Sample>());
        }
        if constexpr (sizeof(Sample) == sizeof(float))
            i.plugin->processReplacing(in.pointers(), result.pointers(), n);
        else
            i.plugin->processDoubleReplacing(in.pointers(), result.pointers(), n);
        // The flags are never cleared, so one bad block of either instance marks the whole case.
        if (!in.guardIntact(n) || (!case_.inPlace && !out.guardIntact(n))) wrotePast_ = true;
        if (!case_.inPlace) {
            // Compares bits after the same conversion that filled the buffer. Comparing values
            // would report an untouched NaN as changed and miss a change from 0 to -0.
            auto same = [](Sample a, double b) {
                const auto s = static_cast<Sample>(b);
                return std::memcmp(&a, &s, sizeof a) == 0;
            };
            for (std::int32_t f = 0; f < n; ++f) {
                const auto k = static_cast<std::size_t>(f);
                if (!same(in.channel(0)[f], left[k]) || !same(in.channel(1)[f], right[k])) wroteInput_ = true;
            }
        }
        // Samples go in at their own width, so a stereo frame adds 8 bytes as floats and 16 as
        // doubles.
        for (std::int32_t f = 0; f < n; ++f) {
            hash_.add(&result.channel(0)[f], sizeof(Sample));
            hash_.add(&result.channel(1)[f], sizeof(Sample));
        }
    }

    std::string faults() const {
        std::string f;
        if (wrotePast_) f += " wrote-past-the-block";
        if (wroteInput_) f += " wrote-into-the-input";
        // Each fault brings a leading space as separator; the first one is cut off.
        return f.empty() ? f : f.substr(1);
    }

    const Case& case_;
    const vsthost::Module& module_;
    vsthost::Host host_;
    // Declared after host_, so the plug-ins are destroyed while the host they were created with
    // still exists.
    Instance first_, second_;
    std::int32_t capacity_ = 0;
    Fnv1a hash_;
    std::int64_t frames_ = 0;
    bool wrotePast_ = false, wroteInput_ = false;
};

}  // namespace

Digest render(const std::string& modulePath, const Case& c) {
    Digest d;
    {
        // The inner scope matters: the renderer with its instances is destroyed first, then the
        // module, and only after that can stillLoaded tell whether the library has gone.
        vsthost::Module module;
        if (!module.load(modulePath)) throw std::runtime_error(module.error());
        keepDependencies(modulePath);
        Renderer r(c, module);
        d = r.run();
    }
    if (stillLoaded(modulePath))
        throw std::runtime_error("module '" + modulePath +
                                 "' stays loaded once its instances are closed and it is released, so "
                                 "the next case's instance would not be the first of its load");
    return d;
}

std::string digestLine(const Case& c, const Digest& d) {
    char hash[32];
    // Padded to 16 digits so the columns line up: 0x1f prints as 000000000000001f. The cast makes
    // the argument fit %llx where uint64_t is another type.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(d.hash));
    std::string line = c.name + "  " + hash + "  " + std::to_string(d.frames);
    if (!d.faults.empty()) line += "  " + d.faults;
    return line;
}

}  // namespace velmora_digest
