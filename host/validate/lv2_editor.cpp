#include "lv2_editor.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "display.h"
#include "formats/lv2/ports.h"
#include "harness.h"
#include "library.h"
#include "lv2host.h"

// Last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace velmora_validate {

namespace {

namespace fs = std::filesystem;
namespace snap = velmora_snapshot;

constexpr int kPanelWidth = 400, kPanelHeight = 300;
// The "45" speed button covers x 110..150, y 10..50 of the panel.
constexpr snap::ClientPoint kSpeed45{130, 30};
constexpr double kRate = 44100;
constexpr std::uint32_t kBlock = 512;
constexpr int kIdleFrames = 60;  // about two seconds of the host's UI loop
constexpr int kShortFrames = 10;
// Frames a UI whose host window went away may take to say so.
constexpr int kGoneFrames = 30;

// The five controls the panel edits, as the ports carry them.
struct PanelControl {
    std::uint32_t port;
    float minimum, maximum;
    bool whole;  // toggles and the speed's enumeration
};
const PanelControl kPanelControls[] = {{lv2port::kSpeed, 0, 1, true},
                                       {lv2port::kLink, 0, 1, true},
                                       {lv2port::kDepth, 0, 1000, false},
                                       {lv2port::kNoise, 0, 10, false},
                                       {lv2port::kGate, 0, 1, true}};
// What the plug-in writes and the host forwards to the panel after each run.
const std::uint32_t kForwarded[] = {lv2port::kLatency, lv2port::kInputLevel, lv2port::kGateLevel,
                                    lv2port::kFlutterCurve, lv2port::kFlutterDepth};
// The features this host offers the UI, by URI.
const char* const kOffered[] = {LV2_UI__parent, LV2_UI__resize, LV2_UI__touch, LV2_URID__map,
                                LV2_OPTIONS__options, LV2_UI__idleInterface};

std::string trimSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// --------------------------------------------------------------------- the UI as lilv sees it

struct UiFacts {
    std::string binary;  // a file path
    std::string bundle;  // the UI's bundle folder, with a slash at the end
    bool x11 = false;
    std::vector<std::string> required;  // lv2:requiredFeature
    std::size_t uiCount = 0;            // UIs the plug-in names
};

std::string parsedFileUri(const LilvNode* node) {
    if (!node || !lilv_node_is_uri(node)) return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(node), nullptr);
    if (!path) return {};
    std::string text = path;
    lilv_free(path);
    return text;
}

// Finds the plug-in's editor the way a host does: through the bundle's description. Throws
// CheckError when lilv does not find it.
UiFacts findUi(const std::string& bundle) {
    std::unique_ptr<LilvWorld, void (*)(LilvWorld*)> world(lilv_world_new(), lilv_world_free);
    if (!world) throw CheckError("no lilv world");
    const std::string dir = trimSlash(fs::absolute(bundle).string()) + "/";
    auto node = [&](LilvNode* n) { return std::unique_ptr<LilvNode, void (*)(LilvNode*)>(n, lilv_node_free); };
    auto bundleNode = node(lilv_new_file_uri(world.get(), nullptr, dir.c_str()));
    lilv_world_load_bundle(world.get(), bundleNode.get());
    auto pluginUri = node(lilv_new_uri(world.get(), lv2port::kPluginUri));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), pluginUri.get());
    if (!plugin) throw CheckError(std::string("lilv finds no plug-in ") + lv2port::kPluginUri + " in the bundle");
    std::unique_ptr<LilvUIs, void (*)(LilvUIs*)> uis(lilv_plugin_get_uis(plugin), lilv_uis_free);
    if (!uis || lilv_uis_size(uis.get()) == 0) throw CheckError("the plug-in's description names no UI");
    auto uiUri = node(lilv_new_uri(world.get(), lv2port::kUiUri));
    const LilvUI* ui = lilv_uis_get_by_uri(uis.get(), uiUri.get());
    if (!ui) throw CheckError(std::string("the plug-in names no UI ") + lv2port::kUiUri);
    UiFacts facts;
    facts.uiCount = lilv_uis_size(uis.get());
    auto x11Class = node(lilv_new_uri(world.get(), LV2_UI__X11UI));
    facts.x11 = lilv_ui_is_a(ui, x11Class.get());
    facts.binary = parsedFileUri(lilv_ui_get_binary_uri(ui));
    facts.bundle = parsedFileUri(lilv_ui_get_bundle_uri(ui));
    // The UI's own file (its seeAlso) holds its features.
    lilv_world_load_resource(world.get(), lilv_ui_get_uri(ui));
    auto requiredFeature = node(lilv_new_uri(world.get(), LV2_CORE__requiredFeature));
    if (LilvNodes* required = lilv_world_find_nodes(world.get(), lilv_ui_get_uri(ui), requiredFeature.get(), nullptr)) {
        LILV_FOREACH(nodes, i, required)
        facts.required.emplace_back(lilv_node_as_uri(lilv_nodes_get(required, i)));
        lilv_nodes_free(required);
    }
    return facts;
}

// What is wrong with what lilv found, for a host that offers kOffered.
std::string uiFactsProblem(const UiFacts& f, const std::string& bundle) {
    if (!f.x11) return "the UI is not a ui:X11UI";
    const fs::path want = fs::absolute(bundle) / "velmora_ui.so";
    std::error_code ec;
    if (f.binary.empty() || !fs::equivalent(f.binary, want, ec))
        return "the UI's binary is '" + f.binary + "', not velmora_ui.so in the bundle";
    for (const std::string& r : f.required)
        if (std::none_of(std::begin(kOffered), std::end(kOffered), [&](const char* o) { return r == o; }))
            return "the UI requires " + r + ", which hosts need not give";
    return {};
}

// ----------------------------------------------------------------------- the UI's binary

// velmora_ui.so loaded for one check and unloaded after it, as a host frees a UI it closed.
class UiLibrary {
public:
    explicit UiLibrary(const UiFacts& facts) : bundle_(facts.bundle) {
        std::string error;
        handle_ = hostlib::openLibrary(facts.binary, error);
        if (!handle_) throw CheckError("the UI's binary does not load: " + error);
        using Entry = const LV2UI_Descriptor* (*)(std::uint32_t);
        auto entry = reinterpret_cast<Entry>(hostlib::librarySymbol(handle_, "lv2ui_descriptor"));
        if (!entry) throw CheckError("the UI's binary exports no lv2ui_descriptor");
        // The descriptors in turn until the one the description names, as hosts look.
        for (std::uint32_t i = 0; i < 64; ++i) {
            const LV2UI_Descriptor* d = entry(i);
            if (!d) break;
            if (d->URI && std::strcmp(d->URI, lv2port::kUiUri) == 0) {
                descriptor_ = d;
                break;
            }
        }
        if (!descriptor_) throw CheckError(std::string("lv2ui_descriptor gives no ") + lv2port::kUiUri);
        idle_ = descriptor_->extension_data
                    ? static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface))
                    : nullptr;
        if (!idle_ || !idle_->idle) throw CheckError("extension_data gives no ui:idleInterface");
    }
    ~UiLibrary() { hostlib::closeLibrary(handle_); }
    UiLibrary(const UiLibrary&) = delete;
    UiLibrary& operator=(const UiLibrary&) = delete;

    const LV2UI_Descriptor& descriptor() const { return *descriptor_; }
    const LV2UI_Idle_Interface& idle() const { return *idle_; }
    // The folder instantiate is told the UI lives in.
    const std::string& bundle() const { return bundle_; }

private:
    std::string bundle_;
    void* handle_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
};

// ------------------------------------------------------------------------- the host side

// What the host heard from the UI, in order.
struct Heard {
    enum Kind { Write, TouchOn, TouchOff };
    struct Event {
        Kind kind;
        std::uint32_t port;
        float value = 0;
        std::uint32_t size = 0, protocol = 0;
    };
    std::vector<Event> events;
    int resizes = 0, resizedWidth = 0, resizedHeight = 0;

    static std::string describe(const Event& e) {
        const std::string port = std::to_string(e.port);
        if (e.kind == TouchOn) return "touch " + port + " on";
        if (e.kind == TouchOff) return "touch " + port + " off";
        if (e.protocol != 0 || e.size != sizeof(float))
            return "write " + port + " protocol " + std::to_string(e.protocol) + " size " + std::to_string(e.size);
        return "write " + port + " = " + decimalText(e.value, 3);
    }
    std::string describeAll() const {
        std::string t;
        for (const Event& e : events) t += (t.empty() ? "" : ", ") + describe(e);
        return t.empty() ? "nothing" : t;
    }
};

// A URID map as hosts keep one: each URI its number, in the order they were first asked for.
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
};

// The host of one check: a running instance of the plug-in whose control ports the UI's writes
// set and whose values go to the UI as port events, and the features it gives every UI it opens.
class Host {
public:
    explicit Host(const std::string& bundle, Random& random) : random_(random) {
        std::string why;
        plugin_ = lv2host::Plugin::load(bundle, kRate, static_cast<std::int32_t>(kBlock), &why);
        if (!plugin_) throw CheckError("no instance: " + why);
        plugin_->activate();
        sampleRateKey_ = map_.map(&map_, LV2_PARAMETERS__sampleRate);
        floatType_ = map_.map(&map_, LV2_ATOM__Float);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, sampleRateKey_, sizeof(float), floatType_, &rate_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature_ = {&map_, &UridMap::map};
        touch_ = {this, &Host::onTouch};
        resize_ = {this, &Host::onResize};
    }
    ~Host() { plugin_->deactivate(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The features for a UI in `parent`, null-terminated; valid while this host lives and
    // until the next call.
    const LV2_Feature* const* features(void* parent) {
        features_ = {{LV2_UI__parent, parent},     {LV2_UI__resize, &resize_},
                     {LV2_UI__touch, &touch_},     {LV2_URID__map, &mapFeature_},
                     {LV2_OPTIONS__options, options_}, {LV2_UI__idleInterface, nullptr}};
        list_.clear();
        for (const LV2_Feature& f : features_) list_.push_back(&f);
        list_.push_back(nullptr);
        return list_.data();
    }

    static void onWrite(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                        const void* buffer) {
        auto* self = static_cast<Host*>(controller);
        Heard::Event e{Heard::Write, port, 0, size, protocol};
        if (protocol == 0 && size == sizeof(float) && buffer) {
            std::memcpy(&e.value, buffer, sizeof e.value);
            // The host takes the value for the instance's next run, as it would from a user.
            if (port < lv2port::kPortCount) self->plugin_->setControl(port, e.value);
        }
        self->heard.events.push_back(e);
    }

    Heard heard;
    lv2host::Plugin& plugin() { return *plugin_; }

    // One run of noise through the instance, so its output ports hold fresh values.
    void runBlock() {
        std::vector<float> l(kBlock), r(kBlock);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            l[i] = static_cast<float>(random_.between(-kNoiseLevel, kNoiseLevel));
            r[i] = static_cast<float>(random_.between(-kNoiseLevel, kNoiseLevel));
        }
        float* bufs[2] = {l.data(), r.data()};
        plugin_->run(bufs, bufs, kBlock);
    }

    // A new value of one of the panel's controls, set on the instance as from an automation
    // lane; the caller forwards it to the UI.
    std::uint32_t moveControl() {
        const PanelControl& c = kPanelControls[random_.below(std::size(kPanelControls))];
        double v = random_.between(c.minimum, c.maximum);
        if (c.whole) v = static_cast<double>(random_.below(2));
        plugin_->setControl(c.port, static_cast<float>(v));
        return c.port;
    }

private:
    static void onTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        static_cast<Host*>(handle)->heard.events.push_back({grabbed ? Heard::TouchOn : Heard::TouchOff, port});
    }
    static int onResize(LV2UI_Feature_Handle handle, int width, int height) {
        Heard& h = static_cast<Host*>(handle)->heard;
        ++h.resizes;
        h.resizedWidth = width;
        h.resizedHeight = height;
        return 0;
    }

    Random& random_;
    std::unique_ptr<lv2host::Plugin> plugin_;
    UridMap map_;
    LV2_URID sampleRateKey_ = 0, floatType_ = 0;
    float rate_ = static_cast<float>(kRate);
    LV2_Options_Option options_[2] = {};
    LV2_URID_Map mapFeature_{};
    LV2UI_Touch touch_{};
    LV2UI_Resize resize_{};
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> list_;
};

// One UI instance in one host window; cleaned up when it goes.
class OpenUi {
public:
    OpenUi(const UiLibrary& library, Host& host, EditorWindow& window) : library_(library), host_(host) {
        const LV2UI_Descriptor& d = library.descriptor();
        handle_ = d.instantiate(&d, lv2port::kPluginUri, library.bundle().c_str(), &Host::onWrite, &host, &widget_,
                                host.features(window.handle()));
        if (!handle_) throw CheckError("instantiate answered null: the UI did not open");
        // What a host sends first: every control port's value.
        for (std::uint32_t p = lv2port::kSpeed; p < lv2port::kPortCount; ++p) send(p);
    }
    ~OpenUi() { close(); }
    OpenUi(const OpenUi&) = delete;
    OpenUi& operator=(const OpenUi&) = delete;

    LV2UI_Widget widget() const { return widget_; }
    bool open() const { return handle_ != nullptr; }
    // The instance's value of a port, as a port event in the float protocol.
    void send(std::uint32_t port) {
        const float v = host_.plugin().control(port);
        library_.descriptor().port_event(handle_, port, sizeof v, 0, &v);
    }
    int idle() { return library_.idle().idle(handle_); }
    void close() {
        if (handle_) library_.descriptor().cleanup(handle_);
        handle_ = nullptr;
    }

private:
    const UiLibrary& library_;
    Host& host_;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
};

// The host's UI loop for `frames` frames paced in real time: the window's events, a run of the
// instance, its output ports forwarded (and, with `moves`, one of the panel's controls moved
// every few frames), then the UI's idle. Returns the first non-zero idle result's frame, or -1.
int runFrames(Host& host, OpenUi& ui, EditorWindow& window, int frames, bool moves = false) {
    auto due = std::chrono::steady_clock::now();
    int firstClosed = -1;
    for (int f = 0; f < frames; ++f) {
        window.frame();
        host.runBlock();
        for (std::uint32_t p : kForwarded) ui.send(p);
        if (moves && f % 4 == 0) ui.send(host.moveControl());
        if (ui.idle() != 0 && firstClosed < 0) firstClosed = f;
        due = std::max(due + std::chrono::milliseconds(kFrameMs), std::chrono::steady_clock::now());
        std::this_thread::sleep_until(due);
    }
    return firstClosed;
}

// The X children of a window, and one window's size, as the X server has them.
struct Tree {
    std::vector<unsigned long> children;
    int width = 0, height = 0;  // of the first child
};
Tree treeOf(void* parent) {
    Tree t;
    Display* d = XOpenDisplay(nullptr);
    if (!d) throw CheckError("no second connection to the X display");
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), &root, &up, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) t.children.push_back(children[i]);
        if (children) XFree(children);
    }
    XWindowAttributes a;
    if (!t.children.empty() && XGetWindowAttributes(d, static_cast<Window>(t.children[0]), &a)) {
        t.width = a.width;
        t.height = a.height;
    }
    XCloseDisplay(d);
    return t;
}

// Where the UI does not sit in the host window as the panel should: its one child, the widget,
// 400 x 300 and asked for through ui:resize.
std::string placeProblem(const OpenUi& ui, const Host& host, EditorWindow& window) {
    const Tree t = treeOf(window.handle());
    if (t.children.size() != 1)
        return "the host window has " + std::to_string(t.children.size()) + " child windows, not the panel alone";
    if (reinterpret_cast<std::uintptr_t>(ui.widget()) != t.children[0])
        return "the widget is not the host window's child";
    if (t.width != kPanelWidth || t.height != kPanelHeight)
        return "the panel is " + std::to_string(t.width) + " x " + std::to_string(t.height);
    if (host.heard.resizes == 0) return "no ui:resize asked for the panel's size";
    if (host.heard.resizedWidth != kPanelWidth || host.heard.resizedHeight != kPanelHeight)
        return "ui:resize asked for " + std::to_string(host.heard.resizedWidth) + " x " +
               std::to_string(host.heard.resizedHeight);
    return {};
}

// What a check needs before it opens a UI.
struct Setup {
    UiFacts facts;
    std::unique_ptr<UiLibrary> library;
    std::unique_ptr<Host> host;
    std::unique_ptr<EditorWindow> window;
    Setup(const std::string& bundle, Random& random) : facts(findUi(bundle)) {
        const std::string bad = uiFactsProblem(facts, bundle);
        if (!bad.empty()) throw CheckError(bad);
        library = std::make_unique<UiLibrary>(facts);
        host = std::make_unique<Host>(bundle, random);
        window = std::make_unique<EditorWindow>(kFallbackWidth, kFallbackHeight);
    }
};

// ------------------------------------------------------------------------------ the checks

Outcome foundThroughLilv(const std::string& bundle, Random&) {
    const UiFacts facts = findUi(bundle);
    const std::string bad = uiFactsProblem(facts, bundle);
    if (!bad.empty()) return failed(bad);
    UiLibrary library(facts);
    std::string required;
    for (const std::string& r : facts.required) required += (required.empty() ? "" : ", ") + r.substr(r.rfind('#') + 1);
    return passed(std::to_string(facts.uiCount) + " UI, ui:X11UI in velmora_ui.so, requires " +
                  (required.empty() ? "nothing" : required) + "; its descriptor and idle interface");
}

Outcome openAndIdle(const std::string& bundle, Random& random) {
    Setup s(bundle, random);
    OpenUi ui(*s.library, *s.host, *s.window);
    Problems problems;
    if (!ui.widget()) problems.add("instantiate gave no widget");
    const int closedAt = runFrames(*s.host, ui, *s.window, kIdleFrames, true);
    const std::string place = placeProblem(ui, *s.host, *s.window);
    if (!place.empty()) problems.add(place);
    if (closedAt >= 0) problems.add("idle answered non-zero at frame " + std::to_string(closedAt));
    // The host's own values come back as no edit.
    if (!s.host->heard.events.empty()) problems.add("heard from the UI without a click: " + s.host->heard.describeAll());
    return problems.verdict("a child of the host window, 400 x 300; " + std::to_string(kIdleFrames) +
                            " frames idled with the five controls moved and the meter, gate and curve forwarded");
}

Outcome clickFortyFive(const std::string& bundle, Random& random) {
    Setup s(bundle, random);
    s.host->plugin().setControl(lv2port::kSpeed, 0);
    OpenUi ui(*s.library, *s.host, *s.window);
    int closedAt = runFrames(*s.host, ui, *s.window, kShortFrames);
    if (!s.host->heard.events.empty()) return failed("heard before the click: " + s.host->heard.describeAll());
    s.window->press(kSpeed45);
    closedAt = std::max(closedAt, runFrames(*s.host, ui, *s.window, kShortFrames));
    s.window->release(kSpeed45);
    closedAt = std::max(closedAt, runFrames(*s.host, ui, *s.window, kShortFrames));
    const auto& e = s.host->heard.events;
    Problems problems;
    const std::uint32_t speed = lv2port::kSpeed;
    if (e.size() < 3 || e.front().kind != Heard::TouchOn || e.front().port != speed || e.back().kind != Heard::TouchOff ||
        e.back().port != speed) {
        problems.add("heard " + s.host->heard.describeAll() + ", not touch on, the speed, touch off");
    } else {
        for (std::size_t i = 1; i + 1 < e.size(); ++i)
            if (e[i].kind != Heard::Write || e[i].port != speed || e[i].protocol != 0 || e[i].size != sizeof(float) ||
                e[i].value != 1)
                problems.add("inside the gesture: " + Heard::describe(e[i]) + ", not write " + std::to_string(speed) + " = 1");
    }
    if (s.host->plugin().control(speed) != 1) problems.add("the instance's speed is not 1 after the click");
    if (closedAt >= 0) problems.add("idle answered non-zero around the click");
    return problems.verdict("a click on 45 at " + std::to_string(kSpeed45.x) + "," + std::to_string(kSpeed45.y) +
                            ": " + s.host->heard.describeAll());
}

Outcome reopenTwice(const std::string& bundle, Random& random) {
    Setup s(bundle, random);
    Problems problems;
    for (int round = 0; round < 3; ++round) {
        const std::string which = round == 0 ? "first open" : "reopened " + std::to_string(round);
        s.host->heard.resizes = 0;
        OpenUi ui(*s.library, *s.host, *s.window);
        if (runFrames(*s.host, ui, *s.window, kShortFrames, true) >= 0) problems.add(which + ": idle answered non-zero");
        const std::string place = placeProblem(ui, *s.host, *s.window);
        if (!place.empty()) problems.add(which + ": " + place);
        ui.close();
        s.window->frame();
        const std::size_t left = treeOf(s.window->handle()).children.size();
        if (left != 0) problems.add(which + ": " + std::to_string(left) + " windows left in the host window after cleanup");
    }
    if (!s.host->heard.events.empty()) problems.add("heard without a click: " + s.host->heard.describeAll());
    return problems.verdict("opened, idled " + std::to_string(kShortFrames) +
                            " frames and cleaned up, then twice again into the same host window");
}

Outcome hostWindowGone(const std::string& bundle, Random& random) {
    Setup s(bundle, random);
    OpenUi ui(*s.library, *s.host, *s.window);
    if (runFrames(*s.host, ui, *s.window, kShortFrames) >= 0) return failed("idle answered non-zero while open");
    s.window.reset();
    int result = 0, frames = 0;
    for (; frames < kGoneFrames && result == 0; ++frames) {
        s.host->runBlock();
        result = ui.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
    ui.close();  // and cleanup after it is safe
    if (result == 0) return failed("idle kept answering 0 for " + std::to_string(kGoneFrames) + " frames after the host window went");
    return passed("idle answered " + std::to_string(result) + " at frame " + std::to_string(frames) +
                  " without the host window, then cleanup");
}

}  // namespace

std::vector<Lv2EditorCheck> lv2EditorChecks() {
    return {{"found", foundThroughLilv},
            {"open-idle", openAndIdle},
            {"click-45", clickFortyFive},
            {"reopen-twice", reopenTwice},
            {"host-window-gone", hostWindowGone}};
}

}  // namespace velmora_validate
