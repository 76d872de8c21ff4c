// Cost of one editor frame, painted offscreen the way a window paints it: the whole panel,
// with its 400-segment flutter curve, texts and images.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "adapter/tovek.h"
#include "editor/tovek_editor.h"
#include "effect/quenra_effect.h"
#include "platform/gui/offscreen/offscreen_frame.h"

using namespace vst2;

namespace {

// Answers the version query with 2400 (VST 2.4) and any other opcode with 0.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

void BM_EditorFrame(benchmark::State& state) {
    auto* fx = new TQuenraEffect();
    CTovek* adapter = CTovek::create(host, fx, tovekCallbacks());
    fx->adapter = adapter;
    AEffect* e = adapter->getAeffect();
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
    std::vector<float> l(44100), r(44100);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.2f * std::sin(0.01f * i);
    float* io[] = {l.data(), r.data()};
    // One second of a sine near 70 Hz (0.01 radian per sample at 44100 Hz) runs in place as a
    // single call, so the editor opens on an effect that has already processed audio.
    e->processReplacing(e, io, io, static_cast<VstInt32>(l.size()));
    e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0);
    auto* editor = static_cast<CTovekEditor*>(adapter->getEditor());
    gui::CFrame* frame = editor->getFrame();
    for (auto _ : state) {
        // Invalidated in every iteration, so that each paint has the view to redraw.
        editor->getView()->invalid();
        gui::offscreenPaintNow(*frame);
    }
    // kIsRate divides the count by the measured time, CPU time by default: 500 iterations in 2 s
    // read as 250.
    state.counters["fps_one_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The editor closes before the effect does; editor and frame must not be used after this.
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond);

}  // namespace
