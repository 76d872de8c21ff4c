// velmora-render: renders a sound file, or the embedded demo, through the Velmora module.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "progress.h"
#include "render.h"
#include "sources.h"

using namespace velmora_render;

namespace {


std::unique_ptr<StereoSource> openSource(const Options& options) {
    if (options.input.empty()) return demoSource();
    auto source = openSoundFile(options.input);
    if (source->channelsIn() > 2)
        std::fprintf(stderr, "velmora-render: note: '%s' has %d channels; rendering the first two\n",
                     options.input.c_str(), source->channelsIn());
    return source;
}

std::string decibels(double peak) {
    // Written as a negation so that NaN lands here too, along with zero, whose logarithm is minus
    // infinity. A peak of 0.5 gives "-6.0".
    if (!(peak > 0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(peak));
    return text;
}

void printSummary(const RenderResult& r, const StereoSource& source, double seconds,
                  const std::string& output) {
    // For example, 264600 frames at 44100 Hz are 6 s of audio; rendered in 0.5 s, that is 12.0x
    // real time.
    const double audio = static_cast<double>(r.frames) / source.sampleRate();
    // A render too quick for the clock still gets a finite factor.
    const double speed = audio / std::max(seconds, 1e-6);
    std::printf("rendered %lld frames at %d Hz (%d ch in) in %.2f s, %.1fx real time, "
                "peak %s dBFS (%.3f), to %s\n",
                static_cast<long long>(r.frames), source.sampleRate(), source.channelsIn(),
                seconds, speed, decibels(r.peak).c_str(), r.peak, output.c_str());
    std::fflush(stdout);
}

// The source is opened first because its sample rate sets up both the plug-in session and the
// output file. The checks on the output name come before either exists, so an exception from one
// of them ends the run with no module loaded and no output begun.
int run(const Options& options) {
    const std::unique_ptr<StereoSource> source = openSource(options);
    const std::string output =
        options.output.empty() ? defaultOutputName(options.input) : options.output;
    if (!options.input.empty()) checkNotTheInput(options.input, output);
    checkNotADirectory(output);
    outputFormatFor(output);

    PluginSession session(vsthost::resolveModulePath(options.module, VELMORA_DEFAULT_MODULE), options, source->sampleRate());

    // Started after the session is built, so the reported time covers rendering and commit but not
    // loading the module.
    const auto start = std::chrono::steady_clock::now();
    removeTemporaryOnSignals();
    OutputFile file(output, source->sampleRate());
    Progress progress(Progress::stderrIsTerminal(), source->frames());
    const RenderResult result = render(session, *source, file, options, progress);
    progress.finish();
    // Reached only when render returns normally; an exception skips it and destroys the file
    // object uncommitted. The summary follows, so it never announces a file whose commit threw.
    file.commit();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    printSummary(result, *source, took.count(), output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return cli::toolMain("velmora-render", argc, argv, parseOptions, usageText, run);
}
