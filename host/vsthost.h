// A small VST 2.4 host: loads a module by path and drives its instances the way a host
// application does, through the binary interface only. The tools and the module tests use it,
// natively and in the Windows build.
//
// Lifetimes: a Plugin keeps its module loaded; the Host must outlive every Plugin created with it,
// because the plug-in may call back until it is closed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"

namespace vsthost {

using EntryProc = vst2::AEffect* (*)(vst2::audioMasterCallback);

// Answers to audioMasterGetCurrentProcessLevel.
enum ProcessLevel : std::int32_t {
    kProcessLevelUnknown = 0,
    kProcessLevelUser = 1,
    kProcessLevelRealtime = 2,
    kProcessLevelPrefetch = 3,
    kProcessLevelOffline = 4,
};

// The module a tool loads: the path it was given, else $VELMORA_MODULE, else `built` (the
// module built with the tool, whose build-tree path the Windows build, run under wine, reaches
// through drive Z:). Made absolute, so a plug-in that changes the working directory cannot
// change what the path means.
std::string resolveModulePath(const std::string& given, const std::string& built);

// A loaded plug-in module (shared object or DLL). Unloaded when the Module and every Plugin
// created from it are gone.
class Module {
public:
    Module() = default;

    // Loads the module and finds its entry point (VSTPluginMain, else main). On failure the
    // Module stays empty and error() says what went wrong.
    bool load(const std::string& path);
    // A plug-in linked into this program instead of loaded from a file (tests that look
    // inside the instance); driven exactly like a loaded one.
    static Module linked(EntryProc entry, const std::string& name = "(linked into this program)");
    void unload();

    bool loaded() const { return entry_ != nullptr; }
    EntryProc entry() const { return entry_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    friend class Plugin;
    std::shared_ptr<void> handle_;
    EntryProc entry_ = nullptr;
    std::string path_;
    std::string error_;
};

// One call the plug-in made to the host, with its arguments and the thread it came from.
struct HostCall {
    std::int32_t opcode = 0;
    std::int32_t index = 0;
    std::intptr_t value = 0;
    float opt = 0.0f;
    std::thread::id thread;
};

// The host side of the callback: what the plug-in may ask and what it did ask. Settings are
// plain values: change them only while no instance of this host is processing. The counters
// may be read from any thread.
class Host {
public:
    static constexpr std::int32_t kCountedOpcodes = 64;

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The answer to audioMasterVersion; 0 makes a plug-in refuse to be created.
    void setVersion(std::intptr_t version) { version_ = version; }
    void setSampleRate(double rate) { sampleRate_ = rate; }
    void setBlockSize(std::int32_t frames) { blockSize_ = frames; }
    // What audioMasterGetTime reports; none makes it answer 0 (no time information).
    void setTransport(const std::optional<vst2::VstTimeInfo>& info);
    // The answer to audioMasterCurrentId; 0 answers the asking instance's own unique id.
    void setCurrentId(std::int32_t id) { currentId_ = id; }
    void setProcessLevel(std::int32_t level) { processLevel_ = level; }

    double sampleRate() const { return sampleRate_; }
    std::int32_t blockSize() const { return blockSize_; }

    // How often the plug-in sent an opcode; opcodes outside [0, kCountedOpcodes) share one count.
    std::uint32_t calls(std::int32_t opcode) const;
    std::uint32_t otherCalls() const { return other_.load(std::memory_order_relaxed); }
    bool midiWanted() const { return calls(vst2::audioMasterWantMidi) > 0; }
    void resetCalls();

    // Keeps every call with one of these opcodes, in the order they came (the first
    // kRecordedCalls; later ones are only counted), and forgets what was kept. Set it up while
    // no instance of this host runs; read recorded() once the calls of interest are over.
    static constexpr std::size_t kRecordedCalls = 4096;
    void record(std::initializer_list<std::int32_t> opcodes);
    std::vector<HostCall> recorded() const;
    // What a host application does on such a call (read the parameter back, restore its own
    // state, ...), run on the plug-in's thread before the answer. Set it up as record().
    void setReaction(std::function<void(vst2::AEffect*, const HostCall&)> reaction) {
        reaction_ = std::move(reaction);
    }

    // The callback handed to every entry point. Allocates nothing: it may run on an audio thread.
    static vst2::VstIntPtr callback(vst2::AEffect* effect, vst2::VstInt32 opcode,
                                    vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr,
                                    float opt);

private:
    vst2::VstIntPtr answer(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                           vst2::VstIntPtr value, float opt);

    std::intptr_t version_ = vst2::kVstVersion;
    double sampleRate_ = 44100.0;
    std::int32_t blockSize_ = 512;
    std::int32_t currentId_ = 0;
    std::int32_t processLevel_ = kProcessLevelUnknown;
    bool hasTransport_ = false;
    vst2::VstTimeInfo transport_{};
    std::array<std::atomic<std::uint32_t>, kCountedOpcodes> counts_{};
    std::atomic<std::uint32_t> other_{0};
    std::uint64_t recordedOpcodes_ = 0;  // bit n: opcode n is recorded
    std::unique_ptr<HostCall[]> recorded_;
    std::atomic<std::size_t> recordedCount_{0};
    std::function<void(vst2::AEffect*, const HostCall&)> reaction_;
};

// What a text request gave back. The buffer is larger than the size passed and pre-filled, so a
// write past that size shows as an overrun instead of corrupting memory.
struct TextAnswer {
    static constexpr std::size_t kGuardBytes = 1024;
    static constexpr unsigned char kFill = 0xA5;

    std::intptr_t result = 0;
    std::string text;         // up to the first zero within the size (all of it if none)
    bool terminated = false;  // a zero was found within the size
    bool touched = false;     // some byte within the size changed
    bool overrun = false;     // some byte at or past the size changed
};

// Per-channel sample buffers with a guarded tail, so a test can see a write past the frame count.
template <typename Sample>
class ChannelBuffers {
public:
    static constexpr std::int32_t kGuardFrames = 64;

    ChannelBuffers(std::int32_t channels, std::int32_t frames);

    std::int32_t channels() const { return channels_; }
    std::int32_t frames() const { return frames_; }
    Sample** pointers() { return pointers_.data(); }
    Sample* channel(std::int32_t c) { return pointers_[static_cast<std::size_t>(c)]; }
    const Sample* channel(std::int32_t c) const { return pointers_[static_cast<std::size_t>(c)]; }
    void fill(Sample value);
    // True when no sample past frames() changed in any channel.
    bool tailIntact() const;

private:
    std::int32_t channels_;
    std::int32_t frames_;
    std::vector<Sample> storage_;
    std::vector<Sample*> pointers_;
};

extern template class ChannelBuffers<float>;
extern template class ChannelBuffers<double>;

// A host-owned event list in the layout effProcessEvents reads (numEvents pointers after the
// header, however many the record declares).
class EventList {
public:
    void addMidi(std::int32_t deltaFrames, unsigned char status, unsigned char data1,
                 unsigned char data2);
    void addSysEx(std::int32_t deltaFrames, const std::vector<unsigned char>& bytes);
    // Adds a null entry, as a faulty host might.
    void addNull() { order_.push_back({Kind::Null, 0}); }
    std::size_t size() const { return order_.size(); }
    // Valid until the list changes.
    vst2::VstEvents* events();

private:
    enum class Kind { Midi, SysEx, Null };
    struct Entry {
        Kind kind;
        std::size_t slot;
    };
    std::vector<vst2::VstMidiEvent> midi_;
    std::vector<vst2::VstMidiSysexEvent> sysex_;
    std::vector<std::vector<char>> dumps_;
    std::vector<Entry> order_;
    std::vector<std::intptr_t> storage_;  // header and pointers, kept pointer-aligned
};

// One plug-in instance. Closed (effClose, which also frees it) by close() or the destructor.
class Plugin {
public:
    // Calls the module's entry with the host's callback. Null when the module is not loaded,
    // the plug-in refuses, or what it returns is not an AEffect; *error then says which.
    static std::unique_ptr<Plugin> create(const Module& module, Host& host,
                                          std::string* error = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The instance's record; null once closed.
    vst2::AEffect* effect() const { return effect_; }
    Host& host() const { return host_; }
    bool closed() const { return effect_ == nullptr; }

    // Any dispatcher request; 0 once closed.
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f);

    void open();
    void close();
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t frames);
    void mainsChanged(bool on);
    void resume() { mainsChanged(true); }
    void suspend() { mainsChanged(false); }

    // Text requests, each with the size the VST 2.4 standard guarantees unless told otherwise.
    TextAnswer effectName(std::size_t size = vst2::kVstMaxEffectNameLen);
    TextAnswer vendor(std::size_t size = vst2::kVstMaxVendorStrLen);
    TextAnswer product(std::size_t size = vst2::kVstMaxProductStrLen);
    TextAnswer programName(std::size_t size = vst2::kVstMaxProgNameLen);
    TextAnswer programNameIndexed(std::int32_t category, std::int32_t index,
                                  std::size_t size = vst2::kVstMaxProgNameLen);
    TextAnswer parameterName(std::int32_t index, std::size_t size = vst2::kVstMaxParamStrLen);
    TextAnswer parameterLabel(std::int32_t index, std::size_t size = vst2::kVstMaxParamStrLen);
    TextAnswer parameterDisplay(std::int32_t index, std::size_t size = vst2::kVstMaxParamStrLen);
    // Any text request into a guarded buffer of the given size.
    TextAnswer text(std::int32_t opcode, std::int32_t index, std::intptr_t value, std::size_t size);

    void setProgramName(const std::string& name);
    std::intptr_t vendorVersion();
    std::intptr_t canDo(const std::string& what);
    std::intptr_t canBeAutomated(std::int32_t index);
    std::intptr_t plugCategory();
    std::intptr_t vstVersion();

    float getParameter(std::int32_t index);
    void setParameter(std::int32_t index, float value);

    struct Chunk {
        std::intptr_t size = 0;
        void* data = nullptr;  // the plug-in's memory, valid until its next request
    };
    Chunk getChunk(bool preset);
    // Passes a copy, so the plug-in never sees (or writes) the caller's memory; null data
    // is passed as null, with the size as given.
    std::intptr_t setChunk(const void* data, std::int32_t size, bool preset);

    std::intptr_t processEvents(vst2::VstEvents* events);
    std::intptr_t processEvents(EventList& list) { return processEvents(list.events()); }

    // Null when the plug-in gives no rectangle.
    std::optional<vst2::ERect> editGetRect();
    std::intptr_t editOpen(void* parentWindow);
    void editClose();
    void editIdle();

    void processReplacing(float** inputs, float** outputs, std::int32_t frames);
    void processDoubleReplacing(double** inputs, double** outputs, std::int32_t frames);

private:
    Plugin(vst2::AEffect* effect, Host& host, std::shared_ptr<void> module);

    vst2::AEffect* effect_;
    Host& host_;
    std::shared_ptr<void> module_;
};

}  // namespace vsthost
