/*
 * Runs the render tool for the tests and produces the reference its output is compared with. For a
 * reference, a forked child drives the plug-in through vsthost block by block and sends the raw
 * float samples down a pipe; the parent gathers them into a Sound and then checks how the child
 * ended. Failures in the parent are recorded as test failures, and the Sound is still returned,
 * possibly with few or no samples.
 */
#include "render_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "vsthost.h"

namespace velmora_test {

std::optional<Summary> parseSummary(const std::string& out) {
    // The whole text has to match, final newline included, so a second line or a stray warning
    // gives no summary. A matching line is "rendered 48000 frames at 48000 Hz (1 ch in) in 0.10 s,
    // 10.0x real time, peak -6.0 dBFS (0.501), to out.wav".
    static const std::regex line(
        R"(rendered (\d+) frames at (\d+) Hz \((\d+) ch in\) in (\d+\.\d\d) s, )"
        R"((\d+\.\d)x real time, peak (-inf|-?\d+\.\d) dBFS \((\d\.\d{3})\), to ([^\n]+)\n)");
    std::smatch m;
    if (!std::regex_match(out, m, line)) return std::nullopt;
    Summary s;
    s.frames = std::stoll(m[1]);
    s.rate = std::stoi(m[2]);
    s.channelsIn = std::stoi(m[3]);
    s.seconds = std::stod(m[4]);
    s.speed = std::stod(m[5]);
    s.decibels = m[6];
    s.peak = std::stod(m[7]);
    s.path = m[8];
    return s;
}

void expectSummaryDescribes(const Summary& s, const Sound& output, int channelsIn) {
    EXPECT_EQ(s.frames, output.frames());
    EXPECT_EQ(s.rate, output.rate);
    EXPECT_EQ(s.channelsIn, channelsIn);
    const double peak = output.peak();
    EXPECT_NEAR(s.peak, peak, 0.0005);
    if (peak > 0) {
        // Both tolerances are half of the last printed digit. A peak of 0.5 is -6.0206 dB, printed
        // as -6.0, which is 0.0206 off and passes. Silence has no finite level, so its text is
        // compared instead.
        EXPECT_NEAR(std::stod(s.decibels), 20 * std::log10(peak), 0.05 + 1e-9);
    } else {
        EXPECT_EQ(s.decibels, "-inf");
    }
    // The speed depends on the machine, so it need only be positive.
    EXPECT_GT(s.speed, 0.0);
}

namespace {

// The host's part of a reference render, in the child: every sample, or a message.
std::string renderAsAHost(const Sound& input, const ParameterSettings& settings, int block,
                          std::vector<float>& out) {
    // Declared first and so destroyed last, after the plug-in and the host that use it.
    vsthost::Module module;
    if (!module.load(VELMORA_MODULE_FILE)) return module.error();
    vsthost::Host host;
    host.setSampleRate(input.rate);
    host.setBlockSize(block);
    std::string error;
    auto plugin = vsthost::Plugin::create(module, host, &error);
    if (!plugin) return error;
    plugin->setSampleRate(static_cast<float>(input.rate));
    plugin->setBlockSize(block);
    plugin->open();
    plugin->resume();
    for (const auto& [index, value] : settings) plugin->setParameter(index, value);

    vsthost::ChannelBuffers<float> in(2, block), result(2, block);
    for (std::int64_t first = 0; first < input.frames(); first += block) {
        // The last block may be short: 1000 frames in blocks of 512 go in as 512 and 488.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(block, input.frames() - first));
        for (std::int32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                in.channel(c)[i] =
                    static_cast<float>(input.at(first + i, input.channels == 1 ? 0 : c));
        plugin->processReplacing(in.pointers(), result.pointers(), n);
        for (std::int32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) out.push_back(result.channel(c)[i]);
    }
    plugin->suspend();
    plugin->close();
    return {};
}

// A write to a pipe may take only part of the data, so this goes on from where the last one
// stopped.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Sound referenceRender(const Sound& input, const ParameterSettings& settings, int block) {
    Sound out;
    out.rate = input.rate;
    out.channels = 2;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return out;
    }
    // A process of its own, which has never loaded the module: the instance is the first of
    // its process, with the seed the tool hands over by default, as in a run of the tool.
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        setenv("VELMORA_SEED", "1", 1);
        std::vector<float> samples;
        const std::string error = renderAsAHost(input, settings, block, samples);
        if (!error.empty()) {
            std::fprintf(stderr, "reference render: %s\n", error.c_str());
            _exit(1);
        }
        // Leaves with _exit so that the child does not run the test process's exit handlers or
        // flush its copy of buffered output a second time.
        _exit(writeAll(pipeFds[1], samples.data(), samples.size() * sizeof(float)) ? 0 : 1);
    }
    // While the parent held this end open, its read loop would never see the end of the data.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return out;
    }
    // The pipe is drained before waitpid. A pipe holds a limited amount, so waiting first would
    // leave both processes stuck on a long render.
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    out.samples.resize(bytes.size() / sizeof(float));
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        float x;
        std::memcpy(&x, bytes.data() + i * sizeof x, sizeof x);
        out.samples[i] = x;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the reference render failed";
    return out;
}

// Exact comparison without tolerance. A NaN equals nothing, itself included, so renders that
// contain one never count as the same.
bool sameSamples(const Sound& a, const Sound& b) {
    return a.rate == b.rate && a.channels == b.channels && a.samples == b.samples;
}

Outcome RenderTest::render(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
    Command c;
    c.args = args;
    c.cwd = dir.path();
    c.env = env;
    return runTool(c);
}

// Tests may hand the tool either the returned path or the bare name, since render runs it in this
// same directory.
std::string RenderTest::put(const std::string& name, const Sound& sound, int format) {
    const std::string path = dir / name;
    writeSound(path, sound, format);
    return path;
}

}  // namespace velmora_test
