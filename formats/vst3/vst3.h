// What the VST3 skin's parts share: the class ids, the objects' constructors, the way an
// interface pointer leads back to its object, and UTF-16 text. The interface declarations are
// Debian's dpf-source C headers (travesty/), used where they are installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace front { class Front; }

namespace vst3 {

// Fixed from the first release on: hosts file projects under them.
constexpr v3_tuid kComponentId = V3_ID(0x56454C4D, 0x4F524131, 0x80000000, 0x00001868);
constexpr v3_tuid kControllerId = V3_ID(0x56454C4D, 0x4F524132, 0x80000000, 0x00001868);

constexpr const char* kVendor = "KORVALDEN";
constexpr const char* kName = "Velmora";
constexpr const char* kVersion = "1.0.0.0";
constexpr const char* kSdkVersion = "VST 3.7.4";

// The message the component sends its controller on connect: its id among the module's
// components, by which the controller finds the component and shares its front.
constexpr const char* kFrontMessage = "Velmora.front";
constexpr const char* kFrontInstanceAttribute = "instance";

// New objects with one reference (the caller's), as their IPluginBase-bearing interface; null
// when out of memory. The UI thread.
v3_funknown** createComponent();
v3_funknown** createController();

// The component's side of the sharing: a component of this module found by its id, or by its
// connection point when the host connects the two directly. On success the component is
// referenced (`keep`, released with releaseComponent) and its front returned. The UI thread.
front::Front* shareFrontById(std::int64_t instance, v3_funknown*** keep);
front::Front* shareFrontByPoint(v3_connection_point** point, v3_funknown*** keep);
void releaseComponent(v3_funknown** keep);

// One interface of an object: the address of a slot is that interface's pointer (its first
// member points at the interface's table), and the slot leads back to the object.
template <typename Object>
struct Slot {
    const void* table;
    Object* object;
    v3_funknown** pointer() { return reinterpret_cast<v3_funknown**>(this); }
};
template <typename Object>
Object* objectOf(void* self) {
    return static_cast<Slot<Object>*>(self)->object;
}

inline bool sameId(const v3_tuid a, const v3_tuid b) { return a && b && v3_tuid_match(a, b); }

// ASCII into a host's UTF-16 buffer, cut to fit, terminated.
void toUtf16(const char* text, std::int16_t* out, std::size_t capacity);
// A host's UTF-16 (terminated, at most `capacity` units read) to ASCII; false for anything
// beyond ASCII or too long for `out`.
bool fromUtf16(const std::int16_t* text, std::size_t capacity, char* out, std::size_t outSize);
void copyText(char* out, std::size_t capacity, const char* text);
// Everything a host's stream holds from where it stands; false once more than `limit` bytes.
bool readStream(v3_bstream** stream, std::vector<unsigned char>& bytes, std::size_t limit = 1 << 16);

}  // namespace vst3
