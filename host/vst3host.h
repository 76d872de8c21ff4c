// A small VST3 host beside the VST 2.4 one (vsthost.h): loads a module or a .vst3 bundle, lists
// its classes, and drives a component and its edit controller the way a host application does,
// through the binary interface only (the travesty C declarations). Linux and Windows.
//
// Lifetimes: a Plugin keeps its Module loaded; the Host must outlive every Plugin created with it,
// because the plug-in may call back (handler, run loop, messages) until it is terminated.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

namespace vst3host {

// The results as the v3_result they come in: on Windows the interface's enumerators are COM
// codes past int's range, so they are compared through these.
constexpr v3_result kOk = V3_OK;
constexpr v3_result kFalse = V3_FALSE;
constexpr v3_result kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr v3_result kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);
constexpr v3_result kNotImplemented = static_cast<v3_result>(V3_NOT_IMPLEMENTED);
constexpr v3_result kNoMemory = static_cast<v3_result>(V3_NOMEM);

using Tuid = std::array<std::uint8_t, 16>;
Tuid tuid(const v3_tuid id);
// "56454C4D-4F52-4131-8000-000000001868": the bytes in the order the interface declares them
// (so on Windows the first three groups read as the COM GUID fields).
std::string tuidText(const Tuid& id);

// True for a path that names a VST3 module: a .vst3 bundle folder or a file ending in .vst3, or
// a module inside a bundle's Contents folder.
bool isVst3Path(const std::string& path);
// The binary a bundle holds for this system (Contents/x86_64-linux/<name>.so,
// Contents/x86_64-win/<name>.vst3); any other path is returned as it is.
std::string moduleBinary(const std::string& path);
// UTF-16 (the interface's strings) to UTF-8 and back, up to the first zero or `max` units.
std::string utf8(const std::int16_t* text, std::size_t max = 128);
void utf16(const std::string& text, std::int16_t* out, std::size_t max = 128);

struct FactoryInfo {
    std::string vendor, url, email;
    std::int32_t flags = 0;
};

// A class as the factory lists it: the richest form it answers (1, 2 or 3) fills the fields.
struct ClassInfo {
    Tuid id{};
    std::int32_t cardinality = 0;
    std::string category, name;
    std::uint32_t flags = 0;
    std::string subCategories, vendor, version, sdkVersion;
    int form = 1;  // PClassInfo, PClassInfo2 or PClassInfoW
};

constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kControllerClass = "Component Controller Class";

// A loaded module: entry (ModuleEntry / InitDll) called, factory got. Exit (ModuleExit /
// ExitDll) and unload happen when the Module and every Plugin created from it are gone.
class Module {
public:
    bool load(const std::string& path);
    void unload();
    bool loaded() const { return state_ != nullptr; }
    const std::string& path() const { return path_; }      // the binary loaded
    const std::string& error() const { return error_; }

    v3_plugin_factory** factory() const;
    // The factory's 2 and 3 forms, null where it has none (referenced while the Module lives).
    v3_plugin_factory_2** factory2() const;
    v3_plugin_factory_3** factory3() const;
    FactoryInfo factoryInfo() const;
    std::vector<ClassInfo> classes() const;
    // The first class of the category, or null.
    const ClassInfo* find(const std::vector<ClassInfo>& list, const std::string& category) const;

    struct State;

private:
    friend class Plugin;
    std::shared_ptr<State> state_;
    std::string path_, error_;
};

// A reference-counted host object; heap ones go at their last release, the Host's own live as
// long as the Host does (their counts show what the plug-in still holds).
class Object {
public:
    virtual ~Object() = default;
    // The face answering the interface, or null.
    virtual void* face(const v3_tuid iid) = 0;
    std::uint32_t ref() { return ++refs_; }
    std::uint32_t unref();
    std::uint32_t refs() const { return refs_.load(); }

protected:
    explicit Object(bool heap) : heap_(heap) {}

private:
    std::atomic<std::uint32_t> refs_{1};
    bool heap_;
};

// One interface pointer of an Object: what the plug-in is handed.
struct Face {
    const void* vtable;
    Object* owner;
};

// A byte stream of ours (IBStream) over memory: what getState writes, what setState reads.
class Stream : public Object {
public:
    Stream();
    explicit Stream(std::vector<std::uint8_t> bytes);
    v3_bstream** get() { return reinterpret_cast<v3_bstream**>(&face_); }
    void* face(const v3_tuid iid) override;

    std::vector<std::uint8_t>& bytes() { return bytes_; }
    std::int64_t position() const { return pos_; }
    void rewind() { pos_ = 0; }

    v3_result read(void* buffer, std::int32_t n, std::int32_t* done);
    v3_result write(const void* buffer, std::int32_t n, std::int32_t* done);
    v3_result seek(std::int64_t pos, std::int32_t mode, std::int64_t* result);

private:
    Face face_;
    std::vector<std::uint8_t> bytes_;
    std::int64_t pos_ = 0;
};

// IParamValueQueue and IParameterChanges of ours. Room for kMaxParameters queues of kMaxPoints
// points is made up front, so filling them (by the plug-in, for output changes) allocates nothing.
class ParameterChanges : public Object {
public:
    static constexpr int kMaxParameters = 64;
    static constexpr int kMaxPoints = 256;

    ParameterChanges();
    v3_param_changes** get() { return reinterpret_cast<v3_param_changes**>(&face_); }
    void* face(const v3_tuid iid) override;

    // Adds a point (offset within the block, normalised value) to the parameter's queue.
    void add(v3_param_id id, std::int32_t offset, double value);
    void clear();

    struct Point {
        std::int32_t offset;
        double value;
    };
    class Queue : public Object {
    public:
        Queue();
        void* face(const v3_tuid iid) override;
        v3_param_value_queue** get() { return reinterpret_cast<v3_param_value_queue**>(&face_); }
        v3_param_id id = 0;
        std::vector<Point> points;

    private:
        Face face_;
    };
    int count() const { return used_; }
    Queue* queue(int index) { return index >= 0 && index < used_ ? queues_[index].get() : nullptr; }
    Queue* find(v3_param_id id);
    Queue* addQueue(v3_param_id id, std::int32_t* index);

private:
    Face face_;
    std::vector<std::unique_ptr<Queue>> queues_;
    int used_ = 0;
};

// An empty event list (IEventList): an effect gets no events, yet a list to read.
class EventList : public Object {
public:
    EventList();
    v3_event_list** get() { return reinterpret_cast<v3_event_list**>(&face_); }
    void* face(const v3_tuid iid) override;
    std::atomic<int> added{0};

private:
    Face face_;
};

// A message (IMessage) with its attributes (IAttributeList), made by the host on request.
class AttributeList : public Object {
public:
    AttributeList();
    v3_attribute_list** get() { return reinterpret_cast<v3_attribute_list**>(&face_); }
    void* face(const v3_tuid iid) override;
    std::map<std::string, std::int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<std::int16_t>> strings;
    std::map<std::string, std::vector<std::uint8_t>> binaries;

private:
    Face face_;
};

class Message : public Object {
public:
    Message();
    ~Message() override;
    v3_message** get() { return reinterpret_cast<v3_message**>(&face_); }
    void* face(const v3_tuid iid) override;
    std::string id;
    AttributeList* attributes;

private:
    Face face_;
};

// One call the plug-in made to the component handler.
struct Edit {
    enum Kind { Begin, Perform, End, Restart } kind;
    v3_param_id id = 0;
    double value = 0;       // Perform: the normalised value; Restart: the flags
    std::thread::id thread;
};

// The host: IHostApplication (the context both parts are initialised with), the component
// handler (IComponentHandler) recording edits, the plug frame (IPlugFrame) and, on Linux, the
// run loop (IRunLoop) a view registers its file descriptors and timers with.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    v3_funknown** context();
    v3_component_handler** handler();
    v3_plugin_frame** frame();
    v3_run_loop** runLoop();

    std::vector<Edit> edits() const;
    void clearEdits();
    // Run on the plug-in's thread for each handler call, before it returns.
    void setReaction(std::function<void(const Edit&)> reaction) { reaction_ = std::move(reaction); }
    int messagesMade() const { return messagesMade_.load(); }
    // The last size a view asked its frame for, and how often.
    v3_view_rect requestedSize() const { return requested_; }
    int resizeRequests() const { return resizeRequests_.load(); }

    // Run-loop pump, as a host's event loop does: waits up to `ms` for a registered descriptor,
    // calls the handlers of those that are readable and fires the timers that are due. Returns
    // how many handlers and timers it called.
    int pump(int ms);
    int handlers() const;
    int timers() const;

    struct Impl;
    // What the host's objects note as the plug-in calls them.
    void noteMessage() { ++messagesMade_; }
    void noteResize(const v3_view_rect& rect) {
        requested_ = rect;
        ++resizeRequests_;
    }

private:
    std::unique_ptr<Impl> impl_;
    std::function<void(const Edit&)> reaction_;
    std::atomic<int> messagesMade_{0};
    v3_view_rect requested_{};
    std::atomic<int> resizeRequests_{0};
    friend struct Impl;
};

struct ParameterInfo {
    v3_param_id id = 0;
    std::string title, shortTitle, units;
    std::int32_t stepCount = 0;
    double defaultValue = 0;
    std::int32_t unitId = 0;
    std::int32_t flags = 0;
};

// What the block is told of the transport.
struct Transport {
    double tempo = 120;
    std::int64_t samplePosition = 0;
    double quarterPosition = 0;
    bool playing = true;
    std::int32_t numerator = 4, denominator = 4;
};

// A plug-in editor (IPlugView) made by the controller.
class View {
public:
    View(v3_plugin_view** view) : view_(view) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    v3_plugin_view** get() const { return view_; }
    bool supports(const char* type);
    // Sets our frame, then attaches to the native parent (X11EmbedWindowID / HWND).
    v3_result attach(void* parent, Host& host, const char* type = V3_VIEW_PLATFORM_TYPE_NATIVE);
    v3_result remove();
    bool size(v3_view_rect& rect);
    v3_result resize(v3_view_rect rect);
    bool canResize();
    bool attached() const { return attached_; }

private:
    v3_plugin_view** view_;
    bool attached_ = false;
};

// One instance: the component (and its audio processor) and the edit controller, separate or
// the same object, initialised with the host's context, handled and connected.
class Plugin {
public:
    // `classId`: which class; none takes the first "Audio Module Class". Null on failure, with
    // *error saying why.
    static std::unique_ptr<Plugin> create(const Module& module, Host& host,
                                          std::string* error = nullptr, const Tuid* classId = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    v3_component** component() const { return component_; }
    v3_audio_processor** processor() const { return processor_; }
    v3_edit_controller** controller() const { return controller_; }
    bool singleObject() const { return single_; }
    bool connected() const { return connected_; }
    Host& host() const { return host_; }

    // Component.
    std::int32_t busCount(std::int32_t media, std::int32_t direction);
    v3_result busInfo(std::int32_t media, std::int32_t direction, std::int32_t index, v3_bus_info& info);
    v3_result activateBus(std::int32_t media, std::int32_t direction, std::int32_t index, bool on);
    v3_result setActive(bool on);
    bool active() const { return active_; }
    // The component state: getState into fresh bytes (empty with *result set on failure).
    std::vector<std::uint8_t> getState(v3_result* result = nullptr);
    v3_result setState(const std::vector<std::uint8_t>& bytes);
    // The controller's own state and the component state given to it.
    std::vector<std::uint8_t> getControllerState(v3_result* result = nullptr);
    v3_result setControllerState(const std::vector<std::uint8_t>& bytes);
    v3_result setComponentState(const std::vector<std::uint8_t>& bytes);

    // Processor.
    v3_result setBusArrangements(std::vector<v3_speaker_arrangement> inputs,
                                 std::vector<v3_speaker_arrangement> outputs);
    v3_result busArrangement(std::int32_t direction, std::int32_t index, v3_speaker_arrangement& out);
    bool canProcess(std::int32_t sampleSize);
    std::uint32_t latency();
    std::uint32_t tail();
    v3_result setupProcessing(double rate, std::int32_t maxBlock, bool doublePrecision = false,
                              std::int32_t mode = V3_REALTIME);
    v3_result setProcessing(bool on);
    // setupProcessing, stereo arrangements, active, processing: ready for process().
    v3_result start(double rate, std::int32_t maxBlock, bool doublePrecision = false,
                    std::int32_t mode = V3_REALTIME);
    // Processing off, inactive.
    void stop();

    // One block of one input and one output bus. Null `in` or `changes` pass none; the
    // transport (if any) goes in the ProcessContext and advances by the block. *outSilence gets
    // the plug-in's output silence flags.
    struct Block {
        std::int32_t frames = 0;
        std::int32_t channels = 2;
        ParameterChanges* changes = nullptr;
        ParameterChanges* outChanges = nullptr;
        Transport* transport = nullptr;
        std::uint64_t inSilence = 0;
        std::uint64_t* outSilence = nullptr;
    };
    v3_result process(float** in, float** out, const Block& block);
    v3_result process(double** in, double** out, const Block& block);
    // Anything the caller builds itself, bad or not.
    v3_result processRaw(v3_process_data& data);
    double rate() const { return rate_; }
    std::int32_t mode() const { return mode_; }
    bool doublePrecision() const { return double_; }

    // Controller.
    std::int32_t parameterCount();
    bool parameterInfo(std::int32_t index, ParameterInfo& info);
    std::vector<ParameterInfo> parameters();
    // The text for a normalised value; *result gets the call's answer.
    std::string valueText(v3_param_id id, double normalised, v3_result* result = nullptr);
    // The normalised value for a text; false when the controller refuses it.
    bool textValue(v3_param_id id, const std::string& text, double& normalised);
    double toPlain(v3_param_id id, double normalised);
    double toNormalised(v3_param_id id, double plain);
    double normalised(v3_param_id id);
    v3_result setNormalised(v3_param_id id, double value);
    // The controller's editor view ("editor"), or null.
    std::unique_ptr<View> createView(const char* name = "editor");

    // Any interface of the component (then the controller), referenced; null when neither has it.
    void* query(const v3_tuid iid, v3_result* result = nullptr);

private:
    Plugin(Host& host, std::shared_ptr<Module::State> module);
    template <typename Sample>
    v3_result processIn(Sample** in, Sample** out, const Block& block, std::int32_t size);

    Host& host_;
    std::shared_ptr<Module::State> module_;
    v3_component** component_ = nullptr;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    v3_connection_point** componentPoint_ = nullptr;
    v3_connection_point** controllerPoint_ = nullptr;
    bool single_ = false, componentInit_ = false, controllerInit_ = false, connected_ = false;
    bool active_ = false, processing_ = false, double_ = false;
    double rate_ = 44100;
    std::int32_t mode_ = V3_REALTIME;
    EventList events_;
    v3_process_context context_{};
};

}  // namespace vst3host
