// Threads: the calls hosts make from other threads while audio runs — parameters, the editor,
// chunks — and processing from a thread that did not create the instance.
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "checks.h"
#include "display.h"

namespace velmora_validate {

namespace {

// Problems found on another thread, handed over under a lock.
class SharedProblems {
public:
    // Called from whichever thread finds a problem; the lock keeps two additions, or an addition
    // and a take(), from touching the list at once.
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.add(what);
    }
    // Copies the list out under the lock and leaves it in place, so a second call would return the
    // same problems again.
    Problems take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return problems_;
    }

private:
    std::mutex mutex_;
    Problems problems_;
};

// Processes blocks of noise on a thread of its own until told to stop (or `blocks` are done),
// optionally paced in real time.
class AudioThread {
public:
    // The worker starts inside the constructor. Its random generator is split off here, on the
    // constructing thread, so the worker does not draw from c.random.
    AudioThread(Context& c, Instance& instance, std::int32_t frames, long blocks, bool realTime)
        : c_(c), instance_(instance), frames_(frames), blocks_(blocks), realTime_(realTime),
          random_(c.random.split()), thread_([this] { run(); }) {}
    // Leaving the scope is enough to end the thread, even through an exception, so it is joined
    // before an instance declared outside that scope goes away.
    ~AudioThread() { stop(); }

    // Tells it to stop after the block it is in, and waits.
    void stop() {
        // The flag has to be set before the wait: a run with blocks_ at 0 has no other end, and
        // join() alone would not return.
        stop_ = true;
        join();
    }
    // Waits for all of a bounded run.
    void join() {
        // Both stop() and the destructor come here, and joining a std::thread twice throws, so
        // later calls do nothing.
        if (thread_.joinable()) thread_.join();
    }
    const Scan& scan() const { return scan_; }  // after stop() or join()

private:
    void run() {
        Audio<float> audio(c_.facts.channels(), frames_);
        // The playing time of one block at kDefaultRate; at 48000 frames a second, for example,
        // 480 frames would give 10 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frames_ / kDefaultRate));
        auto due = std::chrono::steady_clock::now();
        for (long i = 0; !stop_ && (blocks_ <= 0 || i < blocks_); ++i) {
            audio.noise(random_);
            scan_.add(audio.run(instance_.plugin(), c_.facts.numOutputs, false,
                                "block " + std::to_string(i)));
            if (realTime_) {
                // The deadline moves on from the previous deadline, not from now, so processing
                // time does not add up as drift. After a slow block sleep_until returns at once
                // and the loop catches up.
                due += period;
                std::this_thread::sleep_until(due);
            }
        }
    }

    Context& c_;
    Instance& instance_;
    std::int32_t frames_;
    long blocks_;
    bool realTime_;
    Random random_;
    Scan scan_;
    std::atomic<bool> stop_{false};
    // Declared last because members are initialised in declaration order: run() may begin at once
    // and needs random_, scan_ and stop_ already built.
    std::thread thread_;
};

std::string blocksText(const Scan& s, std::int32_t frames) {
    return std::to_string(s.blocks) + " blocks of " + std::to_string(frames) + " frames";
}

// One thread processes a bounded run while another sets, reads and displays random parameters
// until that run ends. How many calls fit in depends on the scheduler, so the count is reported
// and not judged.
Outcome parametersWhileProcessing(Context& c) {
    if (c.facts.numParams <= 0) return skipped("no parameters");
    constexpr long kBlocks = 500;
    constexpr std::int32_t kFrames = 32;
    auto instance = c.started(kDefaultRate, kFrames);
    SharedProblems problems;
    // running holds the audio back until the other thread is up, so a short run cannot finish
    // before the calls begin; audioDone ends the calling loop.
    std::atomic<bool> running{false}, audioDone{false};
    std::atomic<long> calls{0};
    Random random = c.random.split();
    std::thread other([&] {
        running = true;
        while (!audioDone) {
            const auto i = static_cast<std::int32_t>(random.below(static_cast<std::uint32_t>(c.facts.numParams)));
            instance->plugin().setParameter(i, static_cast<float>(random.uniform()));
            // The value read back is only tested for being finite, not for matching the one just
            // set.
            const float v = instance->plugin().getParameter(i);
            if (!std::isfinite(v)) problems.add("parameter " + std::to_string(i) + " reads " + valueText(v));
            const vsthost::TextAnswer text = instance->plugin().parameterDisplay(i);
            if (text.overrun || !text.terminated)
                problems.add("display text of parameter " + std::to_string(i) + " is not within 8 bytes");
            calls += 3;
        }
    });
    while (!running) std::this_thread::yield();
    Scan scan;
    {
        // 500 blocks of 32 frames, 16000 in all, run unpaced; join() waits for the whole run.
        AudioThread audio(c, *instance, kFrames, kBlocks, false);
        audio.join();
        scan = audio.scan();
    }
    // Raised only once the audio has ended, so calls overlap the run to its last block. The join
    // must come before take() and before the captured locals go out of scope.
    audioDone = true;
    other.join();
    Problems found = problems.take();
    if (!scan.ok()) found.add(scan.problem());
    return found.verdict(blocksText(scan, kFrames) + " on one thread, " + std::to_string(calls.load()) +
                         " set/get/display calls on another, " + peakText(scan.peak));
}

// The editor runs on the calling thread while a second thread processes in real time. The verdict
// rests on the editor opening and on the scan of the audio.
Outcome editorWhileProcessing(Context& c) {
    if (!c.window) throw CheckError("no host window for the editor");
    auto instance = c.started();
    const std::vector<float> before = readParameters(instance->plugin(), c.facts.numParams);
    if (!instance->plugin().editOpen(c.window->handle()))
        return failed("effEditOpen answered 0: the editor did not open");
    const int clicksBefore = c.window->clicks();
    const auto start = std::chrono::steady_clock::now();
    // How many clicks fit depends on the clock: drawn apart, so the checks after this one
    // still get the same values from the seed.
    Random clicks = c.random.split();
    Scan scan;
    int frames = 0;
    {
        // A block count of 0 means no limit: audio lasts as long as runEditorFor() does, then
        // stop() ends it.
        AudioThread audio(c, *instance, kDefaultBlock, 0, true);
        frames = runEditorFor(instance->plugin(), *c.window, c.options.editorSeconds, &clicks);
        audio.stop();
        scan = audio.scan();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The audio thread is joined by now, so the editor closes with no processing under way. It
    // also closes before the scan is judged, so a failed scan does not leave it open.
    instance->plugin().editClose();
    c.window->frame();
    if (!c.window->inputNote().empty()) c.report.detail(c.window->inputNote());
    if (!scan.ok()) return failed(scan.problem());
    // Not a criterion (a random click may land on nothing), but a sign the clicks arrived.
    const std::vector<float> after = readParameters(instance->plugin(), c.facts.numParams);
    int changed = 0;
    // Each comparison adds 0 or 1. It is exact, so the smallest difference counts as a change.
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    return passed(decimalText(took.count(), 1) + " s with the editor open: " +
                  blocksText(scan, kDefaultBlock) + " on an audio thread, " +
                  std::to_string(frames) + " idles, " +
                  std::to_string(c.window->clicks() - clicksBefore) + " clicks, which changed " +
                  std::to_string(changed) + " of " + std::to_string(before.size()) +
                  " parameters, " + peakText(scan.peak));
}

// Each chunk saved is restored straight away, so after all cycles the parameters should still be
// where they began, within kChunkTolerance.
Outcome chunksWhileProcessing(Context& c) {
    if (!c.facts.hasChunks()) return skipped(kNoChunks);
    constexpr int kCycles = 200;
    constexpr std::int32_t kFrames = 128;
    auto instance = c.started(kDefaultRate, kFrames);
    // Random values make a restore that falls back to fixed defaults show up in the comparison at
    // the end.
    randomiseParameters(instance->plugin(), c.facts.numParams, c.random);
    const std::vector<float> before = readParameters(instance->plugin(), c.facts.numParams);
    SharedProblems problems;
    Scan scan;
    {
        AudioThread audio(c, *instance, kFrames, 0, false);
        std::thread chunks([&] {
            for (int i = 0; i < kCycles; ++i) {
                // Even rounds use the bank and odd ones the preset, 100 of each.
                const bool preset = i % 2 == 1;
                const std::vector<unsigned char> bytes = saveChunk(instance->plugin(), preset);
                if (bytes.empty()) {
                    problems.add(std::string(chunkKind(preset)) + " save " + std::to_string(i) + " gave no chunk");
                    continue;
                }
                instance->plugin().setChunk(bytes.data(), static_cast<std::int32_t>(bytes.size()), preset);
            }
        });
        // The chunk thread is awaited first and the audio stopped after it, so processing goes on
        // through every cycle.
        chunks.join();
        audio.stop();
        scan = audio.scan();
    }
    Problems found = problems.take();
    if (!scan.ok()) found.add(scan.problem());
    const std::string differ = parametersDiffer(
        before, readParameters(instance->plugin(), c.facts.numParams), kChunkTolerance);
    if (!differ.empty()) found.add("after the restores: " + differ);
    return found.verdict(std::to_string(kCycles) + " saves and restores on one thread while " +
                         blocksText(scan, kFrames) + " ran on another, parameters kept, " +
                         peakText(scan.peak));
}

// The instance is started on the calling thread, which then only waits while the worker makes 9999
// calls of 32 frames, 319968 frames in all.
Outcome processFromAnotherThread(Context& c) {
    constexpr long kCalls = 9999;
    constexpr std::int32_t kFrames = 32;
    auto instance = c.started(kDefaultRate, kFrames);
    Scan scan;
    {
        AudioThread audio(c, *instance, kFrames, kCalls, false);
        audio.join();
        scan = audio.scan();
    }
    if (!scan.ok()) return failed(scan.problem());
    return passed(std::to_string(scan.blocks) + " calls of " + std::to_string(kFrames) +
                  " frames from a thread other than the creator, " + peakText(scan.peak));
}

}  // namespace

// The check functions sit in an unnamed namespace, so this list is how other files reach them.
std::vector<Check> threadChecks() {
    return {{"parameters-while-processing", parametersWhileProcessing},
            {"editor-while-processing", editorWhileProcessing, true},
            {"chunks-while-processing", chunksWhileProcessing},
            {"process-from-another-thread", processFromAnotherThread}};
}

}  // namespace velmora_validate
