// The LV2 editor as an LV2 host runs it: velmora_ui.so loaded from the bundle, instantiated into
// a real X window (ui:parent) with the host's touch, resize, URID map and options, driven by the
// host's idle calls about 30 times a second. Port events stand for the plug-in's values as the
// host forwards them; clicks go through the window system (XTest) and the pixels are read back
// from the screen, so the panel, its input and its edits take the way they take in a host.
// Needs a display (the test command runs it under Xvfb).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/lv2/ports.h"
#include "window.h"

// Last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace snap = velmora_snapshot;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kWidth = 400, kHeight = 300;
constexpr snap::ClientPoint kSpeed45{130, 30};  // the "45" button covers x 110..150, y 10..50
constexpr float kRate = 44100;

// ------------------------------------------------------------------- the test's host side

// What the host heard from the UI, one line per call, in order.
struct Heard {
    std::vector<std::string> lines;
    int resizedWidth = 0, resizedHeight = 0;
};

void onWrite(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
             const void* buffer) {
    auto* heard = static_cast<Heard*>(controller);
    std::ostringstream line;
    line << "write " << port;
    if (protocol == 0 && size == sizeof(float)) {
        float v = 0;
        std::memcpy(&v, buffer, sizeof v);
        line << " = " << v;
    } else {
        line << " protocol " << protocol << " size " << size;
    }
    heard->lines.push_back(line.str());
}

void onTouch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    static_cast<Heard*>(handle)->lines.push_back("touch " + std::to_string(port) + (grabbed ? " on" : " off"));
}

int onResize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* heard = static_cast<Heard*>(handle);
    heard->resizedWidth = width;
    heard->resizedHeight = height;
    return 0;
}

// A URID map as hosts keep one: each URI its number, from 1.
struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (std::size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

// The UI binary, loaded once for the program as a host keeps it.
const LV2UI_Descriptor* uiDescriptor() {
    static void* module = dlopen(VELMORA_LV2_UI, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    using Entry = const LV2UI_Descriptor* (*)(std::uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "lv2ui_descriptor"));
    return entry ? entry(0) : nullptr;
}

// One UI in one host window, with the features a host like jalv offers.
class HostedUi {
public:
    explicit HostedUi(bool withTouch = true) {
        window = snap::openHostWindow(kWidth, kHeight, "velmora lv2 ui test");
        descriptor = uiDescriptor();
        if (!descriptor) return;
        urid[0] = map.map(&map, LV2_PARAMETERS__sampleRate);
        urid[1] = map.map(&map, LV2_ATOM__Float);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, urid[0], sizeof(float), urid[1], &rate};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = {&map, &UridMap::map};
        touch = {&heard, &onTouch};
        resize = {&heard, &onResize};
        features = {{LV2_UI__parent, window->nativeHandle()}, {LV2_URID__map, &mapFeature},
                    {LV2_OPTIONS__options, options}, {LV2_UI__resize, &resize},
                    {LV2_UI__touch, &touch}};
        if (!withTouch) features.pop_back();
        for (const LV2_Feature& f : features) featureList.push_back(&f);
        featureList.push_back(nullptr);
        handle = descriptor->instantiate(descriptor, lv2port::kPluginUri, "bundle", &onWrite, &heard,
                                         &widget, featureList.data());
        if (!handle) return;
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        // What a host sends first: every control port's value.
        const float defaults[] = {0, 1, 350, 1, 1, 1, 401, -144, 0, 0, 350};
        for (std::uint32_t p = lv2port::kSpeed; p < lv2port::kPortCount; ++p) send(p, defaults[p - lv2port::kSpeed]);
    }
    ~HostedUi() {
        if (handle) descriptor->cleanup(handle);
    }
    HostedUi(const HostedUi&) = delete;
    HostedUi& operator=(const HostedUi&) = delete;

    void send(std::uint32_t port, float value) { descriptor->port_event(handle, port, sizeof value, 0, &value); }

    // The host's UI loop: the window's own events, then the UI's idle, about 30 times a second;
    // `each` runs before every idle (where a host forwards the plug-in's output ports).
    void runFor(milliseconds length, const std::function<void()>& each = {}) {
        const Clock::time_point end = Clock::now() + length;
        while (Clock::now() < end) {
            window->pump();
            if (each) each();
            idleResults.push_back(idleInterface->idle(handle));
            window->checkInput();
            std::this_thread::sleep_for(milliseconds(33));
        }
    }

    std::unique_ptr<snap::HostWindow> window;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    Heard heard;
    std::vector<int> idleResults;

private:
    UridMap map;
    LV2_URID urid[2] = {};
    float rate = kRate;
    LV2_Options_Option options[2] = {};
    LV2_URID_Map mapFeature{};
    LV2UI_Touch touch{};
    LV2UI_Resize resize{};
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
};

// The X children of the host's window.
std::vector<unsigned long> childWindows(void* hostWindow) {
    std::vector<unsigned long> list;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return list;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, static_cast<Window>(reinterpret_cast<std::uintptr_t>(hostWindow)), &root, &parent,
               &children, &count);
    for (unsigned i = 0; i < count; ++i) list.push_back(children[i]);
    if (children) XFree(children);
    XCloseDisplay(d);
    return list;
}

struct Rgb {
    int r, g, b;
};
Rgb pixel(const snap::Image& image, int x, int y) {
    const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// Where a picture goes for a person to look at: $VELMORA_VIEW_PICTURES, else nowhere.
void keepPicture(const snap::Image& shot, const char* name) {
    const char* dir = std::getenv("VELMORA_VIEW_PICTURES");
    if (dir && *dir) snap::writePng(std::string(dir) + "/" + name, shot);
}

// The panel whatever its values: the red frame, the noise bar's blue fill; which speed button
// is lit (the red channel over the plain teal) at a corner free of its label.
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
}

// The rows of one column of the curve's area (y 165..265, below the meter and above the depth
// bar) that the curve's cyan reaches.
std::vector<int> curveRows(const snap::Image& shot, int x) {
    std::vector<int> rows;
    for (int y = 165; y < 265; ++y) {
        const Rgb p = pixel(shot, x, y);
        if (p.g > 90 && p.b > 90 && p.r < 60) rows.push_back(y);
    }
    return rows;
}

class Lv2Ui : public ::testing::Test {
protected:
    static void SetUpTestSuite() { snap::prepareWindowSystem(); }
};

// Embedded, drawn from idle, and following the host's port events: the speed and the sliders
// (input controls), the meter, the gate's lamp and the flutter curve (output controls).
TEST_F(Lv2Ui, EmbedsInTheHostWindowAndShowsThePortsValues) {
    HostedUi ui;
    ASSERT_NE(ui.descriptor, nullptr) << dlerror();
    EXPECT_STREQ(ui.descriptor->URI, lv2port::kUiUri);
    ASSERT_NE(ui.handle, nullptr);
    ASSERT_NE(ui.idleInterface, nullptr);
    EXPECT_NE(ui.descriptor->extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_EQ(ui.descriptor->extension_data("urn:velmora:none"), nullptr);

    // The widget is the panel's own window, the one child of the host's.
    const std::vector<unsigned long> children = childWindows(ui.window->nativeHandle());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ui.widget), children[0]);
    EXPECT_EQ(ui.heard.resizedWidth, kWidth);
    EXPECT_EQ(ui.heard.resizedHeight, kHeight);

    ui.runFor(milliseconds(600));
    const snap::Image first = ui.window->capture();
    keepPicture(first, "lv2-ui-defaults.png");
    expectPanel(first, false, "the host's defaults");
    // Nothing processed yet: the meter's grey is gone (-144 dB), the gate's lamp is out, the
    // depth bar's fill ends at 350 and the curve lies flat.
    const Rgb quietMeter = pixel(first, 300, 155), closedGate = pixel(first, 300, 144);
    EXPECT_TRUE(quietMeter.g > quietMeter.r + 10) << "plain green scale";
    EXPECT_TRUE(closedGate.r < 20 && closedGate.g < 20) << "closed gate: no lamp";
    EXPECT_LT(pixel(first, 300, 280).b, 100) << "no depth fill at x 300";
    EXPECT_TRUE(curveRows(first, 100).size() <= 3u) << "a flat curve before any is forwarded";

    // The host moves the speed to 45 and the depth to 1000; the plug-in reports a loud input,
    // an open gate and a moving curve, forwarded at the host's rate.
    ui.send(lv2port::kSpeed, 1);
    ui.send(lv2port::kDepth, 1000);
    int step = 0;
    ui.runFor(milliseconds(2500), [&] {
        ui.send(lv2port::kInputLevel, -20);
        ui.send(lv2port::kGateLevel, 1);
        // About 1.3 Hz and as large as the flutter's swings: a few periods cross the panel.
        ui.send(lv2port::kFlutterCurve, static_cast<float>(0.15 * std::sin(0.27 * step++)));
    });
    const snap::Image moved = ui.window->capture();
    keepPicture(moved, "lv2-ui-host-values.png");
    expectPanel(moved, true, "the host's speed");
    EXPECT_GT(pixel(moved, 300, 280).b, 110) << "the depth fill reaches x 300";
    const Rgb loudMeter = pixel(moved, 300, 155), openGate = pixel(moved, 300, 144);
    EXPECT_TRUE(loudMeter.r > 25 && loudMeter.g > loudMeter.r) << "-20 dB reaches x 300";
    EXPECT_TRUE(openGate.g > 40 && openGate.g > openGate.r) << "open gate lamp";
    // The curve: the newest history at the left, 2.5 s of it reaching about x 175. There it
    // sweeps many rows up and down; beyond it, nothing was forwarded and it lies flat.
    int lowest = kHeight, highest = 0, drawn = 0;
    for (int x = 10; x < 160; ++x)
        for (int y : curveRows(moved, x)) {
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            ++drawn;
        }
    EXPECT_GT(drawn, 100) << "the curve is drawn";
    EXPECT_GT(highest - lowest, 60) << "and it moves (rows " << lowest << ".." << highest << ")";
    EXPECT_TRUE(curveRows(moved, 300).size() <= 3u) << "flat where no history was forwarded";
    EXPECT_TRUE(ui.heard.lines.empty()) << "the host's own changes come back as no edit";
    for (int r : ui.idleResults) EXPECT_EQ(r, 0);

    // Garbage from a host: NaN, out of range, another protocol. The panel keeps drawing, a NaN
    // speed is the default (33) and nothing is sent back.
    const float big = 1e9f;
    ui.descriptor->port_event(ui.handle, lv2port::kDepth, sizeof big, 1, &big);
    ui.send(lv2port::kDepth, std::nanf(""));
    ui.send(lv2port::kSpeed, std::nanf(""));
    ui.send(lv2port::kInputLevel, std::nanf(""));
    ui.send(lv2port::kFlutterCurve, std::numeric_limits<float>::infinity());
    ui.send(lv2port::kPortCount + 3, 1);
    ui.runFor(milliseconds(400));
    expectPanel(ui.window->capture(), false, "after the garbage");
    EXPECT_TRUE(ui.heard.lines.empty());
}

// The panel's edits, each through the window system on a fresh UI at the host's defaults: one
// gesture on the control's own port, touch on, the plain value (one or more times while the
// button is held), touch off. Without the touch feature the values still go.
struct PanelEdit {
    const char* what;
    snap::Button button;
    snap::ClientPoint at;
    std::uint32_t port;
    const char* value;  // as the host's float prints
};
const PanelEdit kPanelEdits[] = {
    {"45", snap::Button::Left, kSpeed45, lv2port::kSpeed, "1"},
    {"LINK off", snap::Button::Left, {180, 30}, lv2port::kLink, "0"},
    {"GATE off", snap::Button::Left, {180, 80}, lv2port::kGate, "0"},
    // The bars drag from x 20: 2.8 per pixel for the depth, 0.028 for the noise.
    {"depth bar at x 100", snap::Button::Left, {100, 280}, lv2port::kDepth, "224"},
    {"noise bar at x 120", snap::Button::Left, {120, 120}, lv2port::kNoise, "2.8"},
    {"noise bar reset", snap::Button::Right, {300, 120}, lv2port::kNoise, "1"},
};

void expectGesture(const std::vector<std::string>& lines, const PanelEdit& edit, bool withTouch) {
    const std::string port = std::to_string(edit.port);
    const std::string write = "write " + port + " = " + edit.value;
    ASSERT_FALSE(lines.empty());
    std::size_t first = 0, last = lines.size();
    if (withTouch) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "touch " + port + " on");
        EXPECT_EQ(lines.back(), "touch " + port + " off");
        first = 1;
        last = lines.size() - 1;
    }
    for (std::size_t i = first; i < last; ++i) EXPECT_EQ(lines[i], write) << "line " << i;
}

TEST_F(Lv2Ui, EachControlEditIsAGestureOnItsPort) {
    for (bool withTouch : {true, false})
        for (const PanelEdit& edit : kPanelEdits) {
            SCOPED_TRACE(std::string(edit.what) + (withTouch ? ", with touch" : ", without touch"));
            HostedUi ui(withTouch);
            ASSERT_NE(ui.handle, nullptr);
            // The noise at 3 first, so its reset to 1 is a change.
            if (edit.button == snap::Button::Right) ui.send(lv2port::kNoise, 3);
            ui.runFor(milliseconds(300));
            ASSERT_TRUE(ui.heard.lines.empty());
            ui.window->press(edit.button, edit.at);
            ui.runFor(milliseconds(300));
            ui.window->release(edit.button, edit.at);
            ui.runFor(milliseconds(300));
            expectGesture(ui.heard.lines, edit, withTouch);
        }
}

// The click on 45 as the host then sees it: the panel lit at 45; the host's answer (a port
// event with the value it took) sends nothing back, and a host that sets 33 again is shown.
TEST_F(Lv2Ui, AClickOnFortyFiveShowsAndTheHostsAnswerIsNoEdit) {
    HostedUi ui;
    ASSERT_NE(ui.handle, nullptr);
    ui.runFor(milliseconds(500));
    expectPanel(ui.window->capture(), false, "before the click");
    ui.window->press(snap::Button::Left, kSpeed45);
    ui.runFor(milliseconds(300));
    ui.window->release(snap::Button::Left, kSpeed45);
    ui.runFor(milliseconds(400));
    const std::string speed = std::to_string(lv2port::kSpeed);
    const std::vector<std::string> want{"touch " + speed + " on", "write " + speed + " = 1",
                                        "touch " + speed + " off"};
    EXPECT_EQ(ui.heard.lines, want);
    const snap::Image after = ui.window->capture();
    keepPicture(after, "lv2-ui-clicked-45.png");
    expectPanel(after, true, "after the click");

    ui.heard.lines.clear();
    ui.send(lv2port::kSpeed, 1);
    ui.runFor(milliseconds(200));
    ui.send(lv2port::kSpeed, 0);
    ui.runFor(milliseconds(300));
    expectPanel(ui.window->capture(), false, "the host back at 33");
    EXPECT_TRUE(ui.heard.lines.empty());
}

// Two UIs of the one binary at once, as a host with two instances shows them: each keeps its
// own values and its edits go to its own controller. The second window lies over the first.
TEST_F(Lv2Ui, TwoUisAreIndependent) {
    HostedUi a;
    auto b = std::make_unique<HostedUi>();
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b->handle, nullptr);
    a.send(lv2port::kSpeed, 1);
    a.runFor(milliseconds(200));
    b->runFor(milliseconds(300));
    expectPanel(b->window->capture(), false, "second");
    b->window->press(snap::Button::Left, kSpeed45);
    b->runFor(milliseconds(300));
    b->window->release(snap::Button::Left, kSpeed45);
    b->runFor(milliseconds(400));
    EXPECT_EQ(b->heard.lines.size(), 3u);
    EXPECT_TRUE(a.heard.lines.empty());
    // The first, uncovered, still shows its own 45 after the second went back to 33 and went.
    b->send(lv2port::kSpeed, 0);
    b->runFor(milliseconds(100));
    b.reset();
    a.runFor(milliseconds(400));
    expectPanel(a.window->capture(), true, "first");
}

// A host window that goes away under the UI (the host closing its own window first): idle
// says the UI is closed, and cleanup after it is safe.
TEST_F(Lv2Ui, IdleReportsAHostWindowThatWentAway) {
    HostedUi ui;
    ASSERT_NE(ui.handle, nullptr);
    ui.runFor(milliseconds(200));
    ui.window.reset();
    int result = 0;
    for (int i = 0; i < 20 && result == 0; ++i) {
        result = ui.idleInterface->idle(ui.handle);
        std::this_thread::sleep_for(milliseconds(30));
    }
    EXPECT_NE(result, 0);
}

// The top-level windows named `name`.
std::vector<Window> topLevelsNamed(Display* d, const char* name) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0) found.push_back(children[i]);
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

// Without a host window: show() opens the panel in a window of its own, painted from idle; the
// window manager's close makes idle report the UI closed; hide() and show() again work.
TEST_F(Lv2Ui, ShowsAWindowOfItsOwnWithoutAParent) {
    const LV2UI_Descriptor* d = uiDescriptor();
    ASSERT_NE(d, nullptr);
    const auto* showInterface = static_cast<const LV2UI_Show_Interface*>(d->extension_data(LV2_UI__showInterface));
    const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(showInterface, nullptr);
    Heard heard;
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    LV2UI_Handle ui = d->instantiate(d, lv2port::kPluginUri, "bundle", &onWrite, &heard, &widget, none);
    ASSERT_NE(ui, nullptr);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(topLevelsNamed(x, "Velmora").empty()) << "nothing shown before show()";
    const float speed45 = 1;
    d->port_event(ui, lv2port::kSpeed, sizeof speed45, 0, &speed45);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first show" : "shown again");
        ASSERT_EQ(showInterface->show(ui), 0);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(idleInterface->idle(ui), 0);
            std::this_thread::sleep_for(milliseconds(33));
        }
        const std::vector<Window> windows = topLevelsNamed(x, "Velmora");
        ASSERT_EQ(windows.size(), 1u);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(x, windows[0], &attributes));
        EXPECT_EQ(attributes.width, kWidth);
        EXPECT_EQ(attributes.height, kHeight);
        XImage* image = XGetImage(x, windows[0], 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        snap::Image shot{kWidth, kHeight, {}};
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px)
                shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, px, py)) | 0xFF000000u);
        XDestroyImage(image);
        expectPanel(shot, true, "its own window");

        // The close button, as a window manager sends it.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = windows[0];
        close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
        XSendEvent(x, windows[0], False, NoEventMask, &close);
        XFlush(x);
        int result = 0;
        for (int i = 0; i < 30 && result == 0; ++i) {
            result = idleInterface->idle(ui);
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_NE(result, 0) << "closed by the user";
        EXPECT_EQ(showInterface->hide(ui), 0);
        XSync(x, False);
        EXPECT_TRUE(topLevelsNamed(x, "Velmora").empty()) << "hidden";
    }
    d->cleanup(ui);
    XCloseDisplay(x);
    EXPECT_TRUE(heard.lines.empty());
}

// ------------------------------------------------------------- in a host of the system's

// A program run with the environment given on top of ours, its output thrown away.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
        pid = fork();
        if (pid != 0) return;
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ~Child() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

private:
    pid_t pid = -1;
};

bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A viewable window of the panel's size anywhere under `w`: the panel's own.
Window findPanel(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == kWidth &&
            a.height == kHeight && a.c_class == InputOutput && findPanel(d, children[i]) == 0)
            found = children[i];
        else
            found = findPanel(d, children[i]);
    }
    if (children) XFree(children);
    return found;
}

snap::Image windowPixels(Display* d, Window w) {
    snap::Image shot{kWidth, kHeight, {}};
    XImage* image = XGetImage(d, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return shot;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px)
            shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, px, py)) | 0xFF000000u);
    XDestroyImage(image);
    return shot;
}

// jalv's GTK host finds the editor through the bundle's description (lilv), loads it through
// suil's X11-in-GTK wrapper into its window, and forwards the values it was started with: the
// panel shows them. JACK's dummy backend runs the audio part meanwhile.
TEST_F(Lv2Ui, JalvShowsThePanelWithItsValues) {
#if defined(VELMORA_LV2_UI_SANITIZED)
    GTEST_SKIP() << "a sanitizer build's editor loads only into a program with the sanitizer's runtime";
#endif
    if (!onPath("jalv.gtk3") || !onPath("jackd")) GTEST_SKIP() << "no jalv.gtk3 or jackd";
    char folder[] = "/tmp/velmora-lv2-ui-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string bundle = std::string(VELMORA_LV2_UI).substr(0, std::string(VELMORA_LV2_UI).rfind('/'));
    const std::string link = std::string(folder) + "/velmora.lv2";
    ASSERT_EQ(symlink(bundle.c_str(), link.c_str()), 0);
    const std::string server = "velmora-ui-" + std::to_string(getpid());
    const std::vector<std::string> environment{"LV2_PATH=" + std::string(folder), "JACK_DEFAULT_SERVER=" + server,
                                               "JACK_NO_AUDIO_RESERVATION=1"};
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    {
        Child jackd({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                    environment);
        std::this_thread::sleep_for(milliseconds(1500));
        Child jalv({"jalv.gtk3", "-c", "speed=1", "-c", "depth=1000", "-n", server + "-host", lv2port::kPluginUri},
                   environment);
        Window panel = 0;
        for (int i = 0; i < 100 && !panel && jalv.running(); ++i) {
            std::this_thread::sleep_for(milliseconds(100));
            panel = findPanel(x, DefaultRootWindow(x));
        }
        ASSERT_NE(panel, 0u) << "jalv.gtk3 shows no panel";
        std::this_thread::sleep_for(milliseconds(1000));
        const snap::Image shot = windowPixels(x, panel);
        keepPicture(shot, "lv2-ui-jalv.png");
        expectPanel(shot, true, "in jalv, started at 45");
        EXPECT_GT(pixel(shot, 300, 280).b, 110) << "and at depth 1000";
    }
    XCloseDisplay(x);
    unlink(link.c_str());
    rmdir(folder);
}

// Not ours: another plug-in's URI gets no UI.
TEST_F(Lv2Ui, RefusesAnotherPlugin) {
    const LV2UI_Descriptor* d = uiDescriptor();
    ASSERT_NE(d, nullptr);
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    Heard heard;
    EXPECT_EQ(d->instantiate(d, "urn:other:plugin", "bundle", &onWrite, &heard, &widget, none), nullptr);
}

}  // namespace
