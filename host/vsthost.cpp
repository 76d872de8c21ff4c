/*
 * Runs a VST 2.4 plug-in inside this process and gives it the host side of the interface. A Module
 * opens the library and finds its entry function; Plugin::create calls that with Host::callback,
 * and later calls go through the AEffect record it returned. Calls back from the plug-in reach a
 * Host through the pointer kept in resvd1, or through a thread-local while the entry function is
 * still running, and answer() counts, records and replies. That pointer is raw, so the Host must
 * outlive the Plugin, while a Plugin shares the library handle and so keeps the code loaded until
 * it is closed.
 */
#include "vsthost.h"

#include "library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace vst2;

namespace vsthost {

// ---------------------------------------------------------------------------------------------
// Module

namespace {

// The symbol arrives as an object pointer, and its bits are copied because a cast from that to a
// function pointer is only conditionally supported in C++. The assertion stops the build where the
// two sizes differ.
EntryProc findEntry(void* handle, const char* name) {
    void* f = hostlib::librarySymbol(handle, name);
    EntryProc entry = nullptr;
    static_assert(sizeof f == sizeof entry);
    std::memcpy(&entry, &f, sizeof entry);
    return entry;
}

}  // namespace

// The first non-empty source wins: the given path, the VELMORA_MODULE variable, then the built-in
// path. A variable that is set but empty counts as unset.
std::string resolveModulePath(const std::string& given, const std::string& built) {
    std::string path = given;
    if (path.empty()) {
        const char* env = std::getenv("VELMORA_MODULE");
        path = env && *env ? std::string(env) : built;
#if defined(_WIN32)
        // Wine maps drive Z: to the Unix root by default, so a built-in /a/b.dll becomes
        // Z:/a/b.dll. A path given by the caller is not changed here.
        if (path == built && !path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    }
    // Normalising works on the text alone and follows no symbolic links: /a/./b/../c.so becomes
    // /a/c.so. If no absolute path can be formed, the path goes back as it was.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// Unloads first, so a failed load leaves the Module empty rather than still holding the previous
// library. path_ is set even on failure.
bool Module::load(const std::string& path) {
    unload();
    path_ = path;
    if (path.empty()) {
        error_ = "no module path given";
        return false;
    }
    std::string why;
    void* h = hostlib::openLibrary(path, why);
    if (!h) {
        error_ = "cannot load module '" + path + "': " + why;
        return false;
    }
    // From here the handle owns the library, so the return for a missing entry point closes it
    // again. Members are set only once both the library and its entry are in hand.
    std::shared_ptr<void> handle(h, hostlib::closeLibrary);
    EntryProc found = findEntry(h, "VSTPluginMain");
    if (!found) found = findEntry(h, "main");
    if (!found) {
        error_ = "module '" + path + "' has no VST 2.4 entry point (VSTPluginMain or main)";
        return false;
    }
    handle_ = std::move(handle);
    entry_ = found;
    error_.clear();
    return true;
}

// For an entry function already linked into the program: handle_ stays null, so there is no
// library to keep loaded or to close.
Module Module::linked(EntryProc entry, const std::string& name) {
    Module m;
    m.path_ = name;
    m.entry_ = entry;
    if (!entry) m.error_ = "no entry point given";
    return m;
}

// Gives up only this Module's share of the handle. The library itself closes when the last Plugin
// created from it has gone too.
void Module::unload() {
    handle_.reset();
    entry_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Host

namespace {

// The host whose entry call is running on this thread: the plug-in asks audioMasterVersion
// before it has an AEffect (or before we could mark it), so that call cannot be told apart
// any other way.
thread_local Host* creatingHost = nullptr;

}  // namespace

// The plug-in is handed the address of transport_, not a copy, so this changes in place what an
// earlier audioMasterGetTime pointed it to. Without a value, that opcode answers 0.
void Host::setTransport(const std::optional<VstTimeInfo>& info) {
    hasTransport_ = info.has_value();
    transport_ = info ? *info : VstTimeInfo{};
}

// An opcode outside the counted range has no count of its own and gets the shared otherCalls()
// figure.
std::uint32_t Host::calls(std::int32_t opcode) const {
    if (opcode < 0 || opcode >= kCountedOpcodes) return otherCalls();
    return counts_[static_cast<std::size_t>(opcode)].load(std::memory_order_relaxed);
}

void Host::resetCalls() {
    for (auto& c : counts_) c.store(0, std::memory_order_relaxed);
    other_.store(0, std::memory_order_relaxed);
}

// Selects opcodes as bits of a 64-bit mask, so opcode 7 sets 0x80; those out of range are ignored
// and an empty list stops recording. The buffer is allocated here, once, so that answer() need not
// allocate while the plug-in is calling.
void Host::record(std::initializer_list<std::int32_t> opcodes) {
    recordedOpcodes_ = 0;
    for (std::int32_t op : opcodes)
        if (op >= 0 && op < kCountedOpcodes) recordedOpcodes_ |= std::uint64_t{1} << op;
    if (!recorded_) recorded_.reset(new HostCall[kRecordedCalls]);
    recordedCount_.store(0, std::memory_order_relaxed);
}

std::vector<HostCall> Host::recorded() const {
    // The counter goes on rising after the buffer is full, so it is cut to the capacity before it
    // is used as a length.
    const std::size_t n = std::min(recordedCount_.load(std::memory_order_acquire), kRecordedCalls);
    return recorded_ ? std::vector<HostCall>(recorded_.get(), recorded_.get() + n)
                     : std::vector<HostCall>();
}

VstIntPtr Host::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                         void*, float opt) {
    // Instances we marked find their host in resvd1 without touching thread-local storage
    // (whose first use on a new thread may allocate on some targets).
    Host* host = effect && effect->resvd1 ? reinterpret_cast<Host*>(effect->resvd1) : creatingHost;
    // With neither a marked effect nor an entry call running on this thread, there is no host to
    // ask and the answer is 0.
    return host ? host->answer(effect, opcode, index, value, opt) : 0;
}

VstIntPtr Host::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                       float opt) {
    if (opcode >= 0 && opcode < kCountedOpcodes)
        counts_[static_cast<std::size_t>(opcode)].fetch_add(1, std::memory_order_relaxed);
    else
        other_.fetch_add(1, std::memory_order_relaxed);

    // The range test must come before the shift, because shifting by a negative amount or by the
    // full width is undefined.
    if (opcode >= 0 && opcode < kCountedOpcodes && (recordedOpcodes_ >> opcode & 1)) {
        const HostCall call{opcode, index, value, opt, std::this_thread::get_id()};
        // The atomic increment gives each call its own slot, even when several threads call at
        // once. Once the buffer is full, calls are no longer stored but still reach the reaction.
        const std::size_t slot = recordedCount_.fetch_add(1, std::memory_order_acq_rel);
        if (slot < kRecordedCalls) recorded_[slot] = call;
        // Runs on the plug-in's own thread before the reply is worked out, so a reaction that
        // changes the host's settings also changes the answer to this very call.
        if (reaction_) reaction_(effect, call);
    }

    switch (opcode) {
    case audioMasterVersion: return version_;
    // A set currentId_ takes precedence, then the effect's own id. During the entry call the
    // effect may still be null, which gives 0.
    case audioMasterCurrentId: return currentId_ ? currentId_ : effect ? effect->uniqueID : 0;
    case audioMasterGetTime:
        // The pointer refers to this Host's member and stays good only as long as the Host does.
        return hasTransport_ ? reinterpret_cast<VstIntPtr>(&transport_) : 0;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate_);
    case audioMasterGetBlockSize: return blockSize_;
    case audioMasterGetCurrentProcessLevel: return processLevel_;
    case audioMasterWantMidi: return 1;
    case audioMasterCanDo: return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// ChannelBuffers

namespace {

// The value is built from its bits, since the pattern is what tailIntact() looks for.
template <typename Sample>
Sample guardValue() {
    // A signalling-NaN bit pattern no plug-in would write by accident; compared bitwise.
    if constexpr (sizeof(Sample) == 4) {
        std::uint32_t bits = 0x7FA5A5A5u;
        Sample s;
        std::memcpy(&s, &bits, sizeof s);
        return s;
    } else {
        std::uint64_t bits = 0x7FF5A5A5A5A5A5A5ull;
        Sample s;
        std::memcpy(&s, &bits, sizeof s);
        return s;
    }
}

}  // namespace

template <typename Sample>
ChannelBuffers<Sample>::ChannelBuffers(std::int32_t channels, std::int32_t frames)
    : channels_(std::max<std::int32_t>(channels, 0)), frames_(std::max<std::int32_t>(frames, 0)) {
    // All channels share one block, each followed by its own guard. With 2 channels of 8 frames,
    // channel 1 starts at 8 + kGuardFrames. Negative sizes have already become 0.
    const std::size_t stride = static_cast<std::size_t>(frames_) + kGuardFrames;
    storage_.resize(stride * static_cast<std::size_t>(channels_));
    const Sample guard = guardValue<Sample>();
    // The guard goes over everything first; the fill(0) at the end then clears just the frames,
    // leaving the guard after each channel.
    for (std::size_t i = 0; i < storage_.size(); ++i) storage_[i] = guard;
    pointers_.resize(static_cast<std::size_t>(channels_));
    for (std::size_t c = 0; c < pointers_.size(); ++c) pointers_[c] = storage_.data() + c * stride;
    fill(Sample(0));
}

template <typename Sample>
void ChannelBuffers<Sample>::fill(Sample value) {
    for (Sample* p : pointers_) std::fill(p, p + frames_, value);
}

// Tells whether something wrote past the end of a channel. The bytes are compared because a NaN
// never equals itself, so == would report damage every time.
template <typename Sample>
bool ChannelBuffers<Sample>::tailIntact() const {
    const Sample guard = guardValue<Sample>();
    for (const Sample* p : pointers_)
        for (std::int32_t i = 0; i < kGuardFrames; ++i)
            if (std::memcmp(&p[frames_ + i], &guard, sizeof guard) != 0) return false;
    return true;
}

// The member templates are defined in this source file, so other files can link only against the
// sample types instantiated here.
template class ChannelBuffers<float>;
template class ChannelBuffers<double>;

// ---------------------------------------------------------------------------------------------
// EventList

void EventList::addMidi(std::int32_t deltaFrames, unsigned char status, unsigned char data1,
                        unsigned char data2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = static_cast<VstInt32>(sizeof e);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    // Entries keep a slot number, not a pointer, because the vectors move their elements as they
    // grow. The slot is the size before the push: MIDI, SysEx, MIDI gives slots 0, 0 and 1. Events
    // keep the order they were added in and are not sorted by deltaFrames.
    order_.push_back({Kind::Midi, midi_.size()});
    midi_.push_back(e);
}

void EventList::addSysEx(std::int32_t deltaFrames, const std::vector<unsigned char>& bytes) {
    VstMidiSysexEvent e{};
    e.type = kVstSysExType;
    e.byteSize = static_cast<VstInt32>(sizeof e);
    e.deltaFrames = deltaFrames;
    e.dumpBytes = static_cast<VstInt32>(bytes.size());
    // sysex_ and dumps_ grow together, so one slot serves both. The record's sysexDump stays null
    // until events() fills it in.
    order_.push_back({Kind::SysEx, sysex_.size()});
    sysex_.push_back(e);
    dumps_.emplace_back(bytes.begin(), bytes.end());
}

// Builds the list anew on each call, with pointers into this object's own vectors. Adding an event
// or calling this again can invalidate the result, so use it before either.
VstEvents* EventList::events() {
    // Header (count, padding, reserved) then one pointer per event; at least the two the
    // record declares.
    const std::size_t header = 2;
    // Three events take 5 words and none takes 4, with the unused pointers left null.
    storage_.assign(header + std::max<std::size_t>(order_.size(), 2), 0);
    auto* list = reinterpret_cast<VstEvents*>(storage_.data());
    list->numEvents = static_cast<VstInt32>(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const Entry& entry = order_[i];
        void* event = nullptr;
        if (entry.kind == Kind::Midi) {
            event = &midi_[entry.slot];
        } else if (entry.kind == Kind::SysEx) {
            VstMidiSysexEvent& e = sysex_[entry.slot];
            e.sysexDump = dumps_[entry.slot].empty() ? nullptr : dumps_[entry.slot].data();
            event = &e;
        }
        storage_[header + i] = reinterpret_cast<std::intptr_t>(event);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Plugin

std::unique_ptr<Plugin> Plugin::create(const Module& module, Host& host, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::unique_ptr<Plugin>();
    };
    if (!module.loaded()) return fail("no module loaded");

    Host* outer = creatingHost;  // an entry may, in principle, create another instance
    // Must be set before the entry call, as the plug-in may call back before resvd1 can carry the
    // host. The previous value is put back afterwards so that a nested creation leaves the outer
    // one its own host.
    creatingHost = &host;
    AEffect* effect = module.entry()(&Host::callback);
    creatingHost = outer;

    if (!effect) return fail("the plug-in refused to create an instance");
    // Anything else cannot be closed safely, so it is left alone.
    if (effect->magic != kEffectMagic) return fail("the entry point returned no AEffect");
    if (!effect->dispatcher) return fail("the plug-in has no dispatcher");
    // From now on callbacks carrying this effect find the host on whatever thread they come from.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(&host);
    if (error) error->clear();
    return std::unique_ptr<Plugin>(new Plugin(effect, host, module.handle_));
}

Plugin::Plugin(AEffect* effect, Host& host, std::shared_ptr<void> module)
    : effect_(effect), host_(host), module_(std::move(module)) {}

// effClose is sent while module_ still holds the library, because members are destroyed only after
// this body has run.
Plugin::~Plugin() { close(); }

// After close() this answers 0, which a caller cannot tell from a 0 given by the plug-in.
std::intptr_t Plugin::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                               void* ptr, float opt) {
    if (!effect_) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Plugin::open() { dispatch(effOpen); }

// A second call does nothing. While effClose runs the plug-in can still call back, and resvd1
// still leads to the Host, so the Host must be alive here.
void Plugin::close() {
    if (!effect_) return;
    AEffect* effect = effect_;
    // effClose frees the instance: nothing may reach the record after this call.
    effect_ = nullptr;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

void Plugin::setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
void Plugin::setBlockSize(std::int32_t frames) { dispatch(effSetBlockSize, 0, frames); }
void Plugin::mainsChanged(bool on) { dispatch(effMainsChanged, 0, on ? 1 : 0); }

// The plug-in is not told the size, so the buffer has extra bytes behind it and is filled
// beforehand with a known value. With size 8 and an answer of "Gain" plus its zero, text is "Gain"
// and terminated is true; with no zero in the first 8 bytes, text takes all 8. A changed byte past
// them sets overrun, though a write beyond the guard, or one equal to the fill value, goes
// unnoticed.
TextAnswer Plugin::text(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                        std::size_t size) {
    std::vector<unsigned char> buffer(size + TextAnswer::kGuardBytes, TextAnswer::kFill);
    TextAnswer a;
    a.result = dispatch(opcode, index, value, buffer.data(), 0.0f);
    const auto first = buffer.begin();
    const auto end = first + static_cast<std::ptrdiff_t>(size);
    const auto zero = std::find(first, end, 0);
    a.terminated = zero != end;
    a.text.assign(first, zero);
    a.touched = std::any_of(first, end, [](unsigned char c) { return c != TextAnswer::kFill; });
    a.overrun =
        std::any_of(end, buffer.end(), [](unsigned char c) { return c != TextAnswer::kFill; });
    return a;
}

TextAnswer Plugin::effectName(std::size_t size) { return text(effGetEffectName, 0, 0, size); }
TextAnswer Plugin::vendor(std::size_t size) { return text(effGetVendorString, 0, 0, size); }
TextAnswer Plugin::product(std::size_t size) { return text(effGetProductString, 0, 0, size); }
TextAnswer Plugin::programName(std::size_t size) { return text(effGetProgramName, 0, 0, size); }

TextAnswer Plugin::programNameIndexed(std::int32_t category, std::int32_t index,
                                      std::size_t size) {
    // The category travels in the value argument, as the index argument is taken by the program
    // number.
    return text(effGetProgramNameIndexed, index, category, size);
}

TextAnswer Plugin::parameterName(std::int32_t index, std::size_t size) {
    return text(effGetParamName, index, 0, size);
}

TextAnswer Plugin::parameterLabel(std::int32_t index, std::size_t size) {
    return text(effGetParamLabel, index, 0, size);
}

TextAnswer Plugin::parameterDisplay(std::int32_t index, std::size_t size) {
    return text(effGetParamDisplay, index, 0, size);
}

void Plugin::setProgramName(const std::string& name) {
    // The dispatcher takes a non-const pointer, so it gets a terminated copy and the caller's
    // string cannot be altered.
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back(0);
    dispatch(effSetProgramName, 0, 0, copy.data());
}

std::intptr_t Plugin::vendorVersion() { return dispatch(effGetVendorVersion); }

std::intptr_t Plugin::canDo(const std::string& what) {
    std::vector<char> copy(what.begin(), what.end());
    copy.push_back(0);
    return dispatch(effCanDo, 0, 0, copy.data());
}

std::intptr_t Plugin::canBeAutomated(std::int32_t index) {
    return dispatch(effCanBeAutomated, index);
}

std::intptr_t Plugin::plugCategory() { return dispatch(effGetPlugCategory); }
std::intptr_t Plugin::vstVersion() { return dispatch(effGetVstVersion); }

// Goes through the record's own function pointer rather than the dispatcher. A closed instance, or
// one without the function, reads as 0.
float Plugin::getParameter(std::int32_t index) {
    return effect_ && effect_->getParameter ? effect_->getParameter(effect_, index) : 0.0f;
}

void Plugin::setParameter(std::int32_t index, float value) {
    if (effect_ && effect_->setParameter) effect_->setParameter(effect_, index, value);
}

// The plug-in writes its own pointer into data and answers with the size. Nothing is copied here,
// so take the bytes before closing the instance.
Plugin::Chunk Plugin::getChunk(bool preset) {
    Chunk c;
    c.size = dispatch(effGetChunk, preset ? 1 : 0, 0, &c.data);
    return c;
}

// The plug-in reads from a temporary copy that is gone when this returns, so it must take what it
// needs during the call. Null data is passed as null; the size goes through unchanged, even when
// it is zero or negative and no bytes were copied.
std::intptr_t Plugin::setChunk(const void* data, std::int32_t size, bool preset) {
    std::vector<unsigned char> copy;
    if (data && size > 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        copy.assign(bytes, bytes + size);
    }
    void* ptr = data ? copy.data() : nullptr;
    // A non-null pointer even for an empty chunk, as a host holding an empty buffer passes.
    unsigned char empty = 0;
    if (data && copy.empty()) ptr = &empty;
    return dispatch(effSetChunk, preset ? 1 : 0, size, ptr);
}

std::intptr_t Plugin::processEvents(VstEvents* events) {
    return dispatch(effProcessEvents, 0, 0, events);
}

std::optional<ERect> Plugin::editGetRect() {
    ERect* rect = nullptr;
    // Hosts go by the pointer, not the answer: some plug-ins fill one and answer 0.
    dispatch(effEditGetRect, 0, 0, &rect);
    if (!rect) return std::nullopt;
    // Copied out, so the caller does not depend on the plug-in's own rectangle afterwards.
    return *rect;
}

std::intptr_t Plugin::editOpen(void* parentWindow) {
    return dispatch(effEditOpen, 0, 0, parentWindow);
}

void Plugin::editClose() { dispatch(effEditClose); }
void Plugin::editIdle() { dispatch(effEditIdle); }

// Does nothing when the instance is closed or lacks the function, and the outputs then keep what
// they held before.
void Plugin::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
    if (effect_ && effect_->processReplacing)
        effect_->processReplacing(effect_, inputs, outputs, frames);
}

void Plugin::processDoubleReplacing(double** inputs, double** outputs, std::int32_t frames) {
    if (effect_ && effect_->processDoubleReplacing)
        effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

}  // namespace vsthost
