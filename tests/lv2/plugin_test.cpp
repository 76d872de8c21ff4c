// The LV2 audio binary called the way the LV2 interface allows and few hosts do: loaded from
// the bundle built here and driven through its descriptor alone (no lilv), so what a host may
// leave out (features, port connections) and what it may hand back (foreign state) are the
// test's to choose.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/lv2/ports.h"

namespace {

const LV2_Descriptor* descriptor() {
    static const LV2_Descriptor* d = [] {
        void* handle = dlopen(VELMORA_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return static_cast<const LV2_Descriptor*>(nullptr);
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
        return entry ? entry(0) : nullptr;
    }();
    return d;
}

struct Urids {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto* self = static_cast<Urids*>(h);
                         auto it = self->ids.emplace(uri, static_cast<LV2_URID>(self->ids.size() + 1)).first;
                         return it->second;
                     }};
    LV2_Feature feature{LV2_URID__map, &map};
    const LV2_Feature* features[2] = {&feature, nullptr};
    LV2_URID id(const char* uri) { return map.map(this, uri); }
};

// One instance with every control port connected to a cell of the test's.
struct Instance {
    const LV2_Descriptor* d = descriptor();
    LV2_Handle h = nullptr;
    float controls[lv2port::kPortCount] = {};
    std::vector<float> inL, inR, outL, outR;

    explicit Instance(const LV2_Feature* const* features, std::size_t frames = 4096)
        : inL(frames), inR(frames), outL(frames), outR(frames) {
        h = d->instantiate(d, 44100, "", features);
        controls[lv2port::kSpeed] = 0;
        controls[lv2port::kLink] = 1;
        controls[lv2port::kDepth] = 350;
        controls[lv2port::kNoise] = 0;
        controls[lv2port::kGate] = 1;
        controls[lv2port::kEnabled] = 1;
        for (std::uint32_t p = lv2port::kSpeed; p < lv2port::kPortCount; ++p) d->connect_port(h, p, &controls[p]);
        d->connect_port(h, lv2port::kInLeft, inL.data());
        d->connect_port(h, lv2port::kInRight, inR.data());
        d->connect_port(h, lv2port::kOutLeft, outL.data());
        d->connect_port(h, lv2port::kOutRight, outR.data());
        for (std::size_t i = 0; i < frames; ++i) {
            inL[i] = static_cast<float>(0.4 * std::sin(0.01 * static_cast<double>(i)));
            inR[i] = -inL[i];
        }
        d->activate(h);
    }
    ~Instance() {
        d->deactivate(h);
        d->cleanup(h);
    }
    const LV2_State_Interface* state() const {
        return static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
    }
};

// A state store of the test's: what save stored, and what restore is to find.
struct Store {
    struct Entry {
        std::vector<unsigned char> bytes;
        std::uint32_t type = 0, flags = 0;
    };
    std::map<std::uint32_t, Entry> entries;
    static LV2_State_Status store(LV2_State_Handle h, std::uint32_t key, const void* value, std::size_t size,
                                  std::uint32_t type, std::uint32_t flags) {
        auto* self = static_cast<Store*>(h);
        const auto* b = static_cast<const unsigned char*>(value);
        self->entries[key] = Entry{std::vector<unsigned char>(b, b + size), type, flags};
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                std::uint32_t* flags) {
        auto* self = static_cast<Store*>(h);
        auto it = self->entries.find(key);
        if (it == self->entries.end()) return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = it->second.flags;
        return it->second.bytes.data();
    }
};

Store saved(Instance& i) {
    Store s;
    EXPECT_EQ(i.state()->save(i.h, Store::store, &s, 0, nullptr), LV2_STATE_SUCCESS);
    return s;
}

TEST(Lv2Plugin, DescriptorAndExtensions) {
    ASSERT_NE(descriptor(), nullptr) << VELMORA_LV2_BINARY;
    EXPECT_STREQ(descriptor()->URI, lv2port::kPluginUri);
    void* handle = dlopen(VELMORA_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_NE(descriptor()->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(descriptor()->extension_data("http://lv2plug.in/ns/ext/worker#interface"), nullptr);
    dlclose(handle);
}

// A host may run with ports it never connected (a run of 0 frames before the buffers are
// given, control ports it has no use for): no crash, and the defaults in force.
TEST(Lv2Plugin, UnconnectedPortsAndEmptyRuns) {
    ASSERT_NE(descriptor(), nullptr);
    const LV2_Descriptor* d = descriptor();
    LV2_Handle h = d->instantiate(d, 48000, "", nullptr);
    ASSERT_NE(h, nullptr);
    d->activate(h);
    d->run(h, 0);
    d->run(h, 256);  // nothing connected at all
    float latency = -1, depth = -1;
    d->connect_port(h, lv2port::kLatency, &latency);
    d->connect_port(h, lv2port::kFlutterDepth, &depth);
    d->run(h, 0);
    EXPECT_EQ(latency, 401.0f);
    EXPECT_EQ(depth, 350.0f);  // the default, with the depth port never connected
    d->deactivate(h);
    d->cleanup(h);
}

// Without urid:map (lv2apply offers none) the instance works; its state calls say what they lack.
TEST(Lv2Plugin, StateWithoutMapSaysSo) {
    ASSERT_NE(descriptor(), nullptr);
    Instance i(nullptr);
    Store s;
    EXPECT_EQ(i.state()->save(i.h, Store::store, &s, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_EQ(i.state()->restore(i.h, Store::retrieve, &s, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
}

TEST(Lv2Plugin, StateIsTheChunkUnderOurKey) {
    ASSERT_NE(descriptor(), nullptr);
    Urids u;
    Instance i(u.features);
    i.controls[lv2port::kDepth] = 777;
    i.d->run(i.h, 64);
    const Store s = saved(i);
    ASSERT_EQ(s.entries.size(), 1u);
    const auto& [key, e] = *s.entries.begin();
    EXPECT_EQ(key, u.id(lv2port::kChunkUri));
    EXPECT_EQ(e.type, u.id(LV2_ATOM__Chunk));
    EXPECT_EQ(e.flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_EQ(e.bytes.size(), 260u);  // the VST 2.4 chunk, nothing of the bypass after it
}

// What a restore must refuse, each leaving the instance as it was: bytes that are not our
// chunk, a chunk of another type; a state without our property changes nothing and succeeds.
TEST(Lv2Plugin, ForeignStateChangesNothing) {
    ASSERT_NE(descriptor(), nullptr);
    Urids u;
    Instance i(u.features);
    i.controls[lv2port::kDepth] = 640;
    i.d->run(i.h, 64);
    const Store before = saved(i);
    const LV2_URID key = u.id(lv2port::kChunkUri), chunk = u.id(LV2_ATOM__Chunk);
    struct Case {
        const char* what;
        Store store;
        LV2_State_Status want;
    };
    std::vector<Case> cases;
    Store garbage;
    garbage.entries[key] = {std::vector<unsigned char>(260, 0x5a), chunk, 0};
    cases.push_back({"260 bytes not ours", garbage, LV2_STATE_ERR_UNKNOWN});
    Store shortChunk = before;
    shortChunk.entries[key].bytes.resize(100);
    cases.push_back({"our chunk cut short", shortChunk, LV2_STATE_ERR_UNKNOWN});
    Store wrongType = before;
    wrongType.entries[key].type = u.id(LV2_ATOM__String);
    cases.push_back({"our bytes as a string", wrongType, LV2_STATE_ERR_BAD_TYPE});
    cases.push_back({"no property of ours", Store{}, LV2_STATE_SUCCESS});
    for (Case& c : cases) {
        EXPECT_EQ(i.state()->restore(i.h, Store::retrieve, &c.store, 0, nullptr), c.want) << c.what;
        i.d->run(i.h, 64);
        EXPECT_EQ(i.controls[lv2port::kFlutterDepth], 640.0f) << c.what;
        const Store after = saved(i);
        EXPECT_EQ(after.entries.at(key).bytes, before.entries.at(key).bytes) << c.what;
    }
}

// The enabled port is the host's, saved by it: a restore of the chunk (which knows no bypass)
// leaves a bypassed instance bypassed, the input coming out delayed by the latency.
TEST(Lv2Plugin, RestoreKeepsTheHostsBypass) {
    ASSERT_NE(descriptor(), nullptr);
    Urids u;
    Instance source(u.features);
    source.d->run(source.h, 64);
    Store s = saved(source);

    Instance i(u.features, 2048);
    i.controls[lv2port::kEnabled] = 0;
    i.d->run(i.h, 2048);  // past the crossfade: fully bypassed
    ASSERT_EQ(i.state()->restore(i.h, Store::retrieve, &s, 0, nullptr), LV2_STATE_SUCCESS);
    const std::vector<float> in = i.inL;
    i.d->run(i.h, 2048);
    for (std::size_t k = 401; k < 2048; ++k) ASSERT_EQ(i.outL[k], in[k - 401]) << "frame " << k;
}

}  // namespace
