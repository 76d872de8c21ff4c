// The LV2 editor: the panel of the VST 2.4 editor (400 x 300) as an X11 UI, in a binary of its
// own so that the audio binary carries no X11 window code and a host without a display loads
// it alone.
//
// The UI holds an instance of its own (a front that never processes): its editor draws the
// panel from that instance's state, so the values the panel shows are written into it. The
// host's port events set the five sliders (input controls) and the live values the panel draws
// (output controls: the input meter, the gate's opening, the flutter curve, whose recent history
// is rebuilt here in the instance's history ring). The panel's edits come back through the
// front's HostLink as begin, value, end, and go to the host as touch(port, true), the port's
// plain value through write_function, touch(port, false), so the host records a gesture.
//
// Windows: with ui:parent the panel is a child window of the host's; without one, show() (the
// show interface) puts it in a top-level window of its own. Either way the host's idle calls
// drive it, as effEditIdle does in a VST 2.4 host: the editor reads its X events and repaints
// at its own frame rate from there.
//
// Threads: every call is on the host's UI thread.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "adapter/tovek.h"
#include "effect/quenra_effect.h"
#include "formats/front/front.h"
#include "formats/lv2/ports.h"
#include "platform/gui_vst2/aeffguieditor.h"
#include "platform/vst2/audioeffect.h"

// Last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 400, kHeight = 300;
// The rate the curve's history is rebuilt at when the host tells none.
constexpr double kDefaultRate = 48000;
// The panel shows about 250000 samples of the curve (two history cells each): a gap between two
// forwarded values longer than that leaves nothing older on screen, so none is filled further.
constexpr double kLongestGapSamples = 250000;

// The input control port behind each of the front's parameters 0..4, and back.
constexpr std::uint32_t kParamPorts[] = {lv2port::kSpeed, lv2port::kLink, lv2port::kDepth,
                                         lv2port::kNoise, lv2port::kGate};
constexpr int kPanelParams = 5;

int paramOfPort(std::uint32_t port) {
    for (int i = 0; i < kPanelParams; ++i)
        if (kParamPorts[i] == port) return i;
    return -1;
}

struct Ui final : front::HostLink {
    front::Front* fr = nullptr;
    TQuenraEffect* effect = nullptr;
    vst2::AEffEditor* editor = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    void* parent = nullptr;
    double rate = kDefaultRate;

    // show() without a host window: a top-level window of our own, on a connection of our own.
    Display* display = nullptr;
    Window topLevel = 0;
    Atom deleteWindow = 0;
    bool closedByUser = false;

    // The curve as last forwarded, and when.
    bool curveSeen = false;
    double lastCurve = 0;
    Clock::time_point lastCurveTime{};

    // ----------------------------------------------------------------- the panel's edits
    void beginEdit(front::ParamId id) override {
        if (touch && id < kPanelParams) touch->touch(touch->handle, kParamPorts[id], true);
    }
    void performEdit(front::ParamId id, double normalised) override {
        if (!write || id >= kPanelParams) return;
        const float plain = static_cast<float>(front::normalisedToPlain(id, normalised));
        write(controller, kParamPorts[id], sizeof plain, 0, &plain);
    }
    void endEdit(front::ParamId id) override {
        if (touch && id < kPanelParams) touch->touch(touch->handle, kParamPorts[id], false);
    }

    // ------------------------------------------------------------ what the host forwards
    void portEvent(std::uint32_t port, float value) {
        const int param = paramOfPort(port);
        if (param >= 0) {
            // A NaN as the default, the rest into the range, as the audio part takes the port.
            const front::ParamInfo* info = front::paramInfo(static_cast<front::ParamId>(param));
            double plain = std::isnan(value) ? info->defaultPlain : static_cast<double>(value);
            plain = std::clamp(plain, info->minimum, info->maximum);
            fr->setParam(static_cast<front::ParamId>(param),
                         front::plainToNormalised(static_cast<front::ParamId>(param), plain));
            return;
        }
        if (!std::isfinite(value)) return;
        switch (port) {
            case lv2port::kInputLevel: effect->v.inputLevelDb = static_cast<double>(value); break;
            case lv2port::kGateLevel:
                effect->v.noiseGate = std::clamp(static_cast<double>(value), 0.0, 1.0);
                break;
            case lv2port::kFlutterCurve: feedCurve(static_cast<double>(value)); break;
            default: break;
        }
    }

    // The audio part publishes the curve's value once per run; the host forwards some of those
    // at its own rate. Each forwarded value ends a stretch of history as long as the time since
    // the one before (at the audio rate), filled by a straight line from that one, so the curve
    // moves across the panel at the speed it does in the VST 2.4 editor. The ring holds two
    // cells per sample, a 0 and the curve, as the audio path writes it; the panel reads the
    // curve's cells back from where the last one was written.
    void feedCurve(double value) {
        const Clock::time_point now = Clock::now();
        double samples = 1;
        if (curveSeen) {
            const double seconds = std::chrono::duration<double>(now - lastCurveTime).count();
            samples = std::clamp(std::round(seconds * rate), 1.0, kLongestGapSamples);
        }
        const double from = curveSeen ? lastCurve : value;
        const auto count = static_cast<std::int64_t>(samples);
        TQuenraEffect::Ring& ring = effect->v.flutterHistoryLeft;
        for (std::int64_t i = 1; i <= count; ++i) {
            const double at = from + (value - from) * static_cast<double>(i) / samples;
            stages::ringWrite(ring, 0, effect->memory);
            stages::ringWrite(ring, at, effect->memory);
        }
        effect->v.flutterHistoryShown = ring.pos;
        curveSeen = true;
        lastCurve = value;
        lastCurveTime = now;
    }

    // ------------------------------------------------------------------------- windows
    // Opens the editor in `window` and returns the panel's own window, or 0. The frame makes
    // it as a new child, which X puts on top of its siblings: the last the server lists. The
    // frame has checked the window exists before this asks about it.
    Window openIn(Window window) {
        if (!editor->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)))) return 0;
        Window panel = 0;
        if (Display* d = XOpenDisplay(nullptr)) {
            Window root = 0, parentOfWindow = 0, *kids = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, window, &root, &parentOfWindow, &kids, &count) && kids) {
                if (count > 0) panel = kids[count - 1];
                XFree(kids);
            }
            XCloseDisplay(d);
        }
        if (!panel) editor->close();
        return panel;
    }

    bool showOwnWindow() {
        if (topLevel) return true;
        display = XOpenDisplay(nullptr);
        if (!display) return false;
        const int screen = DefaultScreen(display);
        topLevel = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                       BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, topLevel, "Velmora");
        // A fixed size, as the panel has.
        XSizeHints* hints = XAllocSizeHints();
        if (hints) {
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = kWidth;
            hints->min_height = hints->max_height = kHeight;
            XSetWMNormalHints(display, topLevel, hints);
            XFree(hints);
        }
        deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, topLevel, &deleteWindow, 1);
        XMapWindow(display, topLevel);
        XSync(display, False);
        closedByUser = false;
        if (!openIn(topLevel)) {
            hideOwnWindow();
            return false;
        }
        return true;
    }

    void hideOwnWindow() {
        if (topLevel && editor && editor->isOpen()) editor->close();
        if (display) {
            if (topLevel) XDestroyWindow(display, topLevel);
            XCloseDisplay(display);
        }
        display = nullptr;
        topLevel = 0;
    }

    // The window manager's close button on our own window.
    void readOwnEvents() {
        if (!display) return;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                closedByUser = true;
        }
    }

    // The panel's window, there and not destroyed with the host's.
    bool windowLives() const {
        const auto* gui = dynamic_cast<const gui::AEffGUIEditor*>(editor);
        return editor->isOpen() && (!gui || (gui->getFrame() && gui->getFrame()->isOpen()));
    }

    int idle() {
        readOwnEvents();
        if (closedByUser || !windowLives()) return 1;
        editor->idle();
        return windowLives() ? 0 : 1;
    }

    ~Ui() override {
        if (editor && editor->isOpen()) editor->close();
        hideOwnWindow();
        delete fr;
    }
};

Ui* uiOf(LV2UI_Handle h) { return static_cast<Ui*>(h); }

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i)
        if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
    return nullptr;
}

// The host's sample rate, from the options it gives (a float, as hosts send it; a double or an
// integer taken too).
double hostRate(const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (!map || !options) return kDefaultRate;
    const LV2_URID key = map->map(map->handle, LV2_PARAMETERS__sampleRate);
    const LV2_URID floatType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    const LV2_URID doubleType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Double");
    const LV2_URID intType = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Int");
    for (const LV2_Options_Option* o = options; o->key; ++o) {
        if (o->key != key || !o->value) continue;
        double r = 0;
        if (o->type == floatType && o->size == sizeof(float))
            r = *static_cast<const float*>(o->value);
        else if (o->type == doubleType && o->size == sizeof(double))
            r = *static_cast<const double*>(o->value);
        else if (o->type == intType && o->size == sizeof(std::int32_t))
            r = *static_cast<const std::int32_t*>(o->value);
        if (std::isfinite(r) && r > 0) return r;
    }
    return kDefaultRate;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, lv2port::kPluginUri) != 0) return nullptr;
    Ui* ui = new (std::nothrow) Ui;
    if (!ui) return nullptr;
    ui->write = write;
    ui->controller = controller;
    ui->touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    ui->resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    ui->parent = const_cast<void*>(feature(features, LV2_UI__parent));
    ui->rate = hostRate(features);

    ui->fr = front::Front::create(ui);
    // Active, never processing: the resume lays out the history ring the panel draws from.
    if (!ui->fr || !ui->fr->setup(ui->rate, 4096)) {
        delete ui;
        return nullptr;
    }
    ui->fr->setActive(true);
    ui->effect = ui->fr->effect();
    ui->editor = ui->fr->tovek() ? ui->fr->tovek()->getEditor() : nullptr;
    if (!ui->effect || !ui->editor) {
        delete ui;
        return nullptr;
    }
    // What a processed block leaves for the panel: its layout's size.
    ui->effect->v.layoutWidth = kWidth;
    ui->effect->v.layoutHeight = kHeight;

    if (widget) *widget = nullptr;
    if (ui->parent) {
        const Window panel = ui->openIn(static_cast<Window>(reinterpret_cast<std::uintptr_t>(ui->parent)));
        if (!panel) {
            delete ui;
            return nullptr;
        }
        if (widget) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(panel));
        if (ui->resize) ui->resize->ui_resize(ui->resize->handle, kWidth, kHeight);
    }
    return ui;
}

void cleanup(LV2UI_Handle h) { delete uiOf(h); }

void portEvent(LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    // Control ports only come as floats (format 0).
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    uiOf(h)->portEvent(port, value);
}

int idle(LV2UI_Handle h) { return uiOf(h)->idle(); }

// Embedded in the host's window, the panel is shown while it lives; show() then does nothing.
int show(LV2UI_Handle h) {
    Ui* ui = uiOf(h);
    if (ui->parent) return ui->editor->isOpen() ? 0 : 1;
    return ui->showOwnWindow() ? 0 : 1;
}

int hide(LV2UI_Handle h) {
    Ui* ui = uiOf(h);
    if (!ui->parent) ui->hideOwnWindow();
    return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};
const LV2UI_Show_Interface kShow = {show, hide};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {lv2port::kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
