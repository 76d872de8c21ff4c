// velmora-render as a user runs it: the demo, files in and out in every supported format,
// the options reaching the plug-in, and renders that must agree with each other.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace velmora_test {
namespace {

// Expects `out` to be `in` delayed by the plug-in's delay (silence before), channel for
// channel; a mono input is expected on both sides, and only the first two channels count.
void expectDelayedCopy(const Sound& out, const Sound& in, double tolerance) {
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frames(), in.frames());
    for (int c = 0; c < 2; ++c) {
        const int from = in.channels == 1 ? 0 : c;
        for (std::int64_t i = 0; i < out.frames(); ++i) {
            const double expected = i < kPluginDelay ? 0.0 : in.at(i - kPluginDelay, from);
            ASSERT_NEAR(out.at(i, c), expected, tolerance) << "channel " << c << ", frame " << i;
        }
    }
}

bool silentBetween(const Sound& s, std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last && i < s.frames(); ++i)
        for (int c = 0; c < s.channels; ++c)
            if (s.at(i, c) != 0.0) return false;
    return true;
}

double largestDifference(const Sound& a, const Sound& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i)
        d = std::fmax(d, std::fabs(a.samples[i] - b.samples[i]));
    return d;
}

// ---------------------------------------------------------------------------------------------
// The embedded demo

TEST_F(RenderTest, DemoGoesToTheDefaultNameAndTheSummaryDescribesIt) {
    const Outcome r = render({});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Not a terminal: no progress bar, and nothing else to say.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.listing(), std::set<std::string>{"velmora-demo.wav"});

    const Sound out = readSound(dir / "velmora-demo.wav");
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, kDemoRate);
    EXPECT_EQ(out.frames(), std::int64_t{kDemoSeconds} * kDemoRate);
    EXPECT_GT(out.peak(), 0.1);
    EXPECT_LE(out.peak(), 1.0);
    for (double s : out.samples) ASSERT_TRUE(std::isfinite(s));

    const auto summary = parseSummary(r.out);
    ASSERT_TRUE(summary) << '"' << r.out << '"';
    EXPECT_EQ(summary->path, "velmora-demo.wav");
    expectSummaryDescribes(*summary, out, 2);
}

TEST_F(RenderTest, DemoOpensOnSilenceThatOnlyTheGateKeepsFreeOfNoise) {
    // The demo begins with a moment of silence; the gate starts closed and stays so until the
    // music arrives, while without it the surface noise plays from the first sample.
    const std::int64_t opening = kDemoRate / 5;
    struct Case {
        const char* gate;
        bool silentOpening;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(std::string("--gate ") + c.gate);
        const Outcome r = render({"--out", "demo.wav", "--gate", c.gate});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Sound out = readSound(dir / "demo.wav");
        EXPECT_EQ(silentBetween(out, 0, opening), c.silentOpening);
        EXPECT_FALSE(silentBetween(out, opening, out.frames()));
    }
}

TEST_F(RenderTest, HelpPrintsTheUsageAndRendersNothing) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const Outcome r = render({flag});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: velmora-render", 0), 0u) << r.out;
        for (const char* option : {"--rpm", "--link", "--depth", "--noise", "--gate", "--seed",
                                   "--block", "--double", "--module", "--out", "VELMORA_MODULE",
                                   "VELMORA_SEED"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_TRUE(dir.listing().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Sound files in

struct InputCase {
    const char* name;
    int channels;
    int rate;
    int format;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputFormat : public RenderTest, public ::testing::WithParamInterface<InputCase> {};

// With no noise and no flutter the plug-in is a pure delay, so the output must be the input,
// moved by the delay, sample for sample: every format is read at full precision, mono reaches
// both sides, and no channel is swapped or dropped.
TEST_P(InputFormat, WithoutNoiseOrFlutterTheOutputIsTheDelayedInput) {
    const InputCase& c = GetParam();
    const std::int64_t frames = c.rate / 2 + 77;
    const std::string in = put(std::string("in.") + (c.format & SF_FORMAT_FLAC   ? "flac"
                                                     : c.format & SF_FORMAT_AIFF ? "aiff"
                                                                                 : "wav"),
                               sines(c.rate, c.channels, frames), c.format);
    const Outcome r = render({in, "out.wav", "--noise", "0", "--depth", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.channels > 2)
        EXPECT_NE(r.err.find(std::to_string(c.channels) + " channels"), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");

    const Sound input = readSound(in);  // what the file holds after its own quantisation
    const Sound out = readSound(dir / "out.wav");
    EXPECT_EQ(out.rate, c.rate);
    expectDelayedCopy(out, input, 0.0);
    const auto summary = parseSummary(r.out);
    ASSERT_TRUE(summary) << '"' << r.out << '"';
    expectSummaryDescribes(*summary, out, c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputFormat,
    ::testing::Values(InputCase{"MonoFloatWav48k", 1, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      InputCase{"StereoFlac24At44k", 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                      InputCase{"MonoFlac16At22k", 1, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      InputCase{"StereoAiff24At96k", 2, 96000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                      InputCase{"ThreeChannelWav16At8k", 3, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Sound files out

struct OutputCase {
    const char* file;
    int format;
    double tolerance;  // the format's quantisation
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.file; }

class OutputFormat : public RenderTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFormat, TheExtensionChoosesTheFormatAndFullScaleSurvives) {
    const OutputCase& c = GetParam();
    Sound input = sines(48000, 1, 20000);
    // Full scale both ways: a converter that lets +1 wrap round would turn it into -1.
    for (std::int64_t i = 3000; i < 3100; ++i) input.samples[static_cast<std::size_t>(i)] = i % 2 ? 1.0 : -1.0;
    const std::string in = put("in.wav", input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Outcome r = render({in, c.file, "--noise", "0", "--depth", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound out = readSound(dir / c.file);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.rate, 48000);
    expectDelayedCopy(out, readSound(in), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OutputFormat,
    ::testing::Values(OutputCase{"out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
                      OutputCase{"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0x1p-23},
                      OutputCase{"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0x1p-23},
                      OutputCase{"OUT.AIF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0x1p-23}),
    [](const ::testing::TestParamInfo<OutputCase>& p) {
        std::string name = p.param.file;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST_F(RenderTest, WithoutAnOutputNameTheInputNameIsUsedInTheCurrentDirectory) {
    std::filesystem::create_directory(dir / "takes");
    const std::string in = put("takes/song.flac", sines(44100, 2, 9000), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // An output that exists already (and is not the input) is replaced.
    { std::ofstream(dir / "song-velmora.wav") << "old contents"; }
    const Outcome r = render({"takes/song.flac"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound out = readSound(dir / "song-velmora.wav");
    EXPECT_EQ(out.frames(), 9000);
    const auto summary = parseSummary(r.out);
    ASSERT_TRUE(summary) << r.out;
    EXPECT_EQ(summary->path, "song-velmora.wav");
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"takes", "takes/song.flac", "song-velmora.wav"}));
}

// ---------------------------------------------------------------------------------------------
// Options reach the plug-in

struct SettingsCase {
    const char* name;
    std::vector<std::string> args;
    ParameterSettings parameters;  // what a host would set for the same result
    bool silentInput;
    bool changesTheOutput;  // compared with the plug-in's own defaults
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class Settings : public RenderTest, public ::testing::WithParamInterface<SettingsCase> {};

// The tool's output must equal a host's render with the matching normalised parameters (and
// with none at all for the defaults), which pins both the defaults and each value's scaling.
// The gate off shows on silence, the rest on a signal.
TEST_P(Settings, RenderEqualsAHostSettingTheSameParameters) {
    const SettingsCase& c = GetParam();
    const Sound input = c.silentInput ? silence(44100, 2, 66150) : sines(44100, 2, 66150);
    const std::string in = put("in.wav", input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<std::string> args = {in, "out.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = render(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const Sound stored = readSound(in);
    const Sound expected = referenceRender(stored, c.parameters);
    const Sound out = readSound(dir / "out.wav");
    ASSERT_EQ(out.frames(), expected.frames());
    EXPECT_TRUE(sameSamples(out, expected)) << "largest difference " << largestDifference(out, expected);
    // Otherwise the case could not tell a setting that went astray from one that was ignored.
    EXPECT_EQ(!sameSamples(expected, referenceRender(stored, {})), c.changesTheOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Settings,
    ::testing::Values(
        SettingsCase{"Defaults", {}, {}, false, false},
        SettingsCase{"DefaultsOnSilence", {}, {}, true, false},
        SettingsCase{"ExplicitDefaults",
                     {"--rpm", "33", "--link", "1", "--depth", "350", "--noise", "1", "--gate", "1"},
                     {},
                     false,
                     false},
        SettingsCase{"Rpm45", {"--rpm", "45"}, {{0, 1.0f}}, false, true},
        // Both flutter curves start alike and run alike, so a render unlinked from the first
        // sample sounds as a linked one; only a change during playback sets them apart.
        SettingsCase{"Unlinked", {"--link", "0"}, {{1, 0.0f}}, false, false},
        SettingsCase{"Depth700", {"--depth", "700"}, {{2, 0.7f}}, false, true},
        SettingsCase{"DepthZero", {"--depth=0"}, {{2, 0.0f}}, false, true},
        SettingsCase{"FractionalDepth", {"--depth", "12.5"}, {{2, 0.0125f}}, false, true},
        SettingsCase{"Noise2_5", {"--noise", "2.5"}, {{3, 0.25f}}, false, true},
        SettingsCase{"NoNoise", {"--noise", "0"}, {{3, 0.0f}}, false, true},
        SettingsCase{"GateOffOnSilence", {"--gate", "0"}, {{4, 0.0f}}, true, true},
        SettingsCase{"Everything",
                     {"--rpm", "45", "--link", "0", "--depth", "1000", "--noise", "10", "--gate", "0"},
                     {{0, 1.0f}, {1, 0.0f}, {2, 1.0f}, {3, 1.0f}, {4, 0.0f}},
                     false,
                     true}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Renders that must agree

class Agreement : public RenderTest {
protected:
    void SetUp() override {
        in = put("in.wav", sines(48000, 2, 48000 + 333), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
    Sound renderWith(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome r = render(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readSound(dir / out);
    }
    std::string in;
};

// The tool fixes the plug-in's noise seed, so the noise is part of the result, not a
// difference between runs; --seed picks other noise, the default being 1.
TEST_F(Agreement, SameSettingsAndSeedGiveIdenticalRenders) {
    const Sound a = renderWith("a.wav", {"--depth", "900"});
    const Sound b = renderWith("b.wav", {"--depth", "900", "--seed", "1"});
    const Sound other = renderWith("other.wav", {"--depth", "900", "--seed", "2"});
    EXPECT_GT(a.peak(), 0.0);
    EXPECT_TRUE(sameSamples(a, b)) << "largest difference " << largestDifference(a, b);
    EXPECT_FALSE(sameSamples(a, other));
}

// An export must sound as playback does: a long file of tone bursts in silence, where the gate
// opens, holds and fades again and again across many seconds, renders the same every time.
TEST_F(RenderTest, ToneBurstsInSilenceRenderTheSameEveryTime) {
    Sound bursts = silence(44100, 2, 44100 * 60);
    for (std::int64_t start = 22050, k = 0; start < bursts.frames(); start += 44100 * (3 + k % 6), ++k) {
        const std::int64_t length = 4410 * (1 + k % 7);
        for (std::int64_t i = start; i < std::min(start + length, bursts.frames()); ++i)
            for (int c = 0; c < 2; ++c)
                bursts.samples[static_cast<std::size_t>(i * 2 + c)] =
                    (0.05 + 0.1 * (k % 4)) * std::sin(0.03 * static_cast<double>(i) * (1 + c));
    }
    const std::string in = put("bursts.wav", bursts, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(render({in, "first.wav"}).exitCode, 0);
    ASSERT_EQ(render({in, "second.wav"}).exitCode, 0);
    const Sound first = readSound(dir / "first.wav"), second = readSound(dir / "second.wav");
    ASSERT_EQ(first.frames(), bursts.frames());
    EXPECT_TRUE(sameSamples(first, second)) << "largest difference " << largestDifference(first, second);
    // The noise was there, and in a longer pause between bursts the gate closed again.
    EXPECT_FALSE(silentBetween(first, 0, first.frames()));
    bool closedBetween = false;
    for (std::int64_t at = 44100; at + 4410 < first.frames() && !closedBetween; at += 4410)
        closedBetween = silentBetween(first, at, at + 4410);
    EXPECT_TRUE(closedBetween);
}

// The plug-in works sample by sample; how the host cuts the stream into blocks (and how short
// the last one is) must not show in the result.
TEST_F(Agreement, BlockSizeDoesNotChangeTheResult) {
    const Sound standard = renderWith("standard.wav", {});
    for (const char* block : {"1", "7", "333", "4096", "65536"}) {
        SCOPED_TRACE(std::string("--block ") + block);
        const Sound other = renderWith("other.wav", {"--block", block});
        EXPECT_TRUE(sameSamples(standard, other)) << "largest difference " << largestDifference(standard, other);
    }
}

TEST_F(Agreement, DoublePrecisionAgreesWithFloatWithinFloatPrecision) {
    const std::vector<std::vector<std::string>> settings = {{}, {"--noise", "0", "--depth", "0"}, {"--block", "1"}};
    for (const auto& extra : settings) {
        SCOPED_TRACE(::testing::PrintToString(extra));
        const Sound single = renderWith("float.wav", extra);
        std::vector<std::string> withDouble = extra;
        withDouble.push_back("--double");
        const Sound twice = renderWith("double.wav", withDouble);
        ASSERT_EQ(single.frames(), twice.frames());
        EXPECT_LE(largestDifference(single, twice), 1e-6);
    }
}

// ---------------------------------------------------------------------------------------------
// The module to drive

TEST_F(RenderTest, ModuleOptionWinsOverTheEnvironment) {
    const std::string in = put("in.wav", sines(44100, 1, 4000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::vector<std::string> option;
    };
    const Case cases[] = {
        {"environment only", std::string(VELMORA_MODULE_FILE), {}},
        {"option over a broken environment", std::string("no-such-module.so"),
         {"--module", VELMORA_MODULE_FILE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {in, "out.wav"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome r = render(args, {{"VELMORA_MODULE", c.env}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readSound(dir / "out.wav").frames(), 4000);
    }
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST_F(RenderTest, ProgressBarOnlyWhenStderrIsATerminal) {
    const std::string in = put("in.wav", sines(44100, 2, 200000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    Command c;
    c.args = {in, "out.wav", "--block", "64"};
    c.cwd = dir.path();
    c.stderrTerminal = true;
    const Outcome onTerminal = runTool(c);
    ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("rendering ["), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("100%"), std::string::npos) << onTerminal.err;
    // Redrawn per percent, not per block.
    EXPECT_LE(onTerminal.err.size(), 101u * 80u);
    EXPECT_TRUE(parseSummary(onTerminal.out)) << onTerminal.out;

    c.stderrTerminal = false;
    const Outcome toFile = runTool(c);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.err, "");
    EXPECT_TRUE(parseSummary(toFile.out)) << toFile.out;
}

}  // namespace
}  // namespace velmora_test
