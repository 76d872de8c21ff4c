// Values the editor's thread and the audio thread both touch, and the lock that keeps
// structural changes away from both.
#pragma once

#include <atomic>
#include <thread>

namespace quenra {

// A double read and written with relaxed atomics: on x86-64 these are the plain loads and
// stores the code would make anyway, but a reader on another thread sees whole values and the
// program has no data race. It copies like a double, so records holding it stay regular.
class RelaxedDouble {
public:
    RelaxedDouble(double x = 0) noexcept : value(x) {}
    RelaxedDouble(const RelaxedDouble& o) noexcept : value(o.load()) {}
    RelaxedDouble& operator=(const RelaxedDouble& o) noexcept {
        store(o.load());
        return *this;
    }
    RelaxedDouble& operator=(double x) noexcept {
        store(x);
        return *this;
    }
    operator double() const noexcept { return load(); }
    double load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(double x) noexcept { value.store(x, std::memory_order_relaxed); }

private:
    std::atomic<double> value;
};
static_assert(std::atomic<double>::is_always_lock_free);

// One instance's lock. Structural changes (open, resume, suspend, state restore, close) hold
// it exclusively; process and paint share it. The audio thread only ever tries: it never waits,
// never sleeps and never enters the kernel for it. The other threads wait by yielding, which is
// fine where they run and keeps the lock free of system objects.
class InstanceLock {
public:
    // Shared, if no structural change holds or awaits the lock.
    bool tryShared() noexcept {
        unsigned s = state.load(std::memory_order_relaxed);
        while (!(s & kWriter)) {
            if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    // Blocks while a structural change runs, except on the thread running it: a host that
    // calls back into the plug-in from inside resume must not deadlock it. Returns whether a
    // share was taken (and must be given back).
    bool lockShared() noexcept {
        for (;;) {
            if (tryShared()) return true;
            if (owner.load(std::memory_order_acquire) == std::this_thread::get_id()) return false;
            std::this_thread::yield();
        }
    }
    void unlockShared() noexcept { state.fetch_sub(1, std::memory_order_release); }

    // Announces itself first, so no new sharer gets in, then waits for the sharers to leave.
    // The thread holding it may take it again (a nested structural change).
    void lockExclusive() noexcept {
        if (owner.load(std::memory_order_acquire) == std::this_thread::get_id()) {
            ++depth;
            return;
        }
        unsigned s = state.load(std::memory_order_relaxed);
        for (;;) {
            if (!(s & kWriter) && state.compare_exchange_weak(s, s | kWriter,
                                                              std::memory_order_acquire,
                                                              std::memory_order_relaxed))
                break;
            if (s & kWriter) {
                std::this_thread::yield();
                s = state.load(std::memory_order_relaxed);
            }
        }
        owner.store(std::this_thread::get_id(), std::memory_order_release);
        while (state.load(std::memory_order_acquire) != kWriter) std::this_thread::yield();
    }
    void unlockExclusive() noexcept {
        if (depth > 0) {
            --depth;
            return;
        }
        owner.store(std::thread::id(), std::memory_order_release);
        state.fetch_and(~kWriter, std::memory_order_release);
    }

private:
    static constexpr unsigned kWriter = 1u << 31;
    std::atomic<unsigned> state{0};
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // nested holds; only the owner touches it
};

class SharedSection {
public:
    explicit SharedSection(InstanceLock& l) : lock(l), held(l.lockShared()) {}
    ~SharedSection() {
        if (held) lock.unlockShared();
    }
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

private:
    InstanceLock& lock;
    bool held;
};

class ExclusiveSection {
public:
    explicit ExclusiveSection(InstanceLock& l) : lock(l) { lock.lockExclusive(); }
    ~ExclusiveSection() { lock.unlockExclusive(); }
    ExclusiveSection(const ExclusiveSection&) = delete;
    ExclusiveSection& operator=(const ExclusiveSection&) = delete;

private:
    InstanceLock& lock;
};

}  // namespace quenra
