/*
 * Provides two kinds of StereoSource: one decodes a sound file through libsndfile, the other
 * copies from samples held in memory, which is also how the demo is served. Each keeps a position
 * that read() advances and nothing here rewinds, so a source serves one pass. openSoundFile()
 * checks the path and the declared format first, so a SoundFileSource starts with an open handle,
 * at least one channel and a positive rate.
 */
#include "sources.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "demo.h"
#include "failure.h"

namespace velmora_render {

namespace {

namespace fs = std::filesystem;

// Owns the libsndfile handle and closes it on destruction. Copying is deleted because a second
// owner would close the same handle again.
class SoundFileSource : public StereoSource {
public:
    SoundFileSource(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file), info_(info), path_(std::move(path)) {}
    ~SoundFileSource() override { sf_close(file_); }
    SoundFileSource(const SoundFileSource&) = delete;
    SoundFileSource& operator=(const SoundFileSource&) = delete;

    int sampleRate() const override { return info_.samplerate; }
    int channelsIn() const override { return info_.channels; }
    std::int64_t frames() const override { return info_.frames; }
    std::string name() const override { return path_; }

    std::int64_t read(double* interleaved, std::int64_t frames) override {
        const auto channels = static_cast<std::size_t>(info_.channels);
        scratch_.resize(static_cast<std::size_t>(frames) * channels);
        const sf_count_t got = sf_readf_double(file_, scratch_.data(), frames);
        // A short count alone is the normal end of the file; it is a failure only together with an
        // error code.
        if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
            throw Failure("cannot read '" + path_ + "': " + sf_strerror(file_));
        for (sf_count_t i = 0; i < got; ++i) {
            // The scratch buffer holds whole frames of the file's own width: with 6 channels,
            // frame 3 starts at index 18 and fills outputs 6 and 7. Mono goes to both sides, and
            // channels past the second are dropped.
            const double* frame = scratch_.data() + static_cast<std::size_t>(i) * channels;
            interleaved[2 * i] = frame[0];
            interleaved[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
        }
        return got;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::string path_;
    std::vector<double> scratch_;
};

class MemorySource : public StereoSource {
public:
    MemorySource(std::vector<double> samples, int rate, std::string name)
        : samples_(std::move(samples)), rate_(rate), name_(std::move(name)) {}

    int sampleRate() const override { return rate_; }
    int channelsIn() const override { return 2; }
    std::int64_t frames() const override { return static_cast<std::int64_t>(samples_.size() / 2); }
    std::string name() const override { return name_; }

    std::int64_t read(double* interleaved, std::int64_t frames) override {
        // With 1000 frames held and 512 asked for each time, the reads give 512, 488 and then 0.
        // `this->` is needed because the parameter hides the method.
        const std::int64_t n = std::min(frames, this->frames() - position_);
        const auto first = samples_.begin() + static_cast<std::ptrdiff_t>(2 * position_);
        std::copy(first, first + static_cast<std::ptrdiff_t>(2 * n), interleaved);
        position_ += n;
        return n;
    }

private:
    std::vector<double> samples_;
    int rate_;
    std::string name_;
    std::int64_t position_ = 0;
};

// libsndfile's own text for a file it refused says little about a missing file or a
// directory, so those are told apart first.
void checkReadable(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        // A missing file can be reported as a not-found status without an error code, so ENOENT
        // supplies the text then.
        const std::string why = ec ? ec.message() : std::strerror(ENOENT);
        throw Failure("cannot open input '" + path + "': " + why);
    }
    if (fs::is_directory(status)) throw Failure("input '" + path + "' is a directory");
}

}  // namespace

std::unique_ptr<StereoSource> openSoundFile(const std::string& path) {
    checkReadable(path);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw Failure("cannot read input '" + path + "' as a sound file: " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        // No SoundFileSource owns the handle yet, so it must be closed here before the throw.
        sf_close(file);
        throw Failure("input '" + path + "' declares no channels or no sample rate");
    }
    return std::make_unique<SoundFileSource>(file, info, path);
}

std::unique_ptr<StereoSource> demoSource() {
    return memorySource(demoSignal(), kDemoRate, "the demo");
}

std::unique_ptr<StereoSource> memorySource(std::vector<double> interleaved, int sampleRate,
                                           std::string name) {
    return std::make_unique<MemorySource>(std::move(interleaved), sampleRate, std::move(name));
}

}  // namespace velmora_render
