// The DSP's own ways of running the signal path for the shared signal cases: the hooks as the
// adapter's frame loop runs them (OnBlock, then OnSample frame by frame) and the effect's block
// loop (OnBlock, then processStereo), in both precisions.
#include <algorithm>

#include "dsp_instance.h"
#include "signal_path.h"

namespace {

template <typename Sample, bool BlockLoop>
class DspPath : public SignalPath {
public:
    explicit DspPath(float rate) {
        d.host.sampleRate = rate;
        d.resume();
    }
    void quiet() override { d.quiet(); }
    void process(std::vector<double>& left, std::vector<double>& right, std::size_t block) override {
        for (std::size_t at = 0; at < left.size(); at += block) {
            const std::size_t n = std::min(block, left.size() - at);
            if constexpr (BlockLoop) {
                std::vector<Sample> l(left.begin() + at, left.begin() + at + n), r(right.begin() + at, right.begin() + at + n);
                d.fx.OnBlock();
                d.fx.processStereo(l.data(), r.data(), l.data(), r.data(), static_cast<std::int32_t>(n));
                std::copy(l.begin(), l.end(), left.begin() + at);
                std::copy(r.begin(), r.end(), right.begin() + at);
            } else {
                std::vector<double> l(left.begin() + at, left.begin() + at + n), r(right.begin() + at, right.begin() + at + n);
                d.process(l, r);
                std::copy(l.begin(), l.end(), left.begin() + at);
                std::copy(r.begin(), r.end(), right.begin() + at);
            }
        }
    }

private:
    DspInstance d;
};

}  // namespace

const std::vector<SignalPathKind>& signalPaths() {
    static const std::vector<SignalPathKind> paths = {
        {"hooks", openPath<DspPath<double, false>>},
        {"block_loop_double", openPath<DspPath<double, true>>},
        {"block_loop_float", openPath<DspPath<float, true>>},
    };
    return paths;
}
