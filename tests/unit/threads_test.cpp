// Hosts call from several threads at once and feed whatever their tracks hold: the instance
// lock keeps structural changes apart from process and paint, values shared between threads are
// race-free (ThreadSanitizer runs these too), and bad samples never get out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "editor/tovek_editor.h"
#include "effect_fixture.h"
#include "platform/gui/offscreen/offscreen_frame.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace vst2;

namespace {

bool allFinite(const Stereo& s, double limit = 1) {
    for (const auto* ch : {&s.left, &s.right})
        for (double x : *ch)
            if (!std::isfinite(x) || std::fabs(x) > limit || std::fpclassify(x) == FP_SUBNORMAL)
                return false;
    return true;
}

TEST(InstanceLock, ExclusiveKeepsSharersOutAndWaitsForThem) {
    quenra::InstanceLock lock;
    ASSERT_TRUE(lock.tryShared());
    ASSERT_TRUE(lock.tryShared());  // sharers coexist
    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        lock.lockExclusive();
        acquired = true;
        lock.unlockExclusive();
    });
    // The writer announces itself and waits; newcomers are turned away meanwhile.
    while (lock.tryShared()) lock.unlockShared();
    EXPECT_FALSE(acquired);
    lock.unlockShared();
    lock.unlockShared();
    writer.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(lock.tryShared());
    lock.unlockShared();
}

TEST(InstanceLock, TheHoldingThreadNeitherDeadlocksNorLetsOthersIn) {
    quenra::InstanceLock lock;
    lock.lockExclusive();
    lock.lockExclusive();  // nested structural change
    EXPECT_FALSE(lock.lockShared());  // a call-back from inside goes through without a share
    lock.unlockExclusive();
    bool otherGotIn = true;
    std::thread([&] { otherGotIn = lock.tryShared(); }).join();
    EXPECT_FALSE(otherGotIn);  // still held once
    lock.unlockExclusive();
    std::thread([&] { otherGotIn = lock.tryShared(); }).join();
    EXPECT_TRUE(otherGotIn);
    lock.unlockShared();
}

TEST(Threads, ABlockThatMeetsAStructuralChangeIsSilentAndDoesNotWait) {
    EffectInstance e;
    Stereo loud{std::vector<double>(64, 0.5), std::vector<double>(64, 0.5)};
    e.adapter->lock.lockExclusive();
    Stereo during;
    std::thread audio([&] { during = e.process(loud, 64); });
    audio.join();  // returns at once: process only tries
    e.adapter->lock.unlockExclusive();
    for (double x : during.left) EXPECT_EQ(x, 0);
    for (double x : during.right) EXPECT_EQ(x, 0);
    // It never reached the effect: the gate's count of audio did not move either.
    EXPECT_EQ(e.fx->v.audioFrames, 0.0);
    EXPECT_EQ(e.fx->v.audioSeconds, 0.0);
}

TEST(Threads, ProcessParametersStateAndEditorAllAtOnce) {
    EffectInstance e;
    ASSERT_EQ(e.dispatch(effEditOpen), 1);
    auto* editor = static_cast<CTovekEditor*>(e.adapter->getEditor());
    std::atomic<bool> stop{false};
    std::atomic<int> badBlocks{0};
    std::atomic<int> frames{0};

    // The audio runs until the editor has painted a while too: a fast audio path must not
    // finish before the other threads have met it.
    std::thread audio([&] {
        Stereo in{std::vector<double>(32), std::vector<double>(32)};
        for (int block = 0; block < 3000 || frames.load() < 100; ++block) {
            for (std::size_t i = 0; i < 32; ++i) in.left[i] = in.right[i] = 0.5 * std::sin(0.01 * (block * 32 + i));
            if (!allFinite(e.processFloat(in, 32))) ++badBlocks;
        }
        stop = true;
    });
    std::thread host([&] {
        int n = 0;
        char text[64];
        while (!stop) {
            e.setParameter(n % 5, static_cast<float>((n % 11) / 10.0));
            e.effect->getParameter(e.effect, n % 5);
            e.dispatch(effGetParamDisplay, n % 5, 0, text);
            void* chunk = nullptr;
            auto size = e.dispatch(effGetChunk, 0, 0, &chunk);
            if (n % 50 == 0 && size > 0) {
                std::vector<char> copy(static_cast<const char*>(chunk), static_cast<const char*>(chunk) + size);
                e.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
            }
            if (n % 200 == 0) {
                e.suspend();
                e.resume();
            }
            ++n;
        }
    });
    // The editor's thread: frames, clicks and drags, as a user would.
    while (!stop) {
        e.clock.ms += 34;
        gui::CFrame* frame = editor->getFrame();
        frame->mouseDown({static_cast<double>(20 + frames.load() % 360), 120}, gui::kLButton);
        e.dispatch(effEditIdle);
        frame->mouseUp({130, 30}, 0);
        editor->getView()->invalid();
        gui::offscreenPaintNow(*frame);
        ++frames;
    }
    audio.join();
    host.join();
    EXPECT_EQ(badBlocks, 0);
    EXPECT_GE(frames.load(), 100);
    e.dispatch(effEditClose);
}

// A slider moved while a block runs counts from the next sample, whichever thread moves it:
// the host's interface thread (setParameter) or the editor's (its own write). One block of 20 s
// of silence, the noise ungated at level 1 and no flutter; a second thread sets the level to
// 0 as soon as the block has begun (the effect asks the host for its time information first
// thing in every block). From then on the mix is silent, and it leaves the delay line 401
// samples later: the whole last second is exact silence.
TEST(Threads, ASliderMovedDuringABlockCountsFromTheNextSample) {
    struct Writer {
        const char* name;
        void (*write)(EffectInstance&);
    };
    const Writer writers[] = {
        {"the host's parameter", [](EffectInstance& e) { e.setParameter(3, 0.0f); }},
        {"the editor's write", [](EffectInstance& e) { e.fx->editSlider(TQuenraEffect::kSliderVolume, 0); }},
    };
    constexpr std::size_t kFrames = 882000, kLastSecond = 44100;
    for (Entries entries : kBothEntries)
        for (const Writer& w : writers) {
            SCOPED_TRACE(::testing::Message() << nameOf(entries) << ", " << w.name);
            EffectInstance e(44100, true, entries);
            e.setSlider(TQuenraEffect::kSliderGate, 0);
            e.setSlider(TQuenraEffect::kSliderDepth, 0);
            ASSERT_EQ(static_cast<double>(e.fx->sliderValues[TQuenraEffect::kSliderVolume]), 1.0);
            std::atomic<bool> begun{false};
            e.onHostCall = [&begun](VstInt32 opcode) {
                if (opcode == audioMasterGetTime) begun = true;
            };
            // Already running when the block begins, so that it writes at once.
            std::thread other([&] {
                while (!begun) std::this_thread::yield();
                w.write(e);
            });
            const Stereo out = e.process(Stereo{std::vector<double>(kFrames), std::vector<double>(kFrames)}, kFrames);
            other.join();
            std::size_t sounding = 0;
            for (const std::vector<double>* channel : {&out.left, &out.right})
                for (std::size_t i = kFrames - kLastSecond; i < kFrames; ++i) sounding += (*channel)[i] != 0;
            EXPECT_EQ(sounding, 0u) << "samples of noise in the block's last second";
        }
}

std::vector<float> savedOnThisThread(EffectInstance& e, const float** where = nullptr) {
    void* data = nullptr;
    const auto size = e.dispatch(effGetChunk, 0, 0, &data);
    if (where) *where = static_cast<const float*>(data);
    if (size <= 0 || !data) return {};
    const auto* f = static_cast<const float*>(data);
    return std::vector<float>(f, f + size / 4);
}

TEST(SaveCopies, EachThreadKeepsItsOwnUntilEightOthersHaveSaved) {
    EffectInstance e;
    // Threads stay alive until the end, so each has an id of its own.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::thread> threads;
    std::vector<const float*> where(10);
    std::vector<std::vector<float>> copies(10);
    auto saveOn = [&](std::size_t k) {
        std::promise<void> saved;
        std::future<void> done = saved.get_future();
        threads.emplace_back([&, k, p = std::move(saved)]() mutable {
            e.setSlider(4, 100.0 + static_cast<double>(k));
            copies[k] = savedOnThisThread(e, &where[k]);
            p.set_value();
            released.wait();
        });
        done.wait();
    };
    saveOn(0);
    const std::vector<float> first = copies[0];
    for (std::size_t k = 1; k < 8; ++k) saveOn(k);
    // Saves of seven other threads and a restore of another state leave thread 0's bytes alone.
    std::vector<float> other = first;
    other[4] = 999;
    e.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(other.size() * 4), other.data());
    EXPECT_EQ(std::vector<float>(where[0], where[0] + first.size()), first);
    EXPECT_EQ(first[4], 100);
    // A ninth thread takes over, in place, the copy of the thread that saved longest ago.
    saveOn(8);
    EXPECT_EQ(where[8], where[0]);
    EXPECT_EQ(where[0][4], 108);
    for (std::size_t k = 1; k < 8; ++k) {
        EXPECT_NE(where[k], where[0]);
        EXPECT_EQ(where[k][4], 100.0f + static_cast<float>(k)) << k;
    }
    // The test's own thread, a tenth, takes over the next oldest (thread 1's) and keeps it.
    const float* mine = nullptr;
    const float* mineAgain = nullptr;
    savedOnThisThread(e, &mine);
    savedOnThisThread(e, &mineAgain);
    EXPECT_EQ(mine, where[1]);
    EXPECT_EQ(mineAgain, mine);
    EXPECT_EQ(where[2][4], 102);
    release.set_value();
    for (std::thread& t : threads) t.join();
}

TEST(Threads, OnlyTheFirstRestoreWaitsForProcessToStepAside) {
    EffectInstance e;
    std::vector<float> chunk = savedOnThisThread(e);
    ASSERT_EQ(chunk.size(), 65u);
    ASSERT_EQ(e.dispatch(effSetChunk, 0, 260, chunk.data()), 260);
    // A block in progress holds a share. A later restore goes ahead beside it ...
    ASSERT_TRUE(e.adapter->lock.tryShared());
    chunk[4] = 123;
    auto later = std::async(std::launch::async, [&] { return e.dispatch(effSetChunk, 0, 260, chunk.data()); });
    const bool finished = later.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    e.adapter->lock.unlockShared();
    EXPECT_TRUE(finished) << "a restore after the first waited for the block";
    EXPECT_EQ(later.get(), 260);
    EXPECT_EQ(e.fx->sliderValues[4], 123);

    // ... while the first one on an instance rebuilds its layout only once the block is done.
    EffectInstance fresh;
    ASSERT_TRUE(fresh.adapter->lock.tryShared());
    auto first = std::async(std::launch::async, [&] { return fresh.dispatch(effSetChunk, 0, 260, chunk.data()); });
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(fresh.fx->initCount, 0);
    fresh.adapter->lock.unlockShared();
    EXPECT_EQ(first.get(), 260);
    EXPECT_EQ(fresh.fx->initCount, 1);
}

TEST(Threads, ProcessingFromAThreadOtherThanTheCreator) {
    EffectInstance e;
    std::thread audio([&] {
        for (int i = 0; i < 9999; ++i) {
            Stereo out = e.process(impulse(16, 0, 0.5), 16);
            ASSERT_TRUE(allFinite(out));
        }
    });
    audio.join();
}

// Subnormal samples cost a hundred times a normal one and carry nothing audible: the process
// entries flush them, so quiet subnormal input through the plain line comes out as exact zeros,
// in both precisions and through either entries (every other bad sample: signal_path_test.cpp).
TEST(BadInput, SubnormalSamplesComeOutAsZeros) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const float tinyFloat = std::numeric_limits<float>::denorm_min();
    for (Entries entries : kBothEntries)
        for (bool singlePrecision : {false, true}) {
            SCOPED_TRACE(::testing::Message() << nameOf(entries) << (singlePrecision ? ", float" : ", double"));
            EffectInstance plain(44100, true, entries);
            plain.quiet();
            const double a = singlePrecision ? static_cast<double>(tinyFloat) : 1e-310;
            const double b = singlePrecision ? -static_cast<double>(1e-40f) : -tiny;
            for (double x : {a, b})  // subnormal in the precision the block carries
                ASSERT_EQ(singlePrecision ? std::fpclassify(static_cast<float>(x)) : std::fpclassify(x), FP_SUBNORMAL);
            const Stereo out = plain.process(Stereo{std::vector<double>(2048, a), std::vector<double>(2048, b)}, 512,
                                             singlePrecision);
            for (const std::vector<double>* channel : {&out.left, &out.right})
                for (double x : *channel) ASSERT_EQ(x, 0.0);
        }
}

#if defined(__SSE2__)
TEST(BadInput, TheHostsFloatingPointModeIsLeftAsItWas) {
    EffectInstance e;
    const unsigned before = _mm_getcsr();
    e.process(impulse(64, 0, 1e-310), 64);
    EXPECT_EQ(_mm_getcsr(), before);
}
#endif

}  // namespace
