// The VST3 plug view as hosts run it, on the instance the VST3 module makes (a front). On X11:
// the host's window and the host's run loop, which really polls the file descriptors the view
// registers and fires its timers. On Win32 (under wine): the host's HWND and its message loop,
// which delivers the view's own timer. Clicks go through the window system (XTest, SendInput)
// and the window's pixels are read back from it, so the panel, the events and the edits all
// take the way they take in a host. Needs a display (the test command runs it under Xvfb).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapter/tovek.h"
#include "formats/front/front.h"
#include "formats/vst3/view.h"
#include "demo_audio.h"
#include "window.h"
#if defined(VELMORA_VST3_BUNDLE)
#include "vst3host.h"
#endif

#if !defined(_WIN32)
// Last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#endif

namespace {

namespace snap = velmora_snapshot;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kWidth = 400, kHeight = 300;
constexpr snap::ClientPoint kSpeed45{130, 30};  // the "45" button covers x 110..150, y 10..50
#if defined(_WIN32)
constexpr const char* kPlatform = "HWND";
constexpr const char* kOtherPlatform = "X11EmbedWindowID";
#else
constexpr const char* kPlatform = "X11EmbedWindowID";
constexpr const char* kOtherPlatform = "HWND";
#endif

// ------------------------------------------------------------------- the test's host side

// A host's IPlugFrame, which also answers IRunLoop (or not, for the case of a host without
// one). The run loop takes a reference on each handler it holds, as hosts do. A Windows view
// has no use for it, and the test holds it to that.
class TestHost {
public:
    explicit TestHost(bool offerRunLoop = true) : offerRunLoop_(offerRunLoop) {}
    ~TestHost() {
        for (Timer& t : timers_) unref(t.handler);
        for (Watch& w : watches_) unref(w.handler);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    v3_plugin_frame** frame() { return reinterpret_cast<v3_plugin_frame**>(&frame_); }

    // Runs the loop as a host's user-interface thread does. On Linux: waits in poll() on the
    // registered descriptors until the next timer is due, calls the handlers of those that are
    // readable, fires the timers that are due. On Windows: the window's message loop. Then lets
    // the host window take its own events and the audio catch up.
    void runFor(milliseconds length, snap::HostWindow* window,
                const std::function<void()>& audio = {}) {
        const Clock::time_point end = Clock::now() + length;
        for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
#if defined(_WIN32)
            Sleep(2);
#else
            Clock::time_point wake = end;
            for (const Timer& t : timers_) wake = std::min(wake, t.due);
            std::vector<pollfd> fds;
            for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
            const auto wait = std::chrono::duration_cast<milliseconds>(wake - now).count();
            const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait)));
            for (std::size_t i = 0; ready > 0 && i < fds.size() && i < watches_.size(); ++i)
                if (fds[i].revents & POLLIN) {
                    ++fdCalls;
                    v3_cpp_obj(watches_[i].handler)->on_fd_is_set(watches_[i].handler, watches_[i].fd);
                }
            now = Clock::now();
            for (std::size_t i = 0; i < timers_.size(); ++i)
                if (timers_[i].due <= now) {
                    timers_[i].due = now + milliseconds(timers_[i].period);
                    ++timerCalls;
                    v3_cpp_obj(timers_[i].handler)->on_timer(timers_[i].handler);
                }
#endif
            if (window) {
                window->pump();
                window->checkInput();
            }
            if (audio) audio();
        }
    }

    struct Timer {
        v3_timer_handler** handler;
        std::uint64_t period;
        Clock::time_point due;
    };
    struct Watch {
        v3_event_handler** handler;
        int fd;
    };
    const std::vector<Timer>& timers() const { return timers_; }
    const std::vector<Watch>& watches() const { return watches_; }

    long fdCalls = 0, timerCalls = 0;
    int loopReferences = 0;  // the run loop's, taken through the frame and not yet given back
    int unregisterMisses = 0;  // unregister calls for a handler the loop does not hold

private:
    template <typename T>
    static void unref(T** object) {
        v3_cpp_obj_unref(object);
    }

    struct FrameObject {
        const v3_plugin_frame_cpp* table;
        TestHost* host;
    };
    struct LoopObject {
        const v3_run_loop_cpp* table;
        TestHost* host;
    };
    static TestHost* hostOf(void* self) { return static_cast<FrameObject*>(self)->host; }
    static TestHost* loopHost(void* self) { return static_cast<LoopObject*>(self)->host; }

    static v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** obj) {
        TestHost* h = hostOf(self);
        if (v3_tuid_match(iid, v3_plugin_frame_iid) || v3_tuid_match(iid, v3_funknown_iid)) {
            *obj = self;
            return V3_OK;
        }
        if (h->offerRunLoop_ && v3_tuid_match(iid, v3_run_loop_iid)) {
            ++h->loopReferences;
            *obj = &h->loop_;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static std::uint32_t V3_API frameRef(void*) { return 1; }
    static std::uint32_t V3_API frameUnref(void*) { return 1; }
    static v3_result V3_API resizeView(void*, v3_plugin_view**, v3_view_rect*) { return V3_FALSE; }

    static v3_result V3_API loopQuery(void* self, const v3_tuid iid, void** obj) {
        if (v3_tuid_match(iid, v3_run_loop_iid) || v3_tuid_match(iid, v3_funknown_iid)) {
            ++loopHost(self)->loopReferences;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static std::uint32_t V3_API loopRef(void* self) { return ++loopHost(self)->loopReferences; }
    static std::uint32_t V3_API loopUnref(void* self) { return --loopHost(self)->loopReferences; }

    static v3_result V3_API registerEvents(void* self, v3_event_handler** handler, int fd) {
        if (!handler || fd < 0) return V3_INVALID_ARG;
        v3_cpp_obj_ref(handler);
        loopHost(self)->watches_.push_back({handler, fd});
        return V3_OK;
    }
    static v3_result V3_API unregisterEvents(void* self, v3_event_handler** handler) {
        return drop(loopHost(self), loopHost(self)->watches_, handler);
    }
    static v3_result V3_API registerTimer(void* self, v3_timer_handler** handler, std::uint64_t ms) {
        if (!handler || ms == 0) return V3_INVALID_ARG;
        v3_cpp_obj_ref(handler);
        loopHost(self)->timers_.push_back({handler, ms, Clock::now() + milliseconds(ms)});
        return V3_OK;
    }
    static v3_result V3_API unregisterTimer(void* self, v3_timer_handler** handler) {
        return drop(loopHost(self), loopHost(self)->timers_, handler);
    }
    // Gives the loop's reference back; a handler it does not hold is the view's mistake.
    template <typename Entry, typename H>
    static v3_result drop(TestHost* host, std::vector<Entry>& list, H** handler) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->handler == handler) {
                list.erase(it);
                unref(handler);
                return V3_OK;
            }
        ++host->unregisterMisses;
        return V3_INVALID_ARG;
    }

    static constexpr v3_plugin_frame_cpp kFrameTable = {{frameQuery, frameRef, frameUnref},
                                                        {resizeView}};
    static constexpr v3_run_loop_cpp kLoopTable = {
        {loopQuery, loopRef, loopUnref},
        {registerEvents, unregisterEvents, registerTimer, unregisterTimer}};

    bool offerRunLoop_;
    FrameObject frame_{&kFrameTable, this};
    LoopObject loop_{&kLoopTable, this};
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
};

// What the skin hears of the editor's edits through the front, one line each; all of them
// on the thread that runs the view (the test's, as a host's user-interface thread).
class HeardEdits : public front::HostLink {
public:
    void beginEdit(front::ParamId id) override { note("begin " + std::to_string(id)); }
    void performEdit(front::ParamId id, double normalised) override {
        note("value " + std::to_string(id) + " = " + std::to_string(normalised));
    }
    void endEdit(front::ParamId id) override { note("end " + std::to_string(id)); }

    std::vector<std::string> lines;
    bool elsewhere = false;  // one came from another thread

private:
    void note(std::string line) {
        if (std::this_thread::get_id() != ui) elsewhere = true;
        lines.push_back(std::move(line));
    }
    std::thread::id ui = std::this_thread::get_id();
};

// One instance as the VST3 module makes it: a front, set up and active at 44.1 kHz, 33 rpm.
struct Instance {
    Instance() : front(front::Front::create(&heard)) {
        if (!front) return;
        front->setup(44100, kBlock);
        front->setActive(true);
        front->setParam(front::kParamSpeed, 0.0);
    }
    ~Instance() { delete front; }
    vst2::AEffEditor* editor() const { return front ? front->tovek()->getEditor() : nullptr; }

    // Keeps the audio up with the clock, in blocks of 512, as the host's audio thread would
    // (here between the loop's rounds, on the same thread): the panel's meter, gate and
    // flutter curve draw what this instance processed.
    std::function<void()> audio() {
        return [this] {
            const auto due = static_cast<long>(
                std::chrono::duration<double>(Clock::now() - start).count() * 44100);
            while (processed + kBlock <= due) {
                demo.fill(buffers[0], buffers[1], kBlock);
                front::ProcessBlock block;
                block.frames = kBlock;
                block.inputs = in;
                block.outputs = out;
                front->process(block);
                processed += kBlock;
            }
        };
    }

    static constexpr int kBlock = 512;
    HeardEdits heard;
    front::Front* front;
    snap::DemoAudio demo{44100};
    float buffers[4][kBlock] = {};
    void* in[2] = {buffers[0], buffers[1]};
    void* out[2] = {buffers[2], buffers[3]};
    Clock::time_point start = Clock::now();
    long processed = 0;
};

struct ViewRef {
    explicit ViewRef(v3_plugin_view** v) : view(v) {}
    ~ViewRef() {
        if (view) v3_cpp_obj_unref(view);
    }
    v3_plugin_view* operator->() const { return v3_cpp_obj(view); }
    v3_plugin_view** view;
};

// The windows inside the host's window: the editor's, while it is open.
int childWindows(void* hostWindow) {
#if defined(_WIN32)
    int count = 0;
    for (HWND w = GetWindow(static_cast<HWND>(hostWindow), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        ++count;
    return count;
#else
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, static_cast<Window>(reinterpret_cast<std::uintptr_t>(hostWindow)), &root, &parent,
               &children, &count);
    if (children) XFree(children);
    XCloseDisplay(d);
    return static_cast<int>(count);
#endif
}

struct Rgb {
    int r, g, b;
};
Rgb pixel(const snap::Image& image, int x, int y) {
    const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// What a painted panel shows whatever its values: the red frame and the noise bar's blue fill;
// which speed button is lit (red channel over the plain teal) at a corner free of its label;
// and the input meter of the instance that processed the demo signal.
void expectPanel(const snap::Image& shot, bool speed45, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    const Rgb frame = pixel(shot, 0, 150), bar = pixel(shot, 20, 120);
    EXPECT_TRUE(frame.r > 200 && frame.g < 50 && frame.b < 50)
        << "red frame: " << frame.r << " " << frame.g << " " << frame.b;
    EXPECT_GT(bar.b, bar.r) << "noise bar fill";
    const Rgb lit = pixel(shot, 145, speed45 ? 45 : 95), plain = pixel(shot, 145, speed45 ? 95 : 45);
    EXPECT_TRUE(lit.r > 30 && lit.g > lit.r && lit.b > lit.r)
        << "selected speed button: " << lit.r << " " << lit.g << " " << lit.b;
    EXPECT_TRUE(plain.r < 20 && plain.g > 30 && plain.b > 30)
        << "other speed button: " << plain.r << " " << plain.g << " " << plain.b;
    // The input meter's grey over the green scale: the demo signal's level (about -20 dB FS)
    // reaches x 300; an instance that processed nothing (-144 dB) leaves it plain green.
    const Rgb meter = pixel(shot, 300, 155);
    EXPECT_TRUE(meter.r > 25 && meter.g > meter.r)
        << "input meter of the processing instance: " << meter.r << " " << meter.g << " " << meter.b;
}

// Where a picture goes for a person to look at: $VELMORA_VIEW_PICTURES, else nowhere.
void keepPicture(const snap::Image& shot, const char* name) {
    const char* dir = std::getenv("VELMORA_VIEW_PICTURES");
    if (dir && *dir) snap::writePng(std::string(dir) + "/" + name, shot);
}

class Vst3View : public ::testing::Test {
protected:
    static void SetUpTestSuite() { snap::prepareWindowSystem(); }
    void SetUp() override {
#if !defined(_WIN32)
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
#endif
        ASSERT_TRUE(instance.editor());
        window = snap::openHostWindow(kWidth, kHeight, "velmora vst3 view test");
    }

    Instance instance;
    std::unique_ptr<snap::HostWindow> window;
};

// ----------------------------------------------------------------------------------- cases

TEST_F(Vst3View, AnswersItsFixedSizeAndPlatform) {
    ViewRef view(createVelmoraView(instance.front));
    ASSERT_TRUE(view.view);
    const struct {
        const char* type;
        v3_result want;
    } platforms[] = {{kPlatform, V3_TRUE},          {kOtherPlatform, V3_FALSE},
                     {"NSView", V3_FALSE},          {"X11EmbedWindowIDs", V3_FALSE},
                     {"hwnd", V3_FALSE},            {"", V3_FALSE},
                     {nullptr, V3_FALSE}};
    for (const auto& p : platforms)
        EXPECT_EQ(view->is_platform_type_supported(view.view, p.type), p.want)
            << (p.type ? p.type : "null");

    v3_view_rect r{};
    ASSERT_EQ(view->get_size(view.view, &r), V3_OK);
    EXPECT_EQ(r.right - r.left, kWidth);
    EXPECT_EQ(r.bottom - r.top, kHeight);
    EXPECT_EQ(view->can_resize(view.view), V3_FALSE);
    const struct {
        v3_view_rect asked;
        v3_result onSize;
    } sizes[] = {{{0, 0, 400, 300}, V3_OK}, {{50, 20, 450, 320}, V3_OK},
                 {{0, 0, 500, 300}, V3_FALSE}, {{0, 0, 400, 299}, V3_FALSE},
                 {{0, 0, 0, 0}, V3_FALSE}, {{-2147483647, 0, 2147483647, 300}, V3_FALSE}};
    for (const auto& s : sizes) {
        v3_view_rect asked = s.asked;
        EXPECT_EQ(view->on_size(view.view, &asked), s.onSize) << asked.right << "x" << asked.bottom;
        ASSERT_EQ(view->check_size_constraint(view.view, &asked), V3_OK);
        EXPECT_EQ(asked.left, s.asked.left);
        EXPECT_EQ(asked.top, s.asked.top);
        EXPECT_EQ(asked.right - asked.left, kWidth);
        EXPECT_EQ(asked.bottom - asked.top, kHeight);
    }
    EXPECT_EQ(view->get_size(view.view, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(view->on_size(view.view, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(view->check_size_constraint(view.view, nullptr), V3_INVALID_ARG);

    // Its own interfaces and none other; a query for an unknown one clears the answer.
    TestHost host;
    v3_plugin_frame** answer = host.frame();
    EXPECT_EQ(v3_cpp_obj_query_interface(view.view, v3_plugin_frame_iid, &answer), V3_NO_INTERFACE);
    EXPECT_EQ(answer, nullptr);
    v3_plugin_view** again = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(view.view, v3_plugin_view_iid, &again), V3_OK);
    EXPECT_EQ(again, view.view);
    v3_cpp_obj_unref(again);
    EXPECT_EQ(createEditorView(nullptr), nullptr);
    EXPECT_EQ(createVelmoraView(nullptr), nullptr);
}

#if !defined(_WIN32)
// A Linux host must give a run loop; without one (or without a frame at all) the view opens
// no window that nothing would run, and a bad parent or platform is refused before that.
TEST_F(Vst3View, RefusesToAttachWithoutTheHostsRunLoop) {
    ViewRef view(createEditorView(instance.editor()));
    void* parent = window->nativeHandle();
    EXPECT_EQ(view->attached(view.view, parent, "X11EmbedWindowID"), V3_FALSE) << "no frame";

    TestHost noLoop(false);
    ASSERT_EQ(view->set_frame(view.view, noLoop.frame()), V3_OK);
    EXPECT_EQ(view->attached(view.view, parent, "X11EmbedWindowID"), V3_FALSE) << "no run loop";

    TestHost host;
    ASSERT_EQ(view->set_frame(view.view, host.frame()), V3_OK);
    EXPECT_EQ(view->attached(view.view, parent, "HWND"), V3_INVALID_ARG);
    EXPECT_EQ(view->attached(view.view, nullptr, "X11EmbedWindowID"), V3_INVALID_ARG);
    EXPECT_EQ(view->removed(view.view), V3_FALSE) << "nothing is attached";

    EXPECT_FALSE(instance.editor()->isOpen());
    EXPECT_EQ(childWindows(parent), 0);
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.watches().empty());
    EXPECT_EQ(host.loopReferences, 0);
}
#endif

// The whole way: attached, the panel paints from the host's loop alone; a click on "45"
// arrives (on X11 through the registered connection) and reaches the skin as one begin, value
// and end on the loop's thread; a host's change shows; removed gives everything back.
TEST_F(Vst3View, RunsOnTheHostsLoopPaintsAndEdits) {
    TestHost host;
    ViewRef view(createVelmoraView(instance.front));
    ASSERT_EQ(view->set_frame(view.view, host.frame()), V3_OK);
    void* parent = window->nativeHandle();
    ASSERT_EQ(view->attached(view.view, parent, kPlatform), V3_OK);
    EXPECT_EQ(view->attached(view.view, parent, kPlatform), V3_FALSE) << "twice";
    {
        ViewRef second(createVelmoraView(instance.front));
        second->set_frame(second.view, host.frame());
        EXPECT_EQ(second->attached(second.view, parent, kPlatform), V3_FALSE)
            << "a second view while the editor is open";
    }

#if defined(_WIN32)
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.watches().empty());
    EXPECT_EQ(host.loopReferences, 0);
#else
    ASSERT_EQ(host.timers().size(), 1u);
    EXPECT_GE(host.timers()[0].period, 20u);  // about 30 Hz
    EXPECT_LE(host.timers()[0].period, 40u);
    ASSERT_EQ(host.watches().size(), 1u);
    const int fd = host.watches()[0].fd;
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the registered descriptor is open";
#endif
    EXPECT_EQ(childWindows(parent), 1);

    host.runFor(milliseconds(800), window.get(), instance.audio());
#if !defined(_WIN32)
    EXPECT_GE(host.timerCalls, 15);
#endif
    const snap::Image before = window->capture();
    keepPicture(before, "vst3-view-33.png");
    expectPanel(before, false, "before the click");
    EXPECT_TRUE(instance.heard.lines.empty());

    [[maybe_unused]] const long fdCallsBefore = host.fdCalls;
    window->press(snap::Button::Left, kSpeed45);
    host.runFor(milliseconds(300), window.get(), instance.audio());
    window->release(snap::Button::Left, kSpeed45);
    host.runFor(milliseconds(400), window.get(), instance.audio());
#if !defined(_WIN32)
    EXPECT_GT(host.fdCalls, fdCallsBefore) << "the click's events woke the registered handler";
#endif

    const std::vector<std::string> want{"begin 0", "value 0 = " + std::to_string(1.0), "end 0"};
    EXPECT_EQ(instance.heard.lines, want);
    EXPECT_FALSE(instance.heard.elsewhere);
    EXPECT_EQ(instance.front->getParam(front::kParamSpeed), 1.0);
    const snap::Image after = window->capture();
    keepPicture(after, "vst3-view-45.png");
    expectPanel(after, true, "after the click");

    // A change from the host shows without any event on the window: the timer repaints.
    instance.front->setParam(front::kParamSpeed, 0.0);
    host.runFor(milliseconds(400), window.get(), instance.audio());
    expectPanel(window->capture(), false, "after the host's change");

    ASSERT_EQ(view->removed(view.view), V3_OK);
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.watches().empty());
    EXPECT_EQ(host.unregisterMisses, 0);
    EXPECT_EQ(host.loopReferences, 0);
    EXPECT_FALSE(instance.editor()->isOpen());
    EXPECT_EQ(childWindows(parent), 0);

    // And it opens again after a removal, as hosts that hide and show editors do.
    ASSERT_EQ(view->attached(view.view, parent, kPlatform), V3_OK);
    host.runFor(milliseconds(400), window.get(), instance.audio());
    expectPanel(window->capture(), false, "attached again");
    ASSERT_EQ(view->removed(view.view), V3_OK);
    EXPECT_EQ(host.loopReferences, 0);
}

// A host that lets go of an attached view: the window closes and what drove it stops; on X11
// a handler the host still holds afterwards does nothing when it fires, on Win32 the loop runs
// on with no timer left to reach the view.
TEST_F(Vst3View, ReleasedWhileAttachedLeavesNothingRunning) {
    TestHost host;
    v3_plugin_view** view = createVelmoraView(instance.front);
    ASSERT_TRUE(view);
    v3_cpp_obj(view)->set_frame(view, host.frame());
    ASSERT_EQ(v3_cpp_obj(view)->attached(view, window->nativeHandle(), kPlatform), V3_OK);
#if !defined(_WIN32)
    ASSERT_EQ(host.timers().size(), 1u);
    v3_timer_handler** kept = host.timers()[0].handler;
    v3_cpp_obj_ref(kept);
#endif
    host.runFor(milliseconds(200), window.get());

    v3_cpp_obj_unref(view);
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(host.watches().empty());
    EXPECT_EQ(host.loopReferences, 0);
    EXPECT_FALSE(instance.editor()->isOpen());
    EXPECT_EQ(childWindows(window->nativeHandle()), 0);

#if defined(_WIN32)
    host.runFor(milliseconds(200), window.get());
#else
    v3_cpp_obj(kept)->on_timer(kept);
    v3_cpp_obj_unref(kept);
#endif
    EXPECT_FALSE(instance.editor()->isOpen());
}

#if defined(VELMORA_VST3_BUNDLE)
// The built module, as a host loads it: the controller's view on the component's instance (the
// module shares one front between them), driven by the host library's run loop; a click on
// "45" reaches the host's component handler as begin, perform and end edit, on the thread that
// runs the loop, and the controller's value follows.
TEST(Vst3ModuleView, ClickReachesTheComponentHandler) {
#if !defined(_WIN32)
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
#endif
    snap::prepareWindowSystem();
    std::string bundle = VELMORA_VST3_BUNDLE;
#if defined(_WIN32)
    if (!bundle.empty() && bundle[0] == '/') bundle = "Z:" + bundle;  // the build tree under wine
#endif
    vst3host::Module module;
    ASSERT_TRUE(module.load(bundle)) << bundle;
    vst3host::Host host;
    std::string why;
    std::unique_ptr<vst3host::Plugin> plugin = vst3host::Plugin::create(module, host, &why);
    ASSERT_TRUE(plugin) << why;
    ASSERT_EQ(plugin->start(44100, 512), vst3host::kOk);
    std::unique_ptr<vst3host::View> view = plugin->createView();
    ASSERT_TRUE(view);
    std::unique_ptr<snap::HostWindow> window = snap::openHostWindow(kWidth, kHeight, "velmora vst3 module view");
    ASSERT_EQ(view->attach(window->nativeHandle(), host, kPlatform), vst3host::kOk);

    constexpr int kBlock = 512;
    snap::DemoAudio demo(44100);
    float buffers[4][kBlock] = {};
    float* in[2] = {buffers[0], buffers[1]};
    float* out[2] = {buffers[2], buffers[3]};
    const Clock::time_point start = Clock::now();
    long processed = 0;
    vst3host::ParameterChanges automation;  // for the next block, then cleared
    auto run = [&](milliseconds length) {
        for (const Clock::time_point end = Clock::now() + length; Clock::now() < end;) {
            host.pump(5);
            window->pump();
            window->checkInput();
            const auto due = static_cast<long>(
                std::chrono::duration<double>(Clock::now() - start).count() * 44100);
            for (; processed + kBlock <= due; processed += kBlock) {
                demo.fill(in[0], in[1], kBlock);
                vst3host::Plugin::Block block;
                block.frames = kBlock;
                block.changes = &automation;
                plugin->process(in, out, block);
                automation.clear();
            }
        }
    };
    run(milliseconds(800));
    const snap::Image before = window->capture();
    keepPicture(before, "vst3-module-view-33.png");
    expectPanel(before, false, "the module's view before the click");

    host.clearEdits();
    window->press(snap::Button::Left, kSpeed45);
    run(milliseconds(300));
    window->release(snap::Button::Left, kSpeed45);
    run(milliseconds(400));

    std::vector<std::string> edits;
    for (const vst3host::Edit& e : host.edits()) {
        const char* kind = e.kind == vst3host::Edit::Begin     ? "begin"
                           : e.kind == vst3host::Edit::Perform ? "perform"
                           : e.kind == vst3host::Edit::End     ? "end"
                                                               : "restart";
        edits.push_back(std::string(kind) + " " + std::to_string(e.id) +
                        (e.kind == vst3host::Edit::Perform ? " = " + std::to_string(e.value) : ""));
        EXPECT_EQ(e.thread, std::this_thread::get_id()) << edits.back();
    }
    const std::vector<std::string> want{"begin 0", "perform 0 = " + std::to_string(1.0), "end 0"};
    EXPECT_EQ(edits, want);
    EXPECT_EQ(plugin->normalised(0), 1.0);
    const snap::Image after = window->capture();
    keepPicture(after, "vst3-module-view-45.png");
    expectPanel(after, true, "the module's view after the click");

    // The host's automation, as a host sends it: the controller's value and a point in the
    // processor's next block. The panel shows it, and the host hears no edit of it.
    host.clearEdits();
    plugin->setNormalised(0, 0.0);
    automation.add(0, 0, 0.0);
    run(milliseconds(400));
    expectPanel(window->capture(), false, "the module's view after the host's change");
    EXPECT_TRUE(host.edits().empty());

    EXPECT_EQ(view->remove(), vst3host::kOk);
    EXPECT_EQ(host.handlers(), 0);
    EXPECT_EQ(host.timers(), 0);
    view.reset();
    plugin->stop();
}
#endif

}  // namespace
