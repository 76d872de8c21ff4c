#include "cases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace velmora_digest {

namespace {

using K = Step::Kind;
using In = Input::Kind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::int64_t framesOf(double seconds, double rate) {
    return std::llround(seconds * rate);
}

// A case of one block size that renders `seconds` of its input (a case that counts its frames
// otherwise sets them itself).
Case make(std::string name, double rate, std::int32_t block, Precision precision, bool inPlace, Input input,
          double seconds = 0) {
    Case c;
    c.name = std::move(name);
    c.rate = rate;
    c.blocks = {block};
    c.precision = precision;
    c.inPlace = inPlace;
    c.input = input;
    c.frames = framesOf(seconds, rate);
    return c;
}

Step parameter(std::int64_t at, int index, double value) {
    return Step{K::Parameter, at, index, value, {}};
}

// The five settings as a host sends them: normalised. Speed 33 is 0, 45 is 1. Both flutter
// curves start alike and the right one stands still while linked, so unlinked settings unlink
// half a second later: from then on the right curve lags the left.
std::vector<Step> settings(double rate, int rpm, bool link, double depth, double noise, bool gate,
                           std::int64_t at = 0) {
    std::vector<Step> s{parameter(at, kSpeed, rpm == 45 ? 1.0 : 0.0), parameter(at, kLink, 1.0),
                        parameter(at, kDepth, depth / 1000), parameter(at, kNoise, noise / 10),
                        parameter(at, kGate, gate ? 1.0 : 0.0)};
    if (!link) s.push_back(parameter(at + framesOf(0.5, rate), kLink, 0.0));
    return s;
}

std::vector<unsigned char> bytesOf(const std::vector<float>& floats) {
    std::vector<unsigned char> b(floats.size() * sizeof(float));
    if (!b.empty()) std::memcpy(b.data(), floats.data(), b.size());
    return b;
}

// A state chunk as the module writes one: the marker -1000, then the values of sliders 1 to 64
// (speed 1, link 2, depth 4, noise 14, gate 15, in their own units).
std::vector<float> chunkValues(float speed, float link, float depth, float noise, float gate) {
    std::vector<float> c(65, 0.0f);
    c[0] = -1000.0f;
    c[1] = speed;
    c[2] = link;
    c[4] = depth;
    c[14] = noise;
    c[15] = gate;
    return c;
}

// Chunks with values out of their sliders' ranges, huge and non-finite ones: the restore keeps
// each slider within its range (NaN and infinities as 0).
std::array<std::vector<float>, 2> wildChunks() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> first = chunkValues(0.5f, nan, 3e38f, 1e30f, 7.0f);
    first[3] = 5.0f;  // a slider number no slider uses keeps what it is given
    return {first, chunkValues(-inf, 0.25f, -5.0f, inf, nan)};
}

Step chunk(std::int64_t at, const std::vector<float>& values) {
    return Step{K::Chunk, at, 0, 0, bytesOf(values)};
}

Step plain(K kind, std::int64_t at, double value = 0) {
    return Step{kind, at, 0, value, {}};
}

// A suspend and resume, at another rate when one is given.
std::vector<Step> resumeAt(std::int64_t at, double rate = 0) {
    std::vector<Step> s{plain(K::Suspend, at)};
    if (rate > 0) s.push_back(plain(K::SampleRate, at, rate));
    s.push_back(plain(K::Resume, at));
    return s;
}

void append(std::vector<Step>& to, const std::vector<Step>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

std::string rateName(double rate) {
    std::ostringstream s;
    if (rate >= 1000 && std::fmod(rate, 1000) == 0)
        s << rate / 1000 << "k";
    else if (rate == 44100)
        s << "44k1";
    else
        s << rate << "hz";
    std::string n = s.str();
    std::replace(n.begin(), n.end(), '.', 'p');
    return n;
}

const char* precisionName(Precision p) {
    return p == Precision::Float ? "float" : p == Precision::Double ? "double" : "alternating";
}

// ---------------------------------------------------------------------------------------------
// Every pair of settings, as the reference comparison takes them, with more block sizes (the
// swept run's 64, the rotation's 128, the host's largest) and in place or not.

constexpr int kColumns = 9;  // speed, link, gate, depth, noise, rate, block, precision, in place
// Speed: 33, 45, or 45 and then a restored 0.5 a quarter of the way in.
enum SpeedColumn { kRpm33, kRpm45, kRestored05 };
const double kDepths[] = {0, 350, 1000};
const double kNoises[] = {0, 1, 10};
const double kRates[] = {44100, 48000, 96000};
const std::int32_t kBlocks[] = {1, 3, 37, 63, 64, 65, 129, 512, 4096, 4097, 8192};
constexpr int kLevels[kColumns] = {3, 2, 2, 3, 3, 3, static_cast<int>(std::size(kBlocks)), 2, 2};
using Row = std::array<int, kColumns>;
const Row kPairs[] = {
    {1, 0, 0, 1, 1, 2, 0, 1, 1},  {2, 1, 1, 0, 0, 1, 0, 1, 0},  {0, 1, 1, 2, 2, 0, 0, 0, 1},
    {1, 0, 0, 0, 2, 2, 1, 0, 1},  {2, 1, 1, 2, 1, 1, 1, 1, 0},  {0, 0, 1, 1, 0, 0, 1, 0, 0},
    {0, 0, 1, 2, 2, 0, 2, 0, 1},  {2, 1, 1, 1, 1, 1, 2, 1, 0},  {1, 0, 0, 0, 0, 2, 2, 0, 1},
    {1, 0, 1, 2, 0, 2, 3, 0, 0},  {0, 1, 1, 0, 1, 1, 3, 1, 1},  {2, 0, 0, 1, 2, 0, 3, 0, 1},
    {2, 1, 0, 0, 2, 2, 4, 0, 1},  {1, 0, 1, 2, 1, 0, 4, 0, 0},  {0, 1, 1, 1, 0, 1, 4, 1, 0},
    {2, 1, 1, 1, 0, 0, 5, 1, 0},  {0, 0, 0, 0, 2, 2, 5, 1, 1},  {1, 0, 0, 2, 1, 1, 5, 0, 0},
    {2, 1, 0, 0, 0, 0, 6, 1, 1},  {0, 0, 1, 2, 2, 1, 6, 0, 0},  {1, 0, 1, 1, 1, 2, 6, 1, 0},
    {0, 0, 0, 2, 2, 2, 7, 0, 1},  {1, 1, 1, 1, 1, 1, 7, 0, 0},  {2, 0, 0, 0, 0, 0, 7, 1, 1},
    {2, 0, 0, 2, 1, 0, 8, 1, 0},  {1, 0, 1, 0, 2, 2, 8, 0, 1},  {0, 1, 1, 1, 0, 1, 8, 0, 1},
    {0, 0, 0, 1, 0, 1, 9, 1, 0},  {1, 1, 0, 2, 1, 2, 9, 1, 1},  {2, 0, 1, 0, 2, 0, 9, 0, 0},
    {2, 1, 1, 0, 1, 0, 10, 0, 1}, {1, 0, 0, 2, 2, 1, 10, 1, 1}, {0, 0, 0, 1, 0, 2, 10, 0, 0},
};

void checkPairs() {
    std::set<std::tuple<int, int, int, int>> seen;
    for (const Row& r : kPairs)
        for (int i = 0; i < kColumns; ++i) {
            if (r[i] < 0 || r[i] >= kLevels[i]) throw std::logic_error("pairs table: a value out of its column");
            for (int j = i + 1; j < kColumns; ++j) seen.insert({i, r[i], j, r[j]});
        }
    for (int i = 0; i < kColumns; ++i)
        for (int j = i + 1; j < kColumns; ++j)
            for (int a = 0; a < kLevels[i]; ++a)
                for (int b = 0; b < kLevels[j]; ++b)
                    if (!seen.count({i, a, j, b}))
                        throw std::logic_error("pairs table: columns " + std::to_string(i) + " and " +
                                               std::to_string(j) + " never hold values " + std::to_string(a) +
                                               " and " + std::to_string(b) + " together");
}

void addPairs(std::vector<Case>& out) {
    checkPairs();
    std::uint64_t seed = 100;
    for (const Row& r : kPairs) {
        const int speed = r[0];
        const bool link = r[1] == 1, gate = r[2] == 1;
        const double depth = kDepths[r[3]], noise = kNoises[r[4]];
        Case c;
        c.rate = kRates[r[5]];
        c.blocks = {kBlocks[r[6]]};
        c.precision = r[7] == 1 ? Precision::Double : Precision::Float;
        c.inPlace = r[8] == 1;
        c.input = {In::Passages, 1, seed++};
        c.frames = framesOf(6, c.rate);
        c.steps = settings(c.rate, speed == kRpm33 ? 33 : 45, link, depth, noise, gate);
        if (speed == kRestored05)
            c.steps.push_back(chunk(c.frames / 4, chunkValues(0.5f, link ? 1.0f : 0.0f, static_cast<float>(depth),
                                                              static_cast<float>(noise), gate ? 1.0f : 0.0f)));
        std::ostringstream name;
        name << "pairs/"
             << (speed == kRpm33   ? "rpm33"
                 : speed == kRpm45 ? "rpm45"
                                   : "restored05")
             << "_block" << c.blocks[0] << (link ? "_linked" : "_unlinked") << (gate ? "_gated" : "_ungated")
             << "_depth" << depth << "_noise" << noise << "_" << rateName(c.rate) << "_"
             << precisionName(c.precision) << (c.inPlace ? "_inplace" : "");
        c.name = name.str();
        out.push_back(std::move(c));
    }
}

// ---------------------------------------------------------------------------------------------
// Renders of a minute, over silences long enough for the gate to close and open again.

void addMinutes(std::vector<Case>& out) {
    struct Minute {
        const char* name;
        double rate;
        std::int32_t block;
        Precision precision;
        bool inPlace, gateUnlinked;
    };
    const Minute kMinutes[] = {
        {"minute/defaults_44k1_float", 44100, 512, Precision::Float, false, false},
        {"minute/defaults_48k_double", 48000, 1024, Precision::Double, false, false},
        {"minute/defaults_96k_float_inplace", 96000, 256, Precision::Float, true, false},
        {"minute/gated_unlinked_depth1000_noise10_44k1_double", 44100, 512, Precision::Double, false, true},
    };
    for (const Minute& m : kMinutes) {
        Case c = make(m.name, m.rate, m.block, m.precision, m.inPlace, Input{In::LongPassages, 1, 7}, 60);
        if (m.gateUnlinked) c.steps = settings(c.rate, 33, false, 1000, 10, true);
        c.inShort = false;
        out.push_back(std::move(c));
    }
}

// ---------------------------------------------------------------------------------------------
// Rates no one works at but a host may set: where the plain loop's limits lie (5 and 7 Hz),
// where the hiss falls silent or takes libm's gain (1 to 5.3 kHz), where the fitted gain needs
// a high degree (8 kHz), and rates between and beyond the common ones.

void addRates(std::vector<Case>& out) {
    const double kOddRates[] = {5, 7, 1000, 4000, 5300, 8000, 11025, 12345.6, 22050, 192000};
    for (double rate : kOddRates) {
        const std::int64_t frames = std::max<std::int64_t>(20000, framesOf(6, rate));
        Case a = make("rates/" + rateName(rate) + "_rpm45_unlinked_double_block64", rate, 64, Precision::Double,
                      false, Input{In::Passages, 1, 17});
        a.frames = frames;
        a.steps = settings(a.rate, 45, false, 350, 1, true);
        out.push_back(a);

        Case b = make("rates/" + rateName(rate) + "_rpm33_depth1000_noise10_noise_input_float_inplace_block37",
                      rate, 37, Precision::Float, true, Input{In::Noise, 0.3, 7});
        b.frames = frames;
        b.steps = settings(b.rate, 33, true, 1000, 10, true);
        out.push_back(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Every setting moved between blocks while the audio runs.

// A switch set every `seconds`, `times` times, to `first` and then back and forth.
void flip(Case& c, int index, double seconds, int times, bool first) {
    for (int i = 1; i <= times; ++i)
        c.steps.push_back(parameter(framesOf(seconds * i, c.rate), index, (i % 2 == 1) == first ? 1.0 : 0.0));
}

void addAutomation(std::vector<Case>& out) {
    {
        // Random settings at random places, over quiet bursts the gate follows.
        Case c = make("automation/every_parameter_random_48k_float_block173", 48000, 173, Precision::Float, false,
                      Input{In::Bursts, 1, 13}, 10);
        std::uint32_t x = 12345;
        auto draw = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<double>((x >> 8) & 0xFFFF) / 65535.0;
        };
        for (std::int64_t at = 9000; at < c.frames; at += 17731) {
            const int index = static_cast<int>(draw() * 4.999);
            const double value = (index == kDepth || index == kNoise) ? draw() : (draw() < 0.5 ? 0.0 : 1.0);
            c.steps.push_back(parameter(at, index, value));
        }
        out.push_back(c);
    }
    {
        // Depth and noise at every block, link, gate and speed flipped every few hundred.
        Case c = make("automation/every_block_48k_double_block64", 48000, 64, Precision::Double, false,
                      Input{In::Passages, 1, 21}, 6);
        c.steps = settings(c.rate, 33, false, 350, 1, true);
        bool link = false, gate = true, fast = false;
        for (std::int64_t k = 1; 64 * k < c.frames; ++k) {
            const std::int64_t at = 64 * k;
            c.steps.push_back(parameter(at, kDepth, static_cast<double>(k % 200) / 200));
            if (k % 3 == 0) c.steps.push_back(parameter(at, kNoise, static_cast<double>((7 * k) % 100) / 100));
            if (k % 500 == 0) c.steps.push_back(parameter(at, kLink, (link = !link) ? 1.0 : 0.0));
            if (k % 700 == 0) c.steps.push_back(parameter(at, kGate, (gate = !gate) ? 1.0 : 0.0));
            if (k % 900 == 0) c.steps.push_back(parameter(at, kSpeed, (fast = !fast) ? 1.0 : 0.0));
        }
        out.push_back(c);
    }
    // The speed from 33 to 45 and back, more than once.
    struct SpeedRun {
        const char* name;
        std::int32_t block;
        Precision precision;
        bool link;
    };
    const SpeedRun kSpeedRuns[] = {
        {"automation/speed_0_1_0_linked_44k1_float_block512", 512, Precision::Float, true},
        {"automation/speed_0_1_0_unlinked_44k1_double_block37", 37, Precision::Double, false},
    };
    for (const SpeedRun& s : kSpeedRuns) {
        Case c = make(s.name, 44100, s.block, s.precision, false, Input{In::Passages, 1, 23}, 6);
        c.steps = settings(c.rate, 33, s.link, 1000, 1, true);
        for (auto [seconds, value] : {std::pair{1.5, 1.0}, {3.0, 0.0}, {3.2, 1.0}, {4.5, 0.0}})
            c.steps.push_back(parameter(framesOf(seconds, c.rate), kSpeed, value));
        out.push_back(c);
    }
    {
        Case c = make("automation/link_toggled_48k_double_block256", 48000, 256, Precision::Double, false,
                      Input{In::Passages, 1, 25}, 6);
        c.steps = settings(c.rate, 33, false, 1000, 0, true);
        flip(c, kLink, 0.9, 6, true);
        out.push_back(c);
    }
    {
        // On and off in silence and in tone: the fade runs from wherever it stood.
        Case c = make("automation/gate_toggled_noise10_48k_float_block500", 48000, 500, Precision::Float, false,
                      Input{In::Bursts, 1, 27}, 10);
        c.steps = settings(c.rate, 33, true, 350, 10, true);
        flip(c, kGate, 1.1, 8, false);
        out.push_back(c);
    }
    {
        // Host values beyond 0..1, non-finite, for parameters that do not exist, and next to
        // where a value rounds onto the next step.
        Case c = make("automation/out_of_range_host_values_44k1_double_block256", 44100, 256, Precision::Double,
                      false, Input{In::Passages, 1, 29}, 6);
        c.steps = {parameter(0, kDepth, 1.7),          parameter(0, kNoise, -3),
                   parameter(30000, kSpeed, kNaN),     parameter(50000, kNoise, 40),
                   parameter(60000, kLink, 2),         parameter(70000, kGate, -1),
                   parameter(80000, kDepth, kInf),     parameter(90000, kNoise, -kInf),
                   parameter(100000, kSpeed, -0.5),    parameter(110000, kSpeed, 1.5),
                   parameter(120000, 5, 0.7),          parameter(130000, -1, 0.3),
                   parameter(135000, 1000, 0.2),       parameter(140000, kDepth, 0.0004999),
                   parameter(140000, kNoise, 0.00005), parameter(150000, kGate, 0.49),
                   parameter(150000, kLink, 0.51),     parameter(200000, kSpeed, 0.5),
                   parameter(220000, kDepth, kNaN),    parameter(230000, kNoise, 1e30)};
        out.push_back(c);
    }
    {
        // Restores mid-render: a whole chunk, one the host saved and gives back later, the
        // speed 0.5, out-of-range and non-finite values, and chunks the module must ignore or
        // read only in part.
        Case c = make("automation/chunk_restores_48k_float_block300", 48000, 300, Precision::Float, false,
                      Input{In::Passages, 1, 31}, 10);
        auto at = [&c](double seconds) { return framesOf(seconds, c.rate); };
        c.steps = {chunk(at(1), chunkValues(1, 0, 800, 3, 0)), plain(K::SaveChunk, at(1.5))};
        append(c.steps, settings(c.rate, 33, true, 100, 9, true, at(2)));
        c.steps.push_back(chunk(at(3), chunkValues(0.5f, 1, 350, 1, 1)));
        c.steps.push_back(plain(K::RestoreSaved, at(4)));
        c.steps.push_back(chunk(at(5), wildChunks()[0]));
        c.steps.push_back(chunk(at(6), wildChunks()[1]));
        std::vector<float> unmarked = chunkValues(1, 0, 1000, 10, 0);
        unmarked[0] = 1000.0f;
        c.steps.push_back(chunk(at(6.5), unmarked));
        c.steps.push_back(chunk(at(7), {-1000.0f, 1.0f, 0.0f}));  // speed and link only
        Step odd = chunk(at(7.5), chunkValues(0, 1, 500, 2, 1));
        odd.bytes.resize(4 * 20 + 3);  // up to slider 19, and three bytes of the next
        c.steps.push_back(odd);
        c.steps.push_back(Step{K::Chunk, at(8), 0, 0, {}});  // no data at all
        c.steps.push_back(chunk(at(9), chunkValues(0.5f, 0, 1000, 10, 1)));
        out.push_back(c);
    }
    {
        Case c = make("automation/speed05_and_host_speed_44k1_double_block1024", 44100, 1024, Precision::Double,
                      false, Input{In::Passages, 1, 33}, 6);
        auto at = [&c](double seconds) { return framesOf(seconds, c.rate); };
        c.steps = {chunk(at(1), chunkValues(0.5f, 0, 600, 4, 1)), parameter(at(2), kSpeed, 1),
                   parameter(at(3), kSpeed, 0), chunk(at(4), chunkValues(0.5f, 1, 600, 4, 1)),
                   parameter(at(5), kSpeed, 0)};
        out.push_back(c);
    }
    {
        Case c = make("automation/hostile_input_and_values_44k1_double_block256", 44100, 256, Precision::Double,
                      false, Input{In::Hostile, 1, 11}, 6);
        c.steps = settings(c.rate, 45, true, 350, 1, true);
        append(c.steps, {parameter(0, kDepth, 1.7), parameter(0, kNoise, -3.0), parameter(30000, kSpeed, kNaN),
                         parameter(50000, kNoise, 40.0)});
        c.steps.push_back(chunk(70000, wildChunks()[0]));
        c.steps.push_back(chunk(120000, wildChunks()[1]));
        out.push_back(c);
    }
}

// ---------------------------------------------------------------------------------------------
// What a host does around the audio: process before a resume, resumes (each lays the buffers
// out again: the first two layouts follow each other, later ones reuse the second's place),
// rate and block size changes between them, restores before the first resume.

void addLifecycle(std::vector<Case>& out) {
    {
        Case c = make("lifecycle/process_before_resume_44k1_float_block512", 44100, 512, Precision::Float, false,
                      Input{In::Passages, 1, 41}, 6);
        c.resumeFirst = false;
        c.steps = {plain(K::Resume, framesOf(1, c.rate))};
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/process_before_resume_set_first_44k1_double_block37", 44100, 37,
                      Precision::Double, false, Input{In::Passages, 1, 42}, 6);
        c.setup = settings(c.rate, 45, true, 1000, 10, false);
        c.resumeFirst = false;
        c.steps = {plain(K::Resume, framesOf(0.5, c.rate)), parameter(framesOf(2, c.rate), kLink, 0)};
        out.push_back(c);
    }
    {
        // Before any layout every ring stands on one cell, and only the loop that keeps every
        // guard runs: hostile and huge input there, settings moved, and a first restore that
        // lays the buffers out before the resume does.
        Case c = make("lifecycle/process_before_resume_hostile_96k_double_block1", 96000, 1, Precision::Double,
                      false, Input{In::Hostile, 1, 56}, 4);
        c.setup = settings(c.rate, 33, true, 1000, 10, true);
        c.resumeFirst = false;
        c.steps = {parameter(framesOf(0.7, c.rate), kLink, 0), plain(K::Resume, framesOf(2, c.rate))};
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/process_before_resume_huge_moving_44k1_double_inplace_block173", 44100, 173,
                      Precision::Double, true, Input{In::Huge, 1, 57}, 6);
        c.resumeFirst = false;
        for (std::int64_t at = 1000, k = 0; at < framesOf(4, c.rate); at += 1000, ++k)
            c.steps.push_back(parameter(at, static_cast<int>(k % 5), static_cast<double>((k * 37) % 101) / 100));
        c.steps.push_back(plain(K::Resume, framesOf(4, c.rate)));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/process_before_resume_first_restore_mid_48k_float_block64", 48000, 64,
                      Precision::Float, false, Input{In::Passages, 1, 58}, 6);
        c.resumeFirst = false;
        c.steps = {chunk(framesOf(1, c.rate), chunkValues(1, 0, 900, 5, 1)),
                   plain(K::Resume, framesOf(3, c.rate))};
        out.push_back(c);
    }
    for (bool processFirst : {false, true}) {
        // The first restore lays the buffers out itself; the resume lays them out again.
        Case c = make(processFirst ? "lifecycle/chunk_before_resume_process_first_48k_float_block37"
                                   : "lifecycle/chunk_before_resume_48k_float_block37",
                      48000, 37, Precision::Float, false, Input{In::Passages, 1, 43}, 6);
        c.setup = {chunk(0, chunkValues(0.5f, 0, 350, 1, 1))};
        c.resumeFirst = !processFirst;
        if (processFirst) c.steps = {plain(K::Resume, framesOf(1, c.rate))};
        out.push_back(c);
    }
    for (int resumes = 1; resumes <= 4; ++resumes) {
        Case c = make("lifecycle/resumes_" + std::to_string(resumes) + "_unlinked_noise10_44k1_float_block512",
                      44100, 512, Precision::Float, false, Input{In::Passages, 1, 44}, 6);
        c.steps = settings(c.rate, 33, false, 350, 10, true);
        const double kAt[] = {1.1, 2.3, 3.7, 4.4};
        for (int i = 0; i < resumes; ++i) append(c.steps, resumeAt(framesOf(kAt[i], c.rate)));
        out.push_back(c);
    }
    {
        // Ten resumes a hundred frames apart, then two with no audio between.
        Case c = make("lifecycle/resumes_quick_44k1_double_block100", 44100, 100, Precision::Double, false,
                      Input{In::Passages, 1, 45}, 5);
        for (int i = 1; i <= 10; ++i) append(c.steps, resumeAt(100 * i));
        append(c.steps, resumeAt(2000));
        append(c.steps, resumeAt(2000));
        out.push_back(c);
    }
    {
        // A resume zeroes what each ring wrote since its layout: before the delay lines wrap,
        // after one wrap of them, after one wrap of the flutter history, after more.
        Case c = make("lifecycle/resumes_at_ring_wraps_48k_float_block4096", 48000, 4096, Precision::Float, false,
                      Input{In::Noise, 0.2, 46});
        c.frames = 1000000;
        c.steps = settings(c.rate, 33, false, 1000, 1, true);
        for (std::int64_t at : {10000, 50000, 350000, 950000}) append(c.steps, resumeAt(at));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/resume_without_suspend_44k1_float_block512", 44100, 512, Precision::Float, false,
                      Input{In::Passages, 1, 47}, 5);
        c.steps = {plain(K::Resume, framesOf(2, c.rate)), plain(K::Resume, framesOf(3, c.rate))};
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/process_while_suspended_44k1_float_block512", 44100, 512, Precision::Float, false,
                      Input{In::Passages, 1, 48}, 5);
        c.steps = {plain(K::Suspend, framesOf(2, c.rate)), plain(K::Resume, framesOf(3, c.rate))};
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/rate_44k1_96k_44k1_float_block512", 44100, 512, Precision::Float, false,
                      Input{In::Passages, 1, 49}, 6);
        append(c.steps, resumeAt(framesOf(2, c.rate), 96000));
        append(c.steps, resumeAt(framesOf(4, c.rate), 44100));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/rate_48k_5300_resumed_twice_noise10_double_block128", 48000, 128,
                      Precision::Double, false, Input{In::Passages, 1, 50});
        const std::int64_t first = framesOf(1, 48000);
        c.frames = first + framesOf(6, 5300);
        c.steps = settings(c.rate, 33, true, 350, 10, true);
        append(c.steps, resumeAt(first, 5300));
        append(c.steps, resumeAt(first + framesOf(2, 5300)));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/rate_48k_5hz_48k_float_block64", 48000, 64, Precision::Float, false,
                      Input{In::Passages, 1, 51});
        const std::int64_t first = framesOf(1, 48000);
        c.frames = first + 2000 + framesOf(2, 48000);
        c.steps = settings(c.rate, 45, false, 350, 1, true);
        append(c.steps, resumeAt(first, 5));
        append(c.steps, resumeAt(first + 2000, 48000));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/rate_48k_8000_double_block512", 48000, 512, Precision::Double, false,
                      Input{In::Passages, 1, 52}, 6);
        append(c.steps, resumeAt(framesOf(1.5, 48000), 8000));
        out.push_back(c);
    }
    {
        // A tone, a resume, then silence: the gate's seconds go on across the resume.
        Case c = make("lifecycle/gate_after_resume_on_silence_noise10_44k1_float_block512", 44100, 512,
                      Precision::Float, false, Input{In::ToneThenSilence, 1, 53}, 15);
        c.steps = settings(c.rate, 33, true, 350, 10, true);
        append(c.steps, resumeAt(framesOf(3, c.rate)));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/gate_on_silence_resumed_noise10_44k1_double_block512", 44100, 512,
                      Precision::Double, false, Input{In::Silence, 1, 54}, 8);
        c.steps = settings(c.rate, 33, true, 350, 10, true);
        append(c.steps, resumeAt(framesOf(2, c.rate)));
        out.push_back(c);
    }
    {
        Case c = make("lifecycle/block_size_64_to_4096_44k1_float", 44100, 64, Precision::Float, false,
                      Input{In::Passages, 1, 55}, 6);
        const std::int64_t at = framesOf(2, c.rate);
        c.steps = {plain(K::Suspend, at), plain(K::BlockSize, at, 4096), plain(K::Resume, at)};
        out.push_back(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs, at the default settings (those that matter otherwise say so), in both precisions.

void addInputs(std::vector<Case>& out) {
    // Wide: unlinked, depth 1000, noise 10, gated unless said.
    enum class Settings { Defaults, Wide, WideUngated };
    struct Feed {
        const char* name;
        Input input;
        double seconds;
        Settings settings;
    };
    constexpr Settings D = Settings::Defaults, W = Settings::Wide;
    const Feed kFeeds[] = {
        {"silence", {In::Silence, 1, 1}, 5, D},
        {"silence_ungated_noise10", {In::Silence, 1, 1}, 5, Settings::WideUngated},
        {"levels", {In::Levels, 1, 1}, 5, D},
        {"sine_full_scale", {In::Sine, 1, 1}, 3, D},
        {"sine_clipping_1p5", {In::Sine, 1.5, 1}, 3, D},
        {"sine_clipping_8", {In::Sine, 8, 1}, 3, W},
        {"square_full_scale", {In::Square, 1, 1}, 3, D},
        {"impulses", {In::Impulses, 1, 1}, 3, D},
        {"pulses401", {In::Pulses401, 1, 1}, 3, W},
        {"noise_0p1", {In::Noise, 0.1, 3}, 3, D},
        {"noise_full_scale", {In::Noise, 1, 4}, 3, W},
        {"denormals", {In::Denormals, 1, 1}, 4, D},
        {"nan_inf", {In::NanInf, 1, 5}, 5, D},
        {"huge", {In::Huge, 1, 6}, 4, W},
    };
    for (const Feed& f : kFeeds)
        for (Precision p : {Precision::Float, Precision::Double}) {
            const bool doubles = p == Precision::Double;
            Case c =
                make(std::string("input/") + f.name + "_44k1_" + precisionName(p) + (doubles ? "_inplace" : ""),
                     44100, 512, p, doubles, f.input, f.seconds);
            if (f.settings != D) c.steps = settings(c.rate, 33, false, 1000, 10, f.settings == W);
            out.push_back(c);
        }
    // Huge samples once more, not in place, in short blocks: the cubic reads that overflow are few.
    Case huge =
        make("input/huge_96k_double_block37", 96000, 37, Precision::Double, false, Input{In::Huge, 1, 8}, 4);
    huge.steps = settings(huge.rate, 45, true, 350, 1, true);
    out.push_back(huge);
}

// ---------------------------------------------------------------------------------------------
// The process entries: both precisions on one instance, blocks of changing size (none at
// all among them), and two instances running side by side, which share nothing.

void addEntries(std::vector<Case>& out) {
    for (bool inPlace : {false, true}) {
        Case c =
            make(std::string("entry/alternating_float_double_48k_") + (inPlace ? "inplace_block37" : "block256"),
                 48000, inPlace ? 37 : 256, Precision::Alternating, inPlace, Input{In::Passages, 1, 61}, 6);
        c.steps = settings(c.rate, 45, false, 350, 1, true);
        out.push_back(c);
    }
    const std::vector<std::int32_t> kVarying = {512, 1, 0, 37, 4097, 64, 3, 8192, 65, 63, 0, 129, 4096};
    for (bool doubles : {false, true}) {
        Case c =
            make(doubles ? "entry/varying_blocks_44k1_double_inplace" : "entry/varying_blocks_44k1_float", 44100,
                 512, doubles ? Precision::Double : Precision::Float, doubles, Input{In::Passages, 1, 62}, 6);
        c.blocks = kVarying;
        if (doubles) std::rotate(c.blocks.begin(), c.blocks.begin() + 5, c.blocks.end());
        c.steps = settings(c.rate, 33, !doubles, 700, 3, true);
        out.push_back(c);
    }
    for (bool doubles : {false, true}) {
        Case c =
            make(doubles ? "entry/two_instances_44k1_double_block37" : "entry/two_instances_48k_float_block512",
                 doubles ? 44100 : 48000, doubles ? 37 : 512, doubles ? Precision::Double : Precision::Float,
                 false, Input{In::Passages, 1, 63}, 6);
        c.twin = true;
        c.twinSteps = settings(c.rate, 45, false, 1000, 10, true);
        out.push_back(c);
    }
}

// Steps by frame, those of one frame in the order they were given.
void inFrameOrder(std::vector<Step>& steps) {
    std::vector<std::size_t> order(steps.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&steps](std::size_t a, std::size_t b) {
        return steps[a].atFrame != steps[b].atFrame ? steps[a].atFrame < steps[b].atFrame : a < b;
    });
    std::vector<Step> sorted;
    sorted.reserve(steps.size());
    for (std::size_t i : order) sorted.push_back(std::move(steps[i]));
    steps = std::move(sorted);
}

std::vector<Case> build() {
    std::vector<Case> all;
    addPairs(all);
    addMinutes(all);
    addRates(all);
    addAutomation(all);
    addLifecycle(all);
    addInputs(all);
    addEntries(all);
    std::set<std::string> names;
    for (Case& c : all) {
        if (!names.insert(c.name).second) throw std::logic_error("two cases are named " + c.name);
        if (std::none_of(c.blocks.begin(), c.blocks.end(), [](std::int32_t b) { return b > 0; }))
            throw std::logic_error(c.name + ": no block of any frames");
        inFrameOrder(c.steps);
        inFrameOrder(c.twinSteps);
    }
    return all;
}

}  // namespace

const std::vector<Case>& cases() {
    static const std::vector<Case> table = build();
    return table;
}

}  // namespace velmora_digest
