// The VST3 module against the VST 2.4 one built beside it: the same settings and seed give the
// same samples, and a VST 2.4 chunk is the VST3 component's state (then the bypass). Skipped
// while no VST3 bundle is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "paths.h"
#include "vst3host.h"
#include "vsthost.h"

namespace {

std::string vst3Bundle() {
    const char* env = std::getenv("VELMORA_VST3_MODULE");
    return env && *env ? env : builtPath(VELMORA_VST3_BUNDLE);
}

#define REQUIRE_VST3_BUNDLE()                                                                \
    do {                                                                                     \
        if (!std::filesystem::exists(vst3host::moduleBinary(vst3Bundle())))                  \
            GTEST_SKIP() << "no VST3 bundle built at " << vst3Bundle();                      \
    } while (0)

// Settings as normalised values, in the parameters' order; sent as the VST 2.4 float and as
// that float's double, so both formats get the very same number.
struct Setting {
    float values[5];
};

struct Render {
    std::vector<float> l, r;
};

// The plug-in takes its noise's start from VELMORA_SEED when an instance is made.
void fixSeed() {
#if defined(_WIN32)
    _putenv_s("VELMORA_SEED", "7");
#else
    setenv("VELMORA_SEED", "7", 1);
#endif
}

// Calls `run(in, out, frames)` on each block of the input in turn, writing the render.
template <typename Run>
Render inBlocks(const std::vector<float>& inL, const std::vector<float>& inR, int block, Run run) {
    Render out;
    out.l.resize(inL.size());
    out.r.resize(inR.size());
    for (std::size_t at = 0; at < inL.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), inL.size() - at));
        float* in[2] = {const_cast<float*>(inL.data() + at), const_cast<float*>(inR.data() + at)};
        float* o[2] = {out.l.data() + at, out.r.data() + at};
        run(in, o, n, at == 0);
    }
    return out;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

Render renderVst2(const Setting& s, const std::vector<float>& inL, const std::vector<float>& inR, int block) {
    fixSeed();
    vsthost::Module m;
    EXPECT_TRUE(m.load(builtPath(VELMORA_VST2_MODULE))) << m.error();
    vsthost::Host host;
    host.setSampleRate(44100);
    host.setBlockSize(block);
    auto p = vsthost::Plugin::create(m, host);
    Render out;
    if (!p) return out;
    p->setSampleRate(44100);
    p->setBlockSize(block);
    p->open();
    p->resume();
    for (int i = 0; i < 5; ++i) p->setParameter(i, s.values[i]);
    out = inBlocks(inL, inR, block, [&](float** in, float** o, int n, bool) { p->processReplacing(in, o, n); });
    p->suspend();
    p->close();
    return out;
}

Render renderVst3(const Setting& s, const std::vector<float>& inL, const std::vector<float>& inR, int block) {
    fixSeed();
    vst3host::Module m;
    EXPECT_TRUE(m.load(vst3Bundle())) << m.error();
    vst3host::Host host;
    std::string why;
    auto p = vst3host::Plugin::create(m, host, &why);
    EXPECT_TRUE(p) << why;
    Render out;
    if (!p) return out;
    const auto params = p->parameters();
    EXPECT_GE(params.size(), 5u);
    if (params.size() < 5) return out;
    EXPECT_EQ(p->start(44100, block, false, V3_OFFLINE), V3_OK);
    vst3host::ParameterChanges changes;
    for (int i = 0; i < 5; ++i) changes.add(params[static_cast<std::size_t>(i)].id, 0, static_cast<double>(s.values[i]));
    out = inBlocks(inL, inR, block, [&](float** in, float** o, int n, bool first) {
        vst3host::Plugin::Block b;
        b.frames = n;
        b.changes = first ? &changes : nullptr;
        EXPECT_EQ(p->process(in, o, b), V3_OK);
    });
    p->stop();
    return out;
}

}  // namespace

TEST(Vst3Velmora, RendersSampleIdenticalToTheVst2Module) {
    REQUIRE_VST3_BUNDLE();
    const std::size_t frames = 44100;
    const auto l = noise(frames, 1), r = noise(frames, 2);
    const Setting settings[] = {
        {{0.0f, 1.0f, 0.35f, 0.1f, 1.0f}},
        {{1.0f, 0.0f, 0.9f, 0.6f, 0.0f}},
    };
    for (const Setting& s : settings)
        for (int block : {512, 61}) {
            const Render a = renderVst2(s, l, r, block), b = renderVst3(s, l, r, block);
            ASSERT_EQ(a.l.size(), frames);
            ASSERT_EQ(b.l.size(), frames);
            std::size_t first = frames;
            for (std::size_t i = 0; i < frames && first == frames; ++i)
                if (std::memcmp(&a.l[i], &b.l[i], sizeof(float)) || std::memcmp(&a.r[i], &b.r[i], sizeof(float)))
                    first = i;
            EXPECT_EQ(first, frames) << "block " << block << ": first differing frame";
        }
}

TEST(Vst3Velmora, Vst2ChunkIsTheComponentStateBeforeTheBypass) {
    REQUIRE_VST3_BUNDLE();
    fixSeed();
    vsthost::Module m2;
    ASSERT_TRUE(m2.load(builtPath(VELMORA_VST2_MODULE))) << m2.error();
    vsthost::Host host2;
    auto p2 = vsthost::Plugin::create(m2, host2);
    ASSERT_TRUE(p2);
    p2->open();
    p2->setParameter(2, 0.8f);
    p2->setParameter(3, 0.3f);
    const auto chunk = p2->getChunk(false);
    ASSERT_GT(chunk.size, 0);
    const auto* bytes = static_cast<const std::uint8_t*>(chunk.data);
    const std::vector<std::uint8_t> vst2(bytes, bytes + chunk.size);

    vst3host::Module m3;
    ASSERT_TRUE(m3.load(vst3Bundle())) << m3.error();
    vst3host::Host host3;
    std::string why;
    auto p3 = vst3host::Plugin::create(m3, host3, &why);
    ASSERT_TRUE(p3) << why;
    ASSERT_EQ(p3->setState(vst2), V3_OK) << "a VST 2.4 chunk refused as component state";
    const auto state = p3->getState();
    ASSERT_GT(state.size(), vst2.size());
    EXPECT_TRUE(std::equal(vst2.begin(), vst2.end(), state.begin())) << "the state does not start with the chunk";
    // And back: the state's chunk part given to the VST 2.4 module.
    ASSERT_EQ(p3->setComponentState(state), V3_OK);
    const auto params = p3->parameters();
    ASSERT_GE(params.size(), 5u);
    EXPECT_NEAR(p3->normalised(params[2].id), 0.8, 1e-6);
    p2->setParameter(3, 0.9f);
    p2->setChunk(state.data(), static_cast<std::int32_t>(vst2.size()), false);
    EXPECT_FLOAT_EQ(p2->getParameter(3), 0.3f);
    p2->close();
}

#if defined(VELMORA_RENDER_TOOL)
// velmora-render through each format, with the same input (its demo), settings and seed: the
// two files hold the same samples.
TEST(Vst3Velmora, RenderToolWritesTheSameFileThroughBothFormats) {
    REQUIRE_VST3_BUNDLE();
    // A folder of this run's own: two test runs on one machine render at once.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmora-vst3-render-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // The samples of a WAV file: its "data" chunk (the file's PEAK chunk carries the time it
    // was written, so whole files of the same samples differ).
    auto read = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (std::size_t at = 12; at + 8 <= b.size();) {
            std::uint32_t size = 0;
            std::memcpy(&size, &b[at + 4], 4);
            if (std::memcmp(&b[at], "data", 4) == 0)
                return std::vector<char>(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                         b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 8 + size)));
            at += 8 + size + (size & 1);
        }
        return std::vector<char>();
    };
    const char* settings[] = {"", "--rpm 45 --depth 900 --noise 6 --gate 0 --block 61 --seed 4",
                              "--double --link 0 --seed 9"};
    for (const char* s : settings) {
        std::vector<std::vector<char>> files;
        for (const std::string& module : {std::string(builtPath(VELMORA_VST2_MODULE)), vst3Bundle()}) {
            const auto out = dir / (std::to_string(files.size()) + ".wav");
            const std::string command = std::string("'") + VELMORA_RENDER_TOOL + "' --module '" + module + "' " + s +
                                        " --out '" + out.string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            files.push_back(read(out));
        }
        ASSERT_GT(files[0].size(), 0u) << s;
        EXPECT_TRUE(files[0] == files[1]) << "the renders differ with '" << s << "'";
    }
    std::filesystem::remove_all(dir);
}
#endif
