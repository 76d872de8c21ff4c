// The module's factory: IPluginFactory with its second and third class-info forms; and the
// skin's small text and stream helpers. One object
// for the module's life; hosts may call it from any thread, and it keeps no state but the
// host context's presence.
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/vst3/vst3.h"

namespace vst3 {
namespace {

struct ClassFacts {
    const v3_tuid* id;
    const char* category;
    const char* name;
    const char* subCategories;
};
const ClassFacts kClasses[] = {
    {&kComponentId, "Audio Module Class", kName, "Fx"},
    {&kControllerId, "Component Controller Class", kName, ""},
};
constexpr std::int32_t kClassCount = 2;
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;

extern const v3_plugin_factory_cpp kFactoryTable;
struct Factory {
    const v3_plugin_factory_cpp* table = &kFactoryTable;
};
Factory factory;

v3_result V3_API query(void* self, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    const bool ours = sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) ||
                      sameId(iid, v3_plugin_factory_2_iid) || sameId(iid, v3_plugin_factory_3_iid);
    *obj = ours ? self : nullptr;
    return ours ? V3_OK : V3_NO_INTERFACE;
}
// The factory lives as long as the module: counting would only say so.
std::uint32_t V3_API ref(void*) { return 1; }
std::uint32_t V3_API unref(void*) { return 1; }

v3_result V3_API getFactoryInfo(void*, v3_factory_info* info) {
    if (!info) return V3_INVALID_ARG;
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, sizeof info->vendor, kVendor);
    info->flags = 0x10;  // unicode
    return V3_OK;
}

std::int32_t V3_API numClasses(void*) { return kClassCount; }

// What every form of the class information holds alike.
template <typename Info>
const ClassFacts* begin(std::int32_t index, Info* info) {
    if (!info || index < 0 || index >= kClassCount) return nullptr;
    const ClassFacts& c = kClasses[index];
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->class_id, *c.id, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyText(info->category, sizeof info->category, c.category);
    return &c;
}

v3_result V3_API getClassInfo(void*, std::int32_t index, v3_class_info* info) {
    const ClassFacts* c = begin(index, info);
    if (!c) return V3_INVALID_ARG;
    copyText(info->name, sizeof info->name, c->name);
    return V3_OK;
}

// Not distributable: the controller shares the component's instance inside the module.
v3_result V3_API getClassInfo2(void*, std::int32_t index, v3_class_info_2* info) {
    const ClassFacts* c = begin(index, info);
    if (!c) return V3_INVALID_ARG;
    copyText(info->name, sizeof info->name, c->name);
    info->class_flags = 0;
    copyText(info->sub_categories, sizeof info->sub_categories, c->subCategories);
    copyText(info->vendor, sizeof info->vendor, kVendor);
    copyText(info->version, sizeof info->version, kVersion);
    copyText(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
    return V3_OK;
}

v3_result V3_API getClassInfoUtf16(void*, std::int32_t index, v3_class_info_3* info) {
    const ClassFacts* c = begin(index, info);
    if (!c) return V3_INVALID_ARG;
    toUtf16(c->name, info->name, 64);
    info->class_flags = 0;
    copyText(info->sub_categories, sizeof info->sub_categories, c->subCategories);
    toUtf16(kVendor, info->vendor, 64);
    toUtf16(kVersion, info->version, 64);
    toUtf16(kSdkVersion, info->sdk_version, 64);
    return V3_OK;
}

// The host context would give the objects a message factory; each object takes it from its own
// initialize instead, so nothing is kept here.
v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }

v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
    if (!instance) return V3_INVALID_ARG;
    *instance = nullptr;
    v3_funknown** made = nullptr;
    if (sameId(classId, kComponentId))
        made = createComponent();
    else if (sameId(classId, kControllerId))
        made = createController();
    else
        return V3_NO_INTERFACE;
    if (!made) return V3_NOMEM;
    const v3_result r = (*made)->query_interface(made, iid, instance);
    (*made)->unref(made);  // the query's reference is the caller's
    return r;
}

const v3_plugin_factory_cpp kFactoryTable = {
    {query, ref, unref},
    {getFactoryInfo, numClasses, getClassInfo, createInstance},
    {getClassInfo2},
    {getClassInfoUtf16, setHostContext},
};

}  // namespace

v3_plugin_factory** pluginFactory() { return reinterpret_cast<v3_plugin_factory**>(&factory); }

void toUtf16(const char* text, std::int16_t* out, std::size_t capacity) {
    if (!out || capacity == 0) return;
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

bool fromUtf16(const std::int16_t* text, std::size_t capacity, char* out, std::size_t outSize) {
    if (!text || !out || outSize == 0) return false;
    std::size_t i = 0;
    for (; i < capacity && text[i]; ++i) {
        if (text[i] < 0 || text[i] > 0x7F || i + 1 >= outSize) return false;
        out[i] = static_cast<char>(text[i]);
    }
    out[i] = 0;
    return true;
}

bool readStream(v3_bstream** stream, std::vector<unsigned char>& bytes, std::size_t limit) {
    unsigned char buffer[1024];
    for (;;) {
        std::int32_t got = 0;
        const v3_result r = v3_cpp_obj(stream)->read(stream, buffer, sizeof buffer, &got);
        if (r != V3_OK || got <= 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + std::min<std::int32_t>(got, sizeof buffer));
        if (bytes.size() > limit) return false;
    }
}

void copyText(char* out, std::size_t capacity, const char* text) {
    if (!out || capacity == 0) return;
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > capacity - 1) n = capacity - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace vst3
