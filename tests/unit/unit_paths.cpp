// The unit tests' ways of running the signal path for the shared signal cases: an instance
// through the process entries the module ships and through the adapter's frame-by-frame ones,
// in both precisions.
#include <string>

#include "../dsp/signal_path.h"
#include "effect_fixture.h"

namespace {

template <Entries E, bool SinglePrecision>
class InstancePath : public SignalPath {
public:
    explicit InstancePath(float rate) : fx(rate, true, E) {}
    void quiet() override { fx.quiet(); }
    void process(std::vector<double>& left, std::vector<double>& right, std::size_t block) override {
        Stereo out = fx.process(Stereo{left, right}, static_cast<int>(block), SinglePrecision);
        left = std::move(out.left);
        right = std::move(out.right);
    }

private:
    EffectInstance fx;
};

}  // namespace

const std::vector<SignalPathKind>& signalPaths() {
    static const std::vector<SignalPathKind> paths = {
        {"block_entries_double", openPath<InstancePath<Entries::Block, false>>},
        {"block_entries_float", openPath<InstancePath<Entries::Block, true>>},
        {"per_sample_hook_double", openPath<InstancePath<Entries::PerSample, false>>},
        {"per_sample_hook_float", openPath<InstancePath<Entries::PerSample, true>>},
    };
    return paths;
}
