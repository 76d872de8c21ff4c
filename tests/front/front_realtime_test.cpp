// The front's process on an audio thread, watched by the real-time check's own hooks (on
// allocation, locks and waits, sleeps, files and raw system calls): every block from the first
// after activation, in both widths, with points on every parameter, the bypass fading in and
// out, fully bypassed, its preroll, parameter flushes and blocks longer than the largest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "effect/quenra_effect.h"
#include "formats/front/front.h"
#include "host/rtcheck/watch.h"

using namespace front;

namespace {

TEST(FrontRealtime, ProcessAllocatesLocksAndCallsNothing) {
    rtcheck::watchPrepare();
    for (bool dbl : {false, true}) {
        SCOPED_TRACE(dbl ? "double" : "float");
        Front* f = Front::create(nullptr);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->setup(48000, 512));
        f->setActive(true);
        const std::size_t longest = 1500;
        std::vector<float> fl(longest), fr(longest);
        std::vector<double> dl(longest), dr(longest);
        for (std::size_t i = 0; i < longest; ++i) {
            fl[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
            fr[i] = -fl[i];
            dl[i] = fl[i];
            dr[i] = fr[i];
        }
        void* io[2] = {dbl ? static_cast<void*>(dl.data()) : fl.data(), dbl ? static_cast<void*>(dr.data()) : fr.data()};
        TimeInfo t;
        t.flags = TimeInfo::kPlaying | TimeInfo::kTempoValid | TimeInfo::kPpqValid;
        t.tempo = 120;

        std::thread audio([&] {
            rtcheck::watchEnter();
            for (long b = 1; b <= 400; ++b) {
                rtcheck::watchActivity("process", b, -1);
                ParamPoint points[kParamCount + 1];
                std::int32_t n = 0;
                const std::int32_t frames = b % 7 == 0 ? 0 : b % 5 == 0 ? static_cast<std::int32_t>(longest) : 256 + static_cast<std::int32_t>(b % 3) * 97;
                for (ParamId id = 0; id < kParamBypass; ++id)
                    points[n++] = {id, static_cast<std::int32_t>((b * 37 + id * 11) % 256), static_cast<double>((b + id) % 5) / 4};
                // Bypass on for a while, off again: fades, the cheap path and the preroll.
                points[n++] = {kParamBypass, 100, (b / 40) % 2 ? 1.0 : 0.0};
                ProcessBlock pb;
                pb.frames = frames;
                pb.doublePrecision = dbl;
                pb.inputs = io;
                pb.outputs = io;
                pb.points = points;
                pb.pointCount = n;
                pb.time = b % 2 ? &t : nullptr;
                f->process(pb);
                t.ppqPos += 0.1;
                f->getParam(static_cast<ParamId>(b % kParamCount));
            }
            rtcheck::watchLeave();
        });
        audio.join();
        const std::vector<rtcheck::Violation> found = rtcheck::watchCollect();
        for (const rtcheck::Violation& v : found) {
            std::string stack;
            for (const std::string& frame : v.stack) stack += "\n    " + frame;
            ADD_FAILURE() << v.call << " during " << v.during << " (" << v.count << " times)" << stack;
        }
        f->setActive(false);
        delete f;
    }
}

}  // namespace
