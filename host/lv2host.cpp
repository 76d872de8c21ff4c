/*
 * Hosts a single LV2 plug-in by way of lilv. Loading reads the bundle's description, checks that
 * the required features can be met, instantiates the plug-in and ties its control ports to an
 * array of floats. From then on that array is the meeting point: setting a control, running, and
 * saving or restoring state all work on the same cells. Audio buffers, in contrast, are connected
 * anew for each run. The plug-in keeps addresses inside Impl, so that object must stay in place
 * until the instance is freed.
 */
#include "lv2host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace lv2host {

namespace {

// URIDs for everything the plug-in or lilv asks about, from any thread.
class UridTable {
public:
    // An id is the text's position in uris_ plus one: the first URI gets 1 and sits at index 0.
    // Ids are thus never 0, and asking again for a known URI returns the same one.
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = ids_.find(uri);
        if (it != ids_.end()) return it->second;
        uris_.emplace_back(uri);
        const auto id = static_cast<LV2_URID>(uris_.size());
        ids_.emplace(uris_.back(), id);
        return id;
    }
    // Gives null for 0 and for ids not handed out. The pointer stays usable after the lock is
    // released, because texts are neither changed nor removed.
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr;
    }

private:
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_;  // a deque: the texts unmap gave out stay where they are
};

std::string nodeText(const LilvNode* n) { return n ? lilv_node_as_string(n) : std::string(); }

// Removes repeated slashes too, but leaves a lone "/" as the root.
std::string trimSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool isLv2Path(const std::string& path) {
    // Looks at the text only, not at the disk. "amp.lv2/" passes, while ".lv2" alone does not.
    const std::string p = trimSlash(path);
    return p.size() > 4 && p.compare(p.size() - 4, 4, ".lv2") == 0;
}

// Holds lilv's objects and the structures passed to the plug-in. Several members point at others
// here, such as features at the feature structs and options at maxBlock, so an Impl must not be
// copied or moved.
struct Plugin::Impl {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridTable urids;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    std::int32_t maxBlock = 0;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    const LV2_Feature* features[5]{};
    std::string uri, name;
    std::vector<PortInfo> ports;
    // The ports are connected to these cells, so the vector must keep its size once load has
    // connected them.
    std::vector<float> controls;  // per port; audio ports' cells unused
    std::vector<std::string> required;
    std::vector<std::string> extensions;
    bool isActive = false;
    LV2_URID atomFloat = 0;

    // An active instance is deactivated before it is freed, and the world goes last because the
    // plug-in description belongs to it. The other members outlive this body, so the URID table
    // still works during the clean-up. Null checks let it run after a load that stopped halfway.
    ~Impl() {
        if (instance) {
            if (isActive) lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world) lilv_world_free(world);
    }
};

Plugin::Plugin() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
Plugin::~Plugin() = default;

// Any failure returns null, with the reason in why if the caller passed one. The half-built
// plug-in is then released by its own destructor.
std::unique_ptr<Plugin> Plugin::load(const std::string& bundle, double rate, std::int32_t maxBlock,
                                     std::string* why) {
    auto fail = [why](const std::string& text) -> std::unique_ptr<Plugin> {
        if (why) *why = text;
        return nullptr;
    };
    std::unique_ptr<Plugin> p(new Plugin);
    Impl& d = *p->impl_;
    d.world = lilv_world_new();
    if (!d.world) return fail("no lilv world");
    // lilv expects a bundle's URI to end in a slash, so exactly one is put back after trimming.
    const std::string dir = trimSlash(bundle) + "/";
    LilvNode* bundleNode = lilv_new_file_uri(d.world, nullptr, dir.c_str());
    if (!bundleNode) return fail("'" + bundle + "' is no path lilv takes");
    // Only this bundle is read, not the installed ones, so the list below holds nothing else. If
    // it describes several plug-ins, the first in lilv's order is taken.
    lilv_world_load_bundle(d.world, bundleNode);
    lilv_node_free(bundleNode);
    const LilvPlugins* all = lilv_world_get_all_plugins(d.world);
    LilvIter* it = lilv_plugins_begin(all);
    if (lilv_plugins_is_end(all, it)) return fail("no plug-in described in '" + bundle + "'");
    d.plugin = lilv_plugins_get(all, it);
    if (!lilv_plugin_verify(d.plugin)) return fail("the plug-in's description in '" + bundle + "' is incomplete");
    d.uri = nodeText(lilv_plugin_get_uri(d.plugin));
    // The name is a new node and has to be freed, whereas the URI above belongs to the plug-in and
    // must not be.
    if (LilvNode* n = lilv_plugin_get_name(d.plugin)) {
        d.name = lilv_node_as_string(n);
        lilv_node_free(n);
    }

    // These nodes are made once, serve the queries for every port, and are freed together after
    // the loop.
    auto uriNode = [&](const char* u) { return lilv_new_uri(d.world, u); };
    LilvNode* inputClass = uriNode(LV2_CORE__InputPort);
    LilvNode* audioClass = uriNode(LV2_CORE__AudioPort);
    LilvNode* controlClass = uriNode(LV2_CORE__ControlPort);
    LilvNode* toggled = uriNode(LV2_CORE__toggled);
    LilvNode* integer = uriNode(LV2_CORE__integer);
    LilvNode* enumeration = uriNode(LV2_CORE__enumeration);
    LilvNode* reports = uriNode(LV2_CORE__reportsLatency);
    LilvNode* designation = uriNode(LV2_CORE__designation);
    const std::uint32_t count = lilv_plugin_get_num_ports(d.plugin);
    d.controls.assign(count, 0.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(d.plugin, i);
        PortInfo info;
        info.index = i;
        info.symbol = nodeText(lilv_port_get_symbol(d.plugin, port));
        if (LilvNode* n = lilv_port_get_name(d.plugin, port)) {
            info.name = lilv_node_as_string(n);
            lilv_node_free(n);
        }
        info.input = lilv_port_is_a(d.plugin, port, inputClass);
        info.audio = lilv_port_is_a(d.plugin, port, audioClass);
        info.control = lilv_port_is_a(d.plugin, port, controlClass);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Writes new nodes, or null where the description gives no value. lilv_node_free accepts
        // null, so all three can be freed unchecked.
        lilv_port_get_range(d.plugin, port, &def, &min, &max);
        // NaN marks a limit or default the description leaves out, which keeps it apart from a
        // real 0.
        const float nan = std::nanf("");
        info.defaultValue = def ? lilv_node_as_float(def) : nan;
        info.minimum = min ? lilv_node_as_float(min) : nan;
        info.maximum = max ? lilv_node_as_float(max) : nan;
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        info.toggled = lilv_port_has_property(d.plugin, port, toggled);
        info.integer = lilv_port_has_property(d.plugin, port, integer);
        info.enumeration = lilv_port_has_property(d.plugin, port, enumeration);
        info.reportsLatency = lilv_port_has_property(d.plugin, port, reports);
        if (LilvNodes* des = lilv_port_get_value(d.plugin, port, designation)) {
            if (lilv_nodes_size(des) > 0) info.designation = nodeText(lilv_nodes_get_first(des));
            lilv_nodes_free(des);
        }
        if (LilvScalePoints* points = lilv_port_get_scale_points(d.plugin, port)) {
            LILV_FOREACH (scale_points, sp, points) {
                const LilvScalePoint* s = lilv_scale_points_get(points, sp);
                // Value and label belong to the collection, so they are copied before it is freed.
                info.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(s)),
                                              nodeText(lilv_scale_point_get_label(s)));
            }
            lilv_scale_points_free(points);
        }
        // A control starts at its default, or at 0 when it has none; NaN must not reach the
        // plug-in as a setting.
        if (info.control) d.controls[i] = std::isnan(info.defaultValue) ? 0.0f : info.defaultValue;
        d.ports.push_back(std::move(info));
    }
    for (LilvNode* n : {inputClass, audioClass, controlClass, toggled, integer, enumeration, reports, designation})
        lilv_node_free(n);
    if (LilvNodes* req = lilv_plugin_get_required_features(d.plugin)) {
        LILV_FOREACH (nodes, r, req) d.required.push_back(nodeText(lilv_nodes_get(req, r)));
        lilv_nodes_free(req);
    }
    if (LilvNodes* ext = lilv_plugin_get_extension_data(d.plugin)) {
        LILV_FOREACH (nodes, e, ext) d.extensions.push_back(nodeText(lilv_nodes_get(ext, e)));
        lilv_nodes_free(ext);
    }

    // The features a host offers: URIDs both ways, and the longest run as an option.
    d.map.handle = &d.urids;
    // Lambdas without captures convert to the C function pointers LV2 wants, and the handle brings
    // the table back in.
    d.map.map = [](LV2_URID_Map_Handle h, const char* u) { return static_cast<UridTable*>(h)->map(u); };
    d.unmap.handle = &d.urids;
    d.unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*>(h)->unmap(id); };
    d.maxBlock = maxBlock;
    // The option stores the address of d.maxBlock, not its value, so the member is set first and
    // has to live as long as the instance.
    d.options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, d.urids.map(LV2_BUF_SIZE__maxBlockLength),
                                      sizeof(std::int32_t), d.urids.map(LV2_ATOM__Int), &d.maxBlock};
    // An entry of zeros ends the option list.
    d.options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    d.atomFloat = d.urids.map(LV2_ATOM__Float);
    d.mapFeature = {LV2_URID__map, &d.map};
    d.unmapFeature = {LV2_URID__unmap, &d.unmap};
    d.optionsFeature = {LV2_OPTIONS__options, d.options};
    d.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    d.features[0] = &d.mapFeature;
    d.features[1] = &d.unmapFeature;
    d.features[2] = &d.optionsFeature;
    d.features[3] = &d.boundedFeature;
    // The null ends the list, for the loop below as well as for the plug-in.
    d.features[4] = nullptr;
    // Checked before instantiation so that the message can name the feature. hardRTCapable is
    // accepted although it is not in the list.
    for (const std::string& r : d.required) {
        bool offered = false;
        for (int f = 0; d.features[f]; ++f) offered = offered || r == d.features[f]->URI;
        if (!offered && r != LV2_CORE__hardRTCapable) return fail("the plug-in requires " + r + ", which this host lacks");
    }

    d.instance = lilv_plugin_instantiate(d.plugin, rate, d.features);
    if (!d.instance) return fail("the plug-in refused to instantiate at " + std::to_string(rate) + " Hz");
    // Control outputs get cells as well, so control() can read what the plug-in reports, such as a
    // latency. Ports of other types are connected to null, and audio ports stay so until run.
    for (const PortInfo& info : d.ports)
        lilv_instance_connect_port(d.instance, info.index, info.control ? &d.controls[info.index] : nullptr);
    return p;
}

const std::string& Plugin::uri() const { return impl_->uri; }
const std::string& Plugin::name() const { return impl_->name; }
const std::vector<PortInfo>& Plugin::ports() const { return impl_->ports; }

// Returns -1 if no port has the symbol.
int Plugin::portIndex(const std::string& symbol) const {
    for (const PortInfo& p : impl_->ports)
        if (p.symbol == symbol) return static_cast<int>(p.index);
    return -1;
}

bool Plugin::requiresFeature(const std::string& uri) const {
    for (const std::string& r : impl_->required)
        if (r == uri) return true;
    return false;
}

bool Plugin::hasExtensionData(const std::string& uri) const {
    for (const std::string& e : impl_->extensions)
        if (e == uri) return true;
    return false;
}

// The index is the port's, counted over all ports and not just controls. The value goes straight
// into the connected cell and is not clamped to the port's range; an index past the end is
// ignored.
void Plugin::setControl(std::uint32_t index, float value) {
    if (index < impl_->controls.size()) impl_->controls[index] = value;
}

// An index past the end gives NaN.
float Plugin::control(std::uint32_t index) const {
    return index < impl_->controls.size() ? impl_->controls[index] : std::nanf("");
}

// A second call does nothing, so the plug-in sees activate and deactivate strictly in turn.
void Plugin::activate() {
    if (impl_->isActive) return;
    lilv_instance_activate(impl_->instance);
    impl_->isActive = true;
}

void Plugin::deactivate() {
    if (!impl_->isActive) return;
    lilv_instance_deactivate(impl_->instance);
    impl_->isActive = false;
}

bool Plugin::active() const { return impl_->isActive; }

// The buffers are matched to the audio ports in port order, inputs and outputs counted separately.
// With a control at port 0, inputs at 1 and 2 and an output at 3, in[0] goes to port 1, in[1] to
// port 2 and out[0] to port 3. The arrays need an entry for each such port, and frames must stay
// within the maxBlock announced at load. Activating first is up to the caller.
void Plugin::run(const float* const* in, float* const* out, std::uint32_t frames) {
    std::size_t ins = 0, outs = 0;
    for (const PortInfo& p : impl_->ports) {
        if (!p.audio) continue;
        // Connecting takes a plain void pointer for either direction, hence the const_cast. A null
        // array connects its ports to null.
        void* buffer = p.input ? const_cast<float*>(in ? in[ins++] : nullptr) : (out ? out[outs++] : nullptr);
        lilv_instance_connect_port(impl_->instance, p.index, buffer);
    }
    lilv_instance_run(impl_->instance, frames);
}

bool Plugin::saveState(std::string& text) {
    Impl& d = *impl_;
    // lilv calls this for the port values, matching by symbol; user carries the Impl, as a C
    // callback cannot capture. Anything but a control input is answered with null and size 0.
    auto get = [](const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) -> const void* {
        Impl* self = static_cast<Impl*>(user);
        for (const PortInfo& p : self->ports)
            if (p.control && p.input && p.symbol == symbol) {
                *size = sizeof(float);
                *type = self->atomFloat;
                return &self->controls[p.index];
            }
        *size = 0;
        *type = 0;
        return nullptr;
    };
    // The null arguments are directories for files, so the state has to fit into the text alone.
    LilvState* state = lilv_state_new_from_instance(d.plugin, d.instance, &d.map, nullptr, nullptr, nullptr,
                                                    nullptr, get, &d, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                    d.features);
    if (!state) return false;
    char* s = lilv_state_to_string(d.world, &d.map, &d.unmap, state, "urn:velmora:state", nullptr);
    lilv_state_free(state);
    if (!s) return false;
    // Assigned only once everything has worked, so a failed save leaves the caller's text as it
    // was.
    text = s;
    // The string was allocated by lilv and is returned through lilv's own free.
    lilv_free(s);
    return true;
}

// Returns false if the text cannot be read as a state. Port values land in the control cells and
// take effect at the next run, while the plug-in's own data goes to the instance.
bool Plugin::restoreState(const std::string& text) {
    Impl& d = *impl_;
    LilvState* state = lilv_state_new_from_string(d.world, &d.map, text.c_str());
    if (!state) return false;
    auto set = [](const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type) {
        Impl* self = static_cast<Impl*>(user);
        // Values that are not single floats are skipped, leaving that control as it was. The type
        // can be compared because saving and restoring use the same URID table.
        if (type != self->atomFloat || size != sizeof(float)) return;
        for (const PortInfo& p : self->ports)
            if (p.control && p.input && p.symbol == symbol) std::memcpy(&self->controls[p.index], value, sizeof(float));
    };
    lilv_state_restore(state, d.instance, set, &d, 0, d.features);
    lilv_state_free(state);
    return true;
}

}  // namespace lv2host
