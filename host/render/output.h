// The output file. It is written under a temporary name next to its final place and moved
// there only when the render has succeeded, so a failed or interrupted render leaves nothing
// behind and never leaves a half-written file under the name asked for.
#pragma once

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace velmora_render {

// The libsndfile format the extension asks for; throws Failure for any other extension.
int outputFormatFor(const std::string& path);

// Throws Failure when writing `output` would replace `input`: the same file under another
// name, through a link, or as a hard link to the same inode.
void checkNotTheInput(const std::string& input, const std::string& output);

// Throws Failure when the output names a directory.
void checkNotADirectory(const std::string& output);

// From now on, SIGINT, SIGTERM and SIGHUP remove a temporary output before the tool dies.
void removeTemporaryOnSignals();

class OutputFile {
public:
    // Creates the temporary file; throws Failure when the place cannot be written.
    OutputFile(const std::string& path, int sampleRate);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Interleaved stereo; throws Failure when the file cannot take it.
    void write(const double* interleaved, std::int64_t frames);
    // Finishes the file and moves it to its name; throws Failure (and removes it) otherwise.
    void commit();

private:
    void discard();

    std::string path_;
    std::string temporary_;
    SNDFILE* file_ = nullptr;
};

}  // namespace velmora_render
