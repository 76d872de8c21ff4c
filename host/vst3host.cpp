/*
 * Loads a VST3 module, makes plug-ins from its factory and drives them through the format's C
 * interfaces. The objects a plug-in calls back into (streams, parameter changes, messages, the
 * host context, edit handler, view frame and run loop) each pair a function table with an owner
 * pointer, and the table's functions turn the bare pointer they get back into the C++ object.
 * Module::load fills a shared State, Plugin::create builds component and controller from it, and
 * start, process and stop then run the audio side. Each Plugin holds a share of the State, so the
 * library stays mapped until the last one is gone. The Host is held by reference and has to
 * outlive its plug-ins and views.
 */
#include "vst3host.h"

#include "library.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#endif

namespace vst3host {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Identifiers, paths, strings

Tuid tuid(const v3_tuid id) {
    Tuid t;
    std::memcpy(t.data(), id, 16);
    return t;
}

// Gives the 8-4-4-4-12 form: `order` picks the byte for each printed pair, and the dashes go in
// before bytes 4, 6, 8 and 10. On Windows bytes 0 to 3 are printed as 3, 2, 1, 0, elsewhere as
// they lie, so a class reads the same on both systems.
std::string tuidText(const Tuid& id) {
    // The bytes as the interface lays them out for this system: on Windows the first three
    // groups are little-endian fields, as a COM GUID's are.
#if defined(_WIN32)
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
    static const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        const std::uint8_t b = id[static_cast<std::size_t>(order[i])];
        // High half first: byte 0x3F gives hex[3] and hex[15], so "3F".
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

namespace {

// Only the end of `s` is lower-cased, so `tail` has to be given in lower case: "Synth.VST3" ends
// with ".vst3", but nothing would match a tail of ".VST3".
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    std::string end = s.substr(s.size() - tail.size());
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == tail;
}

// Takes off trailing separators of both kinds, so "Synth.vst3//" still ends in ".vst3". The last
// character is kept, which leaves a bare "/" as the root.
std::string trimmedSlash(std::string s) {
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

#if defined(_WIN32)
constexpr const char* kArchFolder = "x86_64-win";
constexpr const char* kBinaryExt = ".vst3";
#else
constexpr const char* kArchFolder = "x86_64-linux";
constexpr const char* kBinaryExt = ".so";
#endif

}  // namespace

bool isVst3Path(const std::string& given) {
    const std::string path = trimmedSlash(given);
    if (endsWith(path, ".vst3")) return true;
    const std::string norm = fs::path(path).generic_string();
    return norm.find(".vst3/Contents/") != std::string::npos;
}

// Maps a bundle folder to the binary for this system: on Linux /p/Synth.vst3 becomes
// /p/Synth.vst3/Contents/x86_64-linux/Synth.so. The binary has to carry the bundle's own stem.
// Whatever is not a folder ending in .vst3, a single-file module for one, comes back as given. The
// result may not exist; load() checks that.
std::string moduleBinary(const std::string& given) {
    const std::string path = trimmedSlash(given);
    std::error_code ec;
    if (endsWith(path, ".vst3") && fs::is_directory(path, ec)) {
        const fs::path bundle(path);
        return (bundle / "Contents" / kArchFolder / (bundle.stem().string() + kBinaryExt)).string();
    }
    return given;
}

// Reads up to `max` 16-bit units or to the first zero, whichever comes first, so a field filled to
// its end without a terminator is not overrun. Null gives an empty string.
std::string utf8(const std::int16_t* text, std::size_t max) {
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < max && text[i]; ++i) {
        // Through uint16_t first: the units are signed here, and 0xD83D widened straight to 32
        // bits would become 0xFFFFD83D and miss the surrogate test.
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max) {
            const std::uint32_t lo = static_cast<std::uint16_t>(text[i + 1]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written below as F0 9F 98 80. The extra step of `i` skips the low half. A half
                // without its partner falls through and is written as three bytes.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 63));
            out += static_cast<char>(0x80 | (c & 63));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 63));
            out += static_cast<char>(0x80 | ((c >> 6) & 63));
            out += static_cast<char>(0x80 | (c & 63));
        }
    }
    return out;
}

// Writes at most `max` units, the terminator included, and cuts longer text at a whole character.
// The loop's n + 1 < max keeps the last place free, so the closing zero fits even after a cut.
void utf16(const std::string& text, std::int16_t* out, std::size_t max) {
    if (!out || max == 0) return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n + 1 < max;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        int more = 0;
        // The lead byte tells how many bytes follow and which of its bits count: for C3 A9, c
        // starts as 3 with one to come and ends as (3 << 6) | 0x29 = 0xE9. Text that ends in the
        // middle of a sequence stops the inner loop early.
        if (b >= 0xF0) { c = b & 7; more = 3; }
        else if (b >= 0xE0) { c = b & 15; more = 2; }
        else if (b >= 0xC0) { c = b & 31; more = 1; }
        ++i;
        for (; more > 0 && i < text.size(); --more, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 63);
        if (c >= 0x10000) {
            // A pair needs two places and the terminator a third. With max 4 and n 1 it goes into
            // 1 and 2 and the zero into 3; with max 3 it is left out whole rather than split.
            if (n + 2 >= max) break;
            c -= 0x10000;
            out[n++] = static_cast<std::int16_t>(0xD800 + (c >> 10));
            out[n++] = static_cast<std::int16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<std::int16_t>(c);
        }
    }
    out[n] = 0;
}

// ---------------------------------------------------------------------------------------------
// Objects of ours

std::uint32_t Object::unref() {
    // The count is taken into a local because `this` may be gone after the next line. Objects made
    // with heap_ false, which live on the stack or inside another object, only count and are not
    // deleted, however often a plug-in releases them.
    const std::uint32_t left = --refs_;
    if (left == 0 && heap_) delete this;
    return left;
}

namespace {

// An interface pointer given to a plug-in is the address of a Face, whose first word is the
// function table, as in a C++ object, and which also keeps the owner. That is how a plain `self`
// finds its way back here.
Object* ownerOf(void* self) { return static_cast<Face*>(self)->owner; }
// Unchecked: it is right only because each table is installed by the one class whose functions it
// holds. A table put on another class would read foreign memory.
template <typename T>
T* as(void* self) { return static_cast<T*>(ownerOf(self)); }

// The reference is added only once a face is found, and the caller has to release it. An unknown
// interface clears *obj, so a plug-in that ignores the result still sees null.
v3_result V3_API queryThunk(void* self, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    Object* o = ownerOf(self);
    void* f = o->face(iid);
    if (!f) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    o->ref();
    *obj = f;
    return V3_OK;
}
std::uint32_t V3_API refThunk(void* self) { return ownerOf(self)->ref(); }
std::uint32_t V3_API unrefThunk(void* self) { return ownerOf(self)->unref(); }

// The three base entries that open each table below. A plug-in calls by position, so they have to
// stay first and in this order.
constexpr v3_funknown kUnknown = {queryThunk, refThunk, unrefThunk};

bool is(const v3_tuid a, const v3_tuid b) { return a && v3_tuid_match(a, b); }

// Stream

struct StreamTable {
    // The base entries come before the interface's own, the layout a plug-in expects of a table
    // for an interface derived from the base one. The other table structs keep the same rule.
    v3_funknown unknown;
    v3_bstream stream;
};
const StreamTable kStreamTable = {
    kUnknown,
    {[](void* self, void* buffer, std::int32_t n, std::int32_t* done) -> v3_result {
         return as<Stream>(self)->read(buffer, n, done);
     },
     [](void* self, void* buffer, std::int32_t n, std::int32_t* done) -> v3_result {
         return as<Stream>(self)->write(buffer, n, done);
     },
     [](void* self, std::int64_t pos, std::int32_t mode, std::int64_t* result) -> v3_result {
         return as<Stream>(self)->seek(pos, mode, result);
     },
     [](void* self, std::int64_t* pos) -> v3_result {
         if (!pos) return V3_INVALID_ARG;
         *pos = as<Stream>(self)->position();
         return V3_OK;
     }}};

}  // namespace

// Not a heap object: the streams are locals in the state calls further down, so a plug-in may use
// one only while that call lasts.
Stream::Stream() : Object(false), face_{&kStreamTable, this} {}
Stream::Stream(std::vector<std::uint8_t> bytes) : Object(false), face_{&kStreamTable, this}, bytes_(std::move(bytes)) {}

// Both identifiers lead to the same face, so a query from the base interface to the stream and
// back yields one pointer, as object identity in this model asks.
void* Stream::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_bstream_iid) ? &face_ : nullptr;
}

v3_result Stream::read(void* buffer, std::int32_t n, std::int32_t* done) {
    if (done) *done = 0;
    if (n < 0 || (!buffer && n > 0)) return V3_INVALID_ARG;
    const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - pos_;
    // With 10 bytes, the position at 6 and 8 asked for, 4 are left and 4 are copied; at the end it
    // is 0. The lower bound keeps the later cast to size_t from ever seeing a negative count.
    const std::int32_t k = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, left)));
    if (k > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<std::size_t>(k));
    pos_ += k;
    if (done) *done = k;
    // As the SDK's memory stream does: a read past the end is no error, only short.
    return V3_OK;
}

v3_result Stream::write(const void* buffer, std::int32_t n, std::int32_t* done) {
    if (done) *done = 0;
    if (n < 0 || (!buffer && n > 0)) return V3_INVALID_ARG;
    // Writes over what is there and grows the buffer only if needed: with 10 bytes and the
    // position at 8, writing 4 gives an end of 12, so two bytes are replaced and two added. Bytes
    // beyond the end of a shorter write stay.
    const std::size_t end = static_cast<std::size_t>(pos_) + static_cast<std::size_t>(n);
    if (end > bytes_.size()) bytes_.resize(end);
    // A write of nothing may come with a null buffer, which memcpy must not be given.
    if (n > 0) std::memcpy(bytes_.data() + pos_, buffer, static_cast<std::size_t>(n));
    pos_ = static_cast<std::int64_t>(end);
    if (done) *done = n;
    return V3_OK;
}

v3_result Stream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
    // An unknown mode gets the base -1 and is refused by the same test that stops a position
    // before the start. A refused seek leaves the position and *result alone.
    std::int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? pos_
                      : mode == V3_SEEK_END ? static_cast<std::int64_t>(bytes_.size()) : -1;
    if (base < 0 || base + pos < 0) return V3_INVALID_ARG;
    pos_ = base + pos;
    // Moving past the end grows the stream with zeros at once: 4 past the end of 10 bytes makes it
    // 14 long. So the position stays within the buffer and read() and write() can add it to data()
    // directly.
    if (static_cast<std::size_t>(pos_) > bytes_.size()) bytes_.resize(static_cast<std::size_t>(pos_));
    if (result) *result = pos_;
    return V3_OK;
}

// ---------------------------------------------------------------------------------------------
// Parameter changes

namespace {

struct QueueTable {
    v3_funknown unknown;
    v3_param_value_queue queue;
};
const QueueTable kQueueTable = {
    kUnknown,
    {[](void* self) -> v3_param_id { return as<ParameterChanges::Queue>(self)->id; },
     [](void* self) -> std::int32_t {
         return static_cast<std::int32_t>(as<ParameterChanges::Queue>(self)->points.size());
     },
     [](void* self, std::int32_t i, std::int32_t* offset, double* value) -> v3_result {
         auto& p = as<ParameterChanges::Queue>(self)->points;
         if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return V3_INVALID_ARG;
         if (offset) *offset = p[static_cast<std::size_t>(i)].offset;
         if (value) *value = p[static_cast<std::size_t>(i)].value;
         return V3_OK;
     },
     [](void* self, std::int32_t offset, double value, std::int32_t* index) -> v3_result {
         auto& p = as<ParameterChanges::Queue>(self)->points;
         // The capacity set in the constructor is the limit. Refusing a point there means
         // push_back does not allocate, which matters because a plug-in calls this from its
         // process call.
         if (p.size() >= p.capacity()) return V3_NOMEM;
         p.push_back({offset, value});
         if (index) *index = static_cast<std::int32_t>(p.size() - 1);
         return V3_OK;
     }}};

struct ChangesTable {
    v3_funknown unknown;
    v3_param_changes changes;
};
const ChangesTable kChangesTable = {
    kUnknown,
    {[](void* self) -> std::int32_t { return as<ParameterChanges>(self)->count(); },
     [](void* self, std::int32_t i) -> v3_param_value_queue** {
         auto* q = as<ParameterChanges>(self)->queue(i);
         return q ? q->get() : nullptr;
     },
     [](void* self, v3_param_id* id, std::int32_t* index) -> v3_param_value_queue** {
         if (!id) return nullptr;
         auto* q = as<ParameterChanges>(self)->addQueue(*id, index);
         return q ? q->get() : nullptr;
     }}};

}  // namespace

// Reserves once for the life of the queue. clear() on a vector keeps its capacity, so the queue
// can be used again for later blocks without new memory.
ParameterChanges::Queue::Queue() : Object(false), face_{&kQueueTable, this} { points.reserve(kMaxPoints); }
void* ParameterChanges::Queue::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_param_value_queue_iid) ? &face_ : nullptr;
}

// Makes all queues up front, so handing one out during processing needs no allocation. Only the
// first used_ of them are live. Each sits behind its own pointer, so the address a plug-in is
// given stays the same.
ParameterChanges::ParameterChanges() : Object(false), face_{&kChangesTable, this} {
    for (int i = 0; i < kMaxParameters; ++i) queues_.push_back(std::make_unique<Queue>());
}
void* ParameterChanges::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_param_changes_iid) ? &face_ : nullptr;
}

ParameterChanges::Queue* ParameterChanges::find(v3_param_id id) {
    for (int i = 0; i < used_; ++i)
        if (queues_[static_cast<std::size_t>(i)]->id == id) return queues_[static_cast<std::size_t>(i)].get();
    return nullptr;
}

// One queue per parameter: asking again for an id gives the queue it already has, with its points.
// A new id takes the slot at used_ and empties it. With all slots in use it returns null and
// leaves *index untouched.
ParameterChanges::Queue* ParameterChanges::addQueue(v3_param_id id, std::int32_t* index) {
    for (int i = 0; i < used_; ++i)
        if (queues_[static_cast<std::size_t>(i)]->id == id) {
            if (index) *index = i;
            return queues_[static_cast<std::size_t>(i)].get();
        }
    if (used_ >= kMaxParameters) return nullptr;
    Queue* q = queues_[static_cast<std::size_t>(used_)].get();
    q->id = id;
    q->points.clear();
    if (index) *index = used_;
    ++used_;
    return q;
}

// Drops the point silently when the queues or the places in the queue run out. Points stay in the
// order they are added, nothing sorts them, so the caller adds them by rising offset.
void ParameterChanges::add(v3_param_id id, std::int32_t offset, double value) {
    Queue* q = addQueue(id, nullptr);
    if (q && q->points.size() < q->points.capacity()) q->points.push_back({offset, value});
}

// The slots keep their old ids, which does no harm: find() and addQueue() look no further than
// used_, and a slot gets its new id when it is next taken.
void ParameterChanges::clear() {
    for (int i = 0; i < used_; ++i) queues_[static_cast<std::size_t>(i)]->points.clear();
    used_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Events, messages

namespace {

struct EventTable {
    v3_funknown unknown;
    v3_event_list list;
};
// Always reports an empty list, so a plug-in reading its input events finds none. Events it adds
// are counted in `added` and not kept.
const EventTable kEventTable = {
    kUnknown,
    {[](void*) -> std::uint32_t { return 0; },
     [](void*, std::int32_t, v3_event*) -> v3_result { return V3_INVALID_ARG; },
     [](void* self, v3_event*) -> v3_result {
         ++as<EventList>(self)->added;
         return V3_OK;
     }}};

struct AttributeTable {
    v3_funknown unknown;
    v3_attribute_list list;
};
const AttributeTable kAttributeTable = {
    kUnknown,
    {[](void* self, const char* id, std::int64_t v) -> v3_result {
         if (!id) return V3_INVALID_ARG;
         as<AttributeList>(self)->ints[id] = v;
         return V3_OK;
     },
     [](void* self, const char* id, std::int64_t* v) -> v3_result {
         auto& m = as<AttributeList>(self)->ints;
         // A null id is treated as a missing one, since building the map key from a null pointer
         // is undefined. The getters below do the same, and answer V3_FALSE without touching the
         // caller's value.
         auto it = id ? m.find(id) : m.end();
         if (it == m.end() || !v) return V3_FALSE;
         *v = it->second;
         return V3_OK;
     },
     [](void* self, const char* id, double v) -> v3_result {
         if (!id) return V3_INVALID_ARG;
         as<AttributeList>(self)->floats[id] = v;
         return V3_OK;
     },
     [](void* self, const char* id, double* v) -> v3_result {
         auto& m = as<AttributeList>(self)->floats;
         auto it = id ? m.find(id) : m.end();
         if (it == m.end() || !v) return V3_FALSE;
         *v = it->second;
         return V3_OK;
     },
     [](void* self, const char* id, const std::int16_t* s) -> v3_result {
         if (!id || !s) return V3_INVALID_ARG;
         std::vector<std::int16_t> text;
         // The text is copied with its terminator, so the caller's buffer may go afterwards and
         // the getter can count the zero as one of the units.
         for (; *s; ++s) text.push_back(*s);
         text.push_back(0);
         as<AttributeList>(self)->strings[id] = std::move(text);
         return V3_OK;
     },
     [](void* self, const char* id, std::int16_t* s, std::uint32_t size) -> v3_result {
         auto& m = as<AttributeList>(self)->strings;
         auto it = id ? m.find(id) : m.end();
         if (it == m.end() || !s || size == 0) return V3_FALSE;
         // `size` is in bytes, as the interface has it.
         const std::size_t units = std::min<std::size_t>(size / 2, it->second.size());
         if (units == 0) return V3_FALSE;
         std::memcpy(s, it->second.data(), units * 2);
         s[units - 1] = 0;
         return V3_OK;
     },
     [](void* self, const char* id, const void* data, std::uint32_t size) -> v3_result {
         if (!id || (!data && size)) return V3_INVALID_ARG;
         const auto* b = static_cast<const std::uint8_t*>(data);
         as<AttributeList>(self)->binaries[id] = std::vector<std::uint8_t>(b, b + size);
         return V3_OK;
     },
     [](void* self, const char* id, const void** data, std::uint32_t* size) -> v3_result {
         // Gives out a pointer into the stored bytes, not a copy. It holds until the same id is
         // set again or the list is destroyed.
         auto& m = as<AttributeList>(self)->binaries;
         auto it = id ? m.find(id) : m.end();
         if (it == m.end() || !data || !size) return V3_FALSE;
         *data = it->second.data();
         *size = static_cast<std::uint32_t>(it->second.size());
         return V3_OK;
     }}};

struct MessageTable {
    v3_funknown unknown;
    v3_message message;
};
const MessageTable kMessageTable = {
    kUnknown,
    {[](void* self) -> const char* { return as<Message>(self)->id.c_str(); },
     [](void* self, const char* id) { as<Message>(self)->id = id ? id : ""; },
     [](void* self) -> v3_attribute_list** { return as<Message>(self)->attributes->get(); }}};

}  // namespace

EventList::EventList() : Object(false), face_{&kEventTable, this} {}
void* EventList::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_event_list_iid) ? &face_ : nullptr;
}

// Made on the heap with a reference for its maker, and deleted when the last one is released.
// Message follows the same rule; neither may be a local or a plain member.
AttributeList::AttributeList() : Object(true), face_{&kAttributeTable, this} {}
void* AttributeList::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_attribute_list_iid) ? &face_ : nullptr;
}

Message::Message() : Object(true), attributes(new AttributeList), face_{&kMessageTable, this} {}
// Gives back only the message's own reference. A plug-in that took one on the list can go on using
// it after the message is gone.
Message::~Message() { attributes->unref(); }
void* Message::face(const v3_tuid iid) {
    return is(iid, v3_funknown_iid) || is(iid, v3_message_iid) ? &face_ : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Host

struct Host::Impl {
    Host& host;

    // One host object a plug-in can hold: a table, the single interface it answers to and the way
    // back to the Impl. Four of them live inside the Impl and end with it, whatever references a
    // plug-in still counts on them.
    struct Part : Object {
        Impl* impl;
        Face f;
        const v3_tuid* iid;
        Part(Impl* i, const void* table, const v3_tuid* id) : Object(false), impl(i), f{table, this}, iid(id) {}
        void* face(const v3_tuid want) override {
            if (is(want, v3_funknown_iid) || is(want, *iid)) return &f;
#if !defined(_WIN32)
            // A view finds the run loop through its frame, as on every Linux host.
            if (iid == &v3_plugin_frame_iid && is(want, v3_run_loop_iid)) return &impl->loop.f;
#endif
            return nullptr;
        }
    };
    Part app, handler, frame, loop;

    // Guards `edits` alone. The lists of handlers and timers are used without it, so registering,
    // unregistering and pump() belong on one thread.
    mutable std::mutex mutex;
    std::vector<Edit> edits;

    struct FdHandler {
        v3_event_handler** handler;
        int fd;
    };
    struct Timer {
        // The list holds a reference on the handler, taken when it was registered and given back
        // by unregister() or by the Host's destructor.
        v3_timer_handler** handler;
        std::uint64_t ms;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<FdHandler> fds;
    std::vector<Timer> timers;

    Impl(Host& h, int);
    void record(Edit::Kind kind, v3_param_id id, double value) {
        // Notes the calling thread too, so a caller can tell which thread a plug-in reported an
        // edit from.
        Edit e{kind, id, value, std::this_thread::get_id()};
        {
            std::lock_guard<std::mutex> lock(mutex);
            edits.push_back(e);
        }
        // Called after the lock is released: a reaction may itself call edits() or clearEdits(),
        // which would deadlock on this mutex. It runs on the plug-in's thread, before the
        // plug-in's call returns.
        if (host.reaction_) host.reaction_(e);
    }
};

namespace {

Host::Impl* implOf(void* self) { return static_cast<Host::Impl::Part*>(ownerOf(self))->impl; }

struct AppTable {
    v3_funknown unknown;
    v3_host_application app;
};
const AppTable kAppTable = {
    kUnknown,
    {[](void*, v3_str_128 name) -> v3_result {
         if (!name) return V3_INVALID_ARG;
         utf16("velmora-host", name, 128);
         return V3_OK;
     },
     [](void* self, v3_tuid cid, v3_tuid iid, void** obj) -> v3_result {
         if (!obj) return V3_INVALID_ARG;
         *obj = nullptr;
         Object* made = nullptr;
         // Either identifier is enough to choose the class. The face asked for still has to exist:
         // a message class with some other interface is made, finds no face, and is deleted again
         // by unref().
         if (is(cid, v3_message_iid) || is(iid, v3_message_iid)) {
             made = new Message;
             implOf(self)->host.noteMessage();
         } else if (is(cid, v3_attribute_list_iid) || is(iid, v3_attribute_list_iid)) {
             made = new AttributeList;
         }
         if (!made) return V3_NO_INTERFACE;
         // Asks the object directly rather than through queryThunk, which would add a second
         // reference the plug-in knows nothing about.
         void* f = made->face(iid);
         if (!f) {
             made->unref();
             return V3_NO_INTERFACE;
         }
         *obj = f;  // the one reference it was made with
         return V3_OK;
     }}};

struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
};
const HandlerTable kHandlerTable = {
    kUnknown,
    {[](void* self, v3_param_id id) -> v3_result {
         implOf(self)->record(Edit::Begin, id, 0);
         return V3_OK;
     },
     [](void* self, v3_param_id id, double value) -> v3_result {
         implOf(self)->record(Edit::Perform, id, value);
         return V3_OK;
     },
     [](void* self, v3_param_id id) -> v3_result {
         implOf(self)->record(Edit::End, id, 0);
         return V3_OK;
     },
     [](void* self, std::int32_t flags) -> v3_result {
         // A restart concerns no parameter, so the id is 0 and the flags travel in the value. A
         // double holds each 32-bit integer exactly, so they can be cast back without loss.
         implOf(self)->record(Edit::Restart, 0, flags);
         return V3_OK;
     }}};

struct FrameTable {
    v3_funknown unknown;
    v3_plugin_frame frame;
};
const FrameTable kFrameTable = {
    kUnknown,
    {[](void* self, v3_plugin_view** view, v3_view_rect* rect) -> v3_result {
         if (!rect) return V3_INVALID_ARG;
         // The size is noted first, then on_size runs inside the plug-in's own request, so a view
         // has to expect that call before its request returns.
         Host& host = implOf(self)->host;
         host.noteResize(*rect);
         // A host window that takes any size: tell the view it has it.
         if (view) v3_cpp_obj(view)->on_size(view, rect);
         return V3_OK;
     }}};

// Drops every registration of the handler, releasing what registering it took.
template <typename List, typename Handler>
v3_result unregister(List& list, Handler** handler) {
    const auto before = list.size();
    for (auto it = list.begin(); it != list.end();) {
        if (it->handler == handler) {
            v3_cpp_obj_unref(handler);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return list.size() < before ? V3_OK : V3_INVALID_ARG;
}

struct LoopTable {
    v3_funknown unknown;
    v3_run_loop loop;
};
const LoopTable kLoopTable = {
    kUnknown,
    {[](void* self, v3_event_handler** handler, int fd) -> v3_result {
         if (!handler || fd < 0) return V3_INVALID_ARG;
         Host::Impl* impl = implOf(self);
         v3_cpp_obj_ref(handler);
         impl->fds.push_back({handler, fd});
         return V3_OK;
     },
     [](void* self, v3_event_handler** handler) -> v3_result {
         return unregister(implOf(self)->fds, handler);
     },
     [](void* self, v3_timer_handler** handler, std::uint64_t ms) -> v3_result {
         if (!handler) return V3_INVALID_ARG;
         Host::Impl* impl = implOf(self);
         v3_cpp_obj_ref(handler);
         // First due one full interval from now, not at the next pump().
         impl->timers.push_back({handler, ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
         return V3_OK;
     },
     [](void* self, v3_timer_handler** handler) -> v3_result {
         return unregister(implOf(self)->timers, handler);
     }}};

}  // namespace

// Each part gets its table and the identifier it answers to. The order follows the members, and
// `frame` reaches `loop` through the Impl only when asked for it.
Host::Impl::Impl(Host& h, int)
    : host(h),
      app(this, &kAppTable, &v3_host_application_iid),
      handler(this, &kHandlerTable, &v3_component_handler_iid),
      frame(this, &kFrameTable, &v3_plugin_frame_iid),
      loop(this, &kLoopTable, &v3_run_loop_iid) {}

Host::Host() : impl_(std::make_unique<Impl>(*this, 0)) {}

// Releases what was registered and not taken back. Those calls run code in the plug-in's module,
// so the module has to be loaded still if a handler is left.
Host::~Host() {
    for (auto& f : impl_->fds) v3_cpp_obj_unref(f.handler);
    for (auto& t : impl_->timers) v3_cpp_obj_unref(t.handler);
}

// Gives the address of the part's face, whose first member is the table, which is just what an
// interface pointer is. No reference is added, here or in the three below.
v3_funknown** Host::context() { return reinterpret_cast<v3_funknown**>(&impl_->app.f); }
v3_component_handler** Host::handler() { return reinterpret_cast<v3_component_handler**>(&impl_->handler.f); }
v3_plugin_frame** Host::frame() { return reinterpret_cast<v3_plugin_frame**>(&impl_->frame.f); }
v3_run_loop** Host::runLoop() { return reinterpret_cast<v3_run_loop**>(&impl_->loop.f); }

// A copy made under the lock, so the caller can walk it while the plug-in goes on reporting.
std::vector<Edit> Host::edits() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->edits;
}

void Host::clearEdits() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->edits.clear();
}

int Host::handlers() const { return static_cast<int>(impl_->fds.size()); }
int Host::timers() const { return static_cast<int>(impl_->timers.size()); }

// Runs one round of the loop: waits until `ms` have passed, a descriptor is ready or the first
// timer is due, then calls the handlers and returns how many calls it made. With ms 50 and a timer
// due in 16 it waits 16. On Windows it only sleeps and serves the timers.
int Host::pump(int ms) {
    int called = 0;
    const auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::milliseconds(ms);
    for (const auto& t : impl_->timers) next = std::min(next, t.due);
    // An overdue timer gives a negative difference, which poll() would take as waiting without
    // end, so it is raised to 0. The cast drops fractions: a timer due in 16.7 ms may be missed
    // after a wait of 16 and is then left to a later call.
    const int wait = static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(wait));
#else
    std::vector<pollfd> polled;
    for (const auto& f : impl_->fds) polled.push_back({f.fd, POLLIN, 0});
    const int ready = poll(polled.data(), static_cast<nfds_t>(polled.size()), wait);
    if (ready > 0) {
        // Copies: a handler may unregister itself or others while called.
        const auto fds = impl_->fds;
        for (std::size_t i = 0; i < polled.size() && i < fds.size(); ++i)
            if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                v3_cpp_obj(fds[i].handler)->on_fd_is_set(fds[i].handler, fds[i].fd);
                ++called;
            }
    }
#endif
    const auto after = std::chrono::steady_clock::now();
    std::vector<v3_timer_handler**> due;
    // Collects first and calls later, because a handler may change the timer list and so break a
    // loop over it.
    for (auto& t : impl_->timers)
        if (t.due <= after) {
            due.push_back(t.handler);
            // Counted from now, not from the old due time, so missed ticks are not made up: a 10
            // ms timer first served after 35 ms is called once, then 10 ms later. An interval of 0
            // is treated as 1.
            t.due = after + std::chrono::milliseconds(std::max<std::uint64_t>(1, t.ms));
        }
    for (auto* h : due) {
        // Still registered? An earlier timer may have removed it.
        const bool still = std::any_of(impl_->timers.begin(), impl_->timers.end(),
                                       [h](const Impl::Timer& t) { return t.handler == h; });
        if (!still) continue;
        v3_cpp_obj(h)->on_timer(h);
        ++called;
    }
    return called;
}

// ---------------------------------------------------------------------------------------------
// Module

struct Module::State {
    void* handle = nullptr;
    // Set only once the entry function succeeded; the exit function is called on this condition,
    // so the two stay paired.
    bool entered = false;
    v3_plugin_factory** factory = nullptr;
    v3_plugin_factory_2** factory2 = nullptr;
    // Factories 2 and 3 stay null when the module does not offer them, and classes() then falls
    // back to the older form.
    v3_plugin_factory_3** factory3 = nullptr;
    ~State();
};

namespace {

using hostlib::closeLibrary;
using hostlib::openLibrary;
void* symbol(void* h, const char* name) { return hostlib::librarySymbol(h, name); }
#if defined(_WIN32)
constexpr const char* kEntryName = "InitDll";
constexpr const char* kExitName = "ExitDll";
using EntryFn = bool (*)();
bool callEntry(void* f, void*) { return reinterpret_cast<EntryFn>(f)(); }
#else
constexpr const char* kEntryName = "ModuleEntry";
constexpr const char* kExitName = "ModuleExit";
using EntryFn = bool (*)(void*);
// On Linux the entry takes the handle of its own library, while the Windows one takes nothing;
// both forms share one signature so that load() needs no system check.
bool callEntry(void* f, void* handle) { return reinterpret_cast<EntryFn>(f)(handle); }
#endif
using ExitFn = bool (*)();
using FactoryFn = v3_plugin_factory** (*)();

}  // namespace

// The order matters: the factories' release is code in the module, so it comes before the exit
// function, and the exit function comes before the library is unmapped.
Module::State::~State() {
    if (factory3) v3_cpp_obj_unref(factory3);
    if (factory2) v3_cpp_obj_unref(factory2);
    if (factory) v3_cpp_obj_unref(factory);
    if (entered)
        if (void* f = symbol(handle, kExitName)) reinterpret_cast<ExitFn>(f)();
    if (handle) closeLibrary(handle);
}

// Drops the module held so far even if the new one then fails. The work is done on a local State,
// which moves to state_ only at the very end, so each early return undoes the steps taken and
// leaves nothing loaded. The reason is in error_.
bool Module::load(const std::string& given) {
    unload();
    error_.clear();
    path_ = moduleBinary(given);
    if (given.empty()) {
        error_ = "no module path given";
        return false;
    }
    std::error_code ec;
    if (!fs::exists(path_, ec)) {
        // The two paths differ only when moduleBinary() went into a bundle, so this tells a
        // missing file from a bundle without a binary for this system.
        error_ = path_ == given ? "module '" + given + "' not found"
                                : "bundle '" + given + "' holds no " + path_;
        return false;
    }
    auto state = std::make_shared<State>();
    std::string why;
    state->handle = openLibrary(path_, why);
    if (!state->handle) {
        error_ = "cannot load module '" + path_ + "': " + why;
        return false;
    }
    // Looked up before the entry is called, so a library that is no VST3 module is turned away
    // without running its entry function.
    void* factoryFn = symbol(state->handle, "GetPluginFactory");
    if (!factoryFn) {
        error_ = "module '" + path_ + "' has no GetPluginFactory: not a VST3 module";
        return false;
    }
    // The entry is required by the module format on each system; a module without one is
    // taken as it is, as hosts do.
    if (void* entry = symbol(state->handle, kEntryName)) {
        if (!callEntry(entry, state->handle)) {
            error_ = std::string("module '") + path_ + "': " + kEntryName + " failed";
            return false;
        }
        state->entered = true;
    }
    state->factory = reinterpret_cast<FactoryFn>(factoryFn)();
    if (!state->factory) {
        error_ = "module '" + path_ + "': GetPluginFactory gave no factory";
        return false;
    }
    void* f2 = nullptr;
    void* f3 = nullptr;
    // Each query that succeeds brings a reference of its own, which State's destructor gives back.
    // One that fails is no error.
    if (v3_cpp_obj_query_interface(state->factory, v3_plugin_factory_2_iid, reinterpret_cast<void***>(&f2)) == V3_OK)
        state->factory2 = static_cast<v3_plugin_factory_2**>(f2);
    if (v3_cpp_obj_query_interface(state->factory, v3_plugin_factory_3_iid, reinterpret_cast<void***>(&f3)) == V3_OK)
        state->factory3 = static_cast<v3_plugin_factory_3**>(f3);
    state_ = std::move(state);
    return true;
}

// Gives up only this object's share. Plug-ins made from the module keep the library loaded until
// they are gone.
void Module::unload() { state_.reset(); }

v3_plugin_factory** Module::factory() const { return state_ ? state_->factory : nullptr; }
v3_plugin_factory_2** Module::factory2() const { return state_ ? state_->factory2 : nullptr; }
v3_plugin_factory_3** Module::factory3() const { return state_ ? state_->factory3 : nullptr; }

FactoryInfo Module::factoryInfo() const {
    FactoryInfo out;
    if (!state_) return out;
    v3_factory_info info{};
    if (v3_cpp_obj(state_->factory)->get_factory_info(state_->factory, &info) != V3_OK) return out;
    // The fields are arrays of fixed size, so the length is bounded by the field in case a module
    // fills one without a terminating zero.
    out.vendor.assign(info.vendor, strnlen(info.vendor, sizeof info.vendor));
    out.url.assign(info.url, strnlen(info.url, sizeof info.url));
    out.email.assign(info.email, strnlen(info.email, sizeof info.email));
    out.flags = info.flags;
    return out;
}

namespace {
// Takes the size from the array type itself, so a name that fills its field is still read within
// bounds.
template <std::size_t N>
std::string text(const char (&s)[N]) { return std::string(s, strnlen(s, N)); }
}  // namespace

// Asks for each class in the richest form first and falls back class by class: UTF-16 info from
// factory 3, then factory 2, then the basic form, which has no flags, vendor or versions. `form`
// tells which one answered. A class that no form describes is skipped, so a place in the result
// need not be the factory's index.
std::vector<ClassInfo> Module::classes() const {
    std::vector<ClassInfo> out;
    if (!state_) return out;
    const std::int32_t n = v3_cpp_obj(state_->factory)->num_classes(state_->factory);
    for (std::int32_t i = 0; i < n; ++i) {
        ClassInfo c;
        v3_class_info_3 i3{};
        v3_class_info_2 i2{};
        v3_class_info i1{};
        if (state_->factory3 && v3_cpp_obj(state_->factory3)->get_class_info_utf16(state_->factory3, i, &i3) == V3_OK) {
            c.id = tuid(i3.class_id);
            c.cardinality = i3.cardinality;
            c.category = text(i3.category);
            c.name = utf8(i3.name, 64);
            c.flags = i3.class_flags;
            c.subCategories = text(i3.sub_categories);
            c.vendor = utf8(i3.vendor, 64);
            c.version = utf8(i3.version, 64);
            c.sdkVersion = utf8(i3.sdk_version, 64);
            c.form = 3;
        } else if (state_->factory2 && v3_cpp_obj(state_->factory2)->get_class_info_2(state_->factory2, i, &i2) == V3_OK) {
            c.id = tuid(i2.class_id);
            c.cardinality = i2.cardinality;
            c.category = text(i2.category);
            c.name = text(i2.name);
            c.flags = i2.class_flags;
            c.subCategories = text(i2.sub_categories);
            c.vendor = text(i2.vendor);
            c.version = text(i2.version);
            c.sdkVersion = text(i2.sdk_version);
            c.form = 2;
        } else if (v3_cpp_obj(state_->factory)->get_class_info(state_->factory, i, &i1) == V3_OK) {
            c.id = tuid(i1.class_id);
            c.cardinality = i1.cardinality;
            c.category = text(i1.category);
            c.name = text(i1.name);
            c.form = 1;
        } else {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The result points into the caller's list and holds only as long as that list does. With several
// classes of one category the first wins.
const ClassInfo* Module::find(const std::vector<ClassInfo>& list, const std::string& category) const {
    for (const auto& c : list)
        if (c.category == category) return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// View

View::~View() {
    if (attached_) remove();
    if (view_) v3_cpp_obj_unref(view_);
}

bool View::supports(const char* type) {
    return v3_cpp_obj(view_)->is_platform_type_supported(view_, type) == V3_OK;
}

v3_result View::attach(void* parent, Host& host, const char* type) {
    // Set before attaching: on Linux a view gets the run loop through its frame and may want it
    // while it attaches.
    v3_cpp_obj(view_)->set_frame(view_, host.frame());
    const v3_result r = v3_cpp_obj(view_)->attached(view_, parent, type);
    attached_ = r == V3_OK;
    return r;
}

v3_result View::remove() {
    // The frame is cleared only afterwards, so the view can still reach the run loop to take back
    // its handlers while it is being removed. attached_ is cleared whatever the view answers, so
    // the destructor does not ask twice.
    const v3_result r = v3_cpp_obj(view_)->removed(view_);
    attached_ = false;
    v3_cpp_obj(view_)->set_frame(view_, nullptr);
    return r;
}

bool View::size(v3_view_rect& rect) { return v3_cpp_obj(view_)->get_size(view_, &rect) == V3_OK; }
v3_result View::resize(v3_view_rect rect) { return v3_cpp_obj(view_)->on_size(view_, &rect); }
bool View::canResize() { return v3_cpp_obj(view_)->can_resize(view_) == V3_OK; }

// ---------------------------------------------------------------------------------------------
// Plugin

Plugin::Plugin(Host& host, std::shared_ptr<Module::State> module) : host_(host), module_(std::move(module)) {}

namespace {
template <typename T>
T** queryAs(void* obj, const v3_tuid iid) {
    if (!obj) return nullptr;
    void* out = nullptr;
    auto** unknown = static_cast<v3_funknown**>(obj);
    if ((*unknown)->query_interface(obj, iid, &out) != V3_OK) return nullptr;
    return static_cast<T**>(out);
}
}  // namespace

// Builds the plug-in in the order the format expects: component, processor, controller, edit
// handler, connection, state. On failure it returns null with the reason in *error, if given, and
// the half-built object's destructor undoes just the steps that its pointers and flags record.
// Without `classId` the first audio class is taken.
std::unique_ptr<Plugin> Plugin::create(const Module& module, Host& host, std::string* error, const Tuid* classId) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<Plugin> {
        if (error) *error = why;
        return nullptr;
    };
    if (!module.loaded()) return fail("module not loaded");
    Tuid cid{};
    if (classId) {
        cid = *classId;
    } else {
        const auto list = module.classes();
        const ClassInfo* c = module.find(list, kAudioModuleClass);
        if (!c) return fail("the factory lists no \"Audio Module Class\"");
        // Copied out, because `c` points into `list`, which ends with this block.
        cid = c->id;
    }
    auto** factory = module.factory();
    if (auto** f3 = module.factory3()) v3_cpp_obj(f3)->set_host_context(f3, host.context());

    std::unique_ptr<Plugin> p(new Plugin(host, module.state_));
    void* obj = nullptr;
    v3_result r = v3_cpp_obj(factory)->create_instance(factory, cid.data(), v3_component_iid, &obj);
    if (r != V3_OK || !obj) return fail("the factory made no component (" + std::to_string(r) + ")");
    p->component_ = static_cast<v3_component**>(obj);
    r = v3_cpp_obj_initialize(p->component_, host.context());
    if (r != V3_OK) return fail("the component's initialize failed (" + std::to_string(r) + ")");
    // Kept apart from the pointer: a component whose initialize failed has to be released but not
    // terminated.
    p->componentInit_ = true;
    p->processor_ = queryAs<v3_audio_processor>(p->component_, v3_audio_processor_iid);
    if (!p->processor_) return fail("the component has no audio processor");

    // One object that is both, or a controller class of its own.
    p->controller_ = queryAs<v3_edit_controller>(p->component_, v3_edit_controller_iid);
    if (p->controller_) {
        // controllerInit_ stays false here. It is the same object, already initialized as the
        // component, and must not be terminated twice.
        p->single_ = true;
    } else {
        v3_tuid ccid{};
        if (v3_cpp_obj(p->component_)->get_controller_class_id(p->component_, ccid) != V3_OK)
            return fail("the component names no controller class");
        obj = nullptr;
        r = v3_cpp_obj(factory)->create_instance(factory, ccid, v3_edit_controller_iid, &obj);
        if (r != V3_OK || !obj) return fail("the factory made no controller " + tuidText(tuid(ccid)));
        p->controller_ = static_cast<v3_edit_controller**>(obj);
        r = v3_cpp_obj_initialize(p->controller_, host.context());
        if (r != V3_OK) return fail("the controller's initialize failed (" + std::to_string(r) + ")");
        p->controllerInit_ = true;
    }
    v3_cpp_obj(p->controller_)->set_component_handler(p->controller_, host.handler());

    if (!p->single_) {
        p->componentPoint_ = queryAs<v3_connection_point>(p->component_, v3_connection_point_iid);
        p->controllerPoint_ = queryAs<v3_connection_point>(p->controller_, v3_connection_point_iid);
        // Both sides are needed. They are joined directly, so a message sent by one arrives at the
        // other without passing through the host.
        if (p->componentPoint_ && p->controllerPoint_) {
            v3_cpp_obj(p->componentPoint_)->connect(p->componentPoint_, p->controllerPoint_);
            v3_cpp_obj(p->controllerPoint_)->connect(p->controllerPoint_, p->componentPoint_);
            p->connected_ = true;
        }
        // The controller starts from the component's state, as a host does after creating both.
        v3_result got = V3_OK;
        // A component that gives no state is no reason to fail; the controller then keeps its own
        // defaults. One object that is both needs none of this.
        const auto state = p->getState(&got);
        if (got == V3_OK) p->setComponentState(state);
    }
    return p;
}

// Undoes create() backwards. Processing stops first, the two halves are parted while both still
// live, the handler is taken away before the controller ends, and each object is terminated before
// its last reference here goes.
Plugin::~Plugin() {
    stop();
    if (connected_) {
        v3_cpp_obj(componentPoint_)->disconnect(componentPoint_, controllerPoint_);
        v3_cpp_obj(controllerPoint_)->disconnect(controllerPoint_, componentPoint_);
    }
    if (componentPoint_) v3_cpp_obj_unref(componentPoint_);
    if (controllerPoint_) v3_cpp_obj_unref(controllerPoint_);
    if (controller_) v3_cpp_obj(controller_)->set_component_handler(controller_, nullptr);
    if (controllerInit_) v3_cpp_obj_terminate(controller_);
    if (controller_) v3_cpp_obj_unref(controller_);
    if (processor_) v3_cpp_obj_unref(processor_);
    if (componentInit_) v3_cpp_obj_terminate(component_);
    if (component_) v3_cpp_obj_unref(component_);
}

std::int32_t Plugin::busCount(std::int32_t media, std::int32_t direction) {
    return v3_cpp_obj(component_)->get_bus_count(component_, media, direction);
}
v3_result Plugin::busInfo(std::int32_t media, std::int32_t direction, std::int32_t index, v3_bus_info& info) {
    return v3_cpp_obj(component_)->get_bus_info(component_, media, direction, index, &info);
}
v3_result Plugin::activateBus(std::int32_t media, std::int32_t direction, std::int32_t index, bool on) {
    return v3_cpp_obj(component_)->activate_bus(component_, media, direction, index, on);
}
v3_result Plugin::setActive(bool on) {
    const v3_result r = v3_cpp_obj(component_)->set_active(component_, on);
    // Follows only what the plug-in accepted, so a refused call leaves stop() with the right idea
    // of what is still active.
    if (r == V3_OK) active_ = on;
    return r;
}

namespace {
// getState and setState of the component or the controller, through a stream of ours.
template <typename T>
std::vector<std::uint8_t> stateOf(T** obj, v3_result* result) {
    // On the stack, so the plug-in must not keep the pointer after get_state returns. A failure
    // gives empty bytes, as an empty state does; only *result tells them apart.
    Stream s;
    const v3_result r = v3_cpp_obj(obj)->get_state(obj, s.get());
    if (result) *result = r;
    return r == V3_OK ? s.bytes() : std::vector<std::uint8_t>();
}
template <typename T>
v3_result giveState(T** obj, const std::vector<std::uint8_t>& bytes) {
    // Works on a copy, so a plug-in that writes to the stream cannot change the caller's bytes,
    // which a test may want to compare or load again.
    Stream s(bytes);
    return v3_cpp_obj(obj)->set_state(obj, s.get());
}
}  // namespace

std::vector<std::uint8_t> Plugin::getState(v3_result* result) { return stateOf(component_, result); }
v3_result Plugin::setState(const std::vector<std::uint8_t>& bytes) { return giveState(component_, bytes); }
std::vector<std::uint8_t> Plugin::getControllerState(v3_result* result) { return stateOf(controller_, result); }
v3_result Plugin::setControllerState(const std::vector<std::uint8_t>& bytes) { return giveState(controller_, bytes); }
// Hands the component's state to the controller so that its values match. This is not
// setControllerState(), which restores what the controller itself saved.
v3_result Plugin::setComponentState(const std::vector<std::uint8_t>& bytes) {
    Stream s(bytes);
    return v3_cpp_obj(controller_)->set_component_state(controller_, s.get());
}

v3_result Plugin::setBusArrangements(std::vector<v3_speaker_arrangement> inputs,
                                     std::vector<v3_speaker_arrangement> outputs) {
    return v3_cpp_obj(processor_)->set_bus_arrangements(processor_, inputs.data(), static_cast<std::int32_t>(inputs.size()),
                                                        outputs.data(), static_cast<std::int32_t>(outputs.size()));
}
v3_result Plugin::busArrangement(std::int32_t direction, std::int32_t index, v3_speaker_arrangement& out) {
    return v3_cpp_obj(processor_)->get_bus_arrangement(processor_, direction, index, &out);
}
bool Plugin::canProcess(std::int32_t size) {
    return v3_cpp_obj(processor_)->can_process_sample_size(processor_, size) == V3_OK;
}
std::uint32_t Plugin::latency() { return v3_cpp_obj(processor_)->get_latency_samples(processor_); }
std::uint32_t Plugin::tail() { return v3_cpp_obj(processor_)->get_tail_samples(processor_); }

v3_result Plugin::setupProcessing(double rate, std::int32_t maxBlock, bool doublePrecision, std::int32_t mode) {
    v3_process_setup setup{mode, doublePrecision ? V3_SAMPLE_64 : V3_SAMPLE_32, maxBlock, rate};
    const v3_result r = v3_cpp_obj(processor_)->setup_processing(processor_, &setup);
    // Only an accepted setup is remembered: processIn() takes rate_ and mode_ from here, and a
    // refused one must not change what the next block is told.
    if (r == V3_OK) {
        rate_ = rate;
        mode_ = mode;
        double_ = doublePrecision;
    }
    return r;
}

v3_result Plugin::setProcessing(bool on) {
    const v3_result r = v3_cpp_obj(processor_)->set_processing(processor_, on);
    // A plug-in that does not implement the call counts as processing all the same, so stop() will
    // send it the matching off call. Turning off clears the flag whatever comes back.
    processing_ = on && (r == V3_OK || r == kNotImplemented);
    return r;
}

// Brings the plug-in up with one stereo bus each way. The format wants setup and arrangements
// while it is inactive, so both come before setActive(). The first failure is returned and the
// steps already done stay; stop() or the destructor takes them back.
v3_result Plugin::start(double rate, std::int32_t maxBlock, bool doublePrecision, std::int32_t mode) {
    v3_result r = setupProcessing(rate, maxBlock, doublePrecision, mode);
    if (r != V3_OK) return r;
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    r = setBusArrangements({stereo}, {stereo});
    if (r != V3_OK) return r;
    r = setActive(true);
    if (r != V3_OK) return r;
    r = setProcessing(true);
    // Optional for a plug-in to implement: hosts go on when it says it has none.
    return r == kNotImplemented ? kOk : r;
}

// The reverse of start(): processing ends before the component goes inactive. Calling it again, or
// without a start, does nothing, which lets the destructor call it in all cases.
void Plugin::stop() {
    if (processing_) setProcessing(false);
    processing_ = false;
    if (active_) setActive(false);
}

template <typename Sample>
v3_result Plugin::processIn(Sample** in, Sample** out, const Block& b, std::int32_t size) {
    v3_audio_bus_buffers inBus{};
    v3_audio_bus_buffers outBus{};
    inBus.num_channels = b.channels;
    inBus.channel_silence_bitset = b.inSilence;
    outBus.num_channels = b.channels;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        inBus.channel_buffers_32 = in;
        outBus.channel_buffers_32 = out;
    } else {
        inBus.channel_buffers_64 = in;
        outBus.channel_buffers_64 = out;
    }
    if (b.transport) {
        const Transport& t = *b.transport;
        // A member rather than a local and rebuilt for each block. It describes the block's start,
        // as the transport is moved on only after the call.
        context_ = v3_process_context{};
        context_.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID |
                         V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_CONT_TIME_VALID |
                         (t.playing ? static_cast<std::uint32_t>(V3_PROCESS_CTX_PLAYING) : 0u);
        context_.sample_rate = rate_;
        context_.project_time_in_samples = t.samplePosition;
        context_.continuous_time_in_samples = t.samplePosition;
        context_.project_time_quarters = t.quarterPosition;
        context_.bpm = t.tempo;
        context_.time_sig_numerator = t.numerator;
        context_.time_sig_denom = t.denominator;
    }
    v3_process_data data{};
    data.process_mode = mode_;
    data.symbolic_sample_size = size;
    data.nframes = b.frames;
    data.num_input_buses = in ? 1 : 0;
    data.num_output_buses = 1;
    data.inputs = in ? &inBus : nullptr;
    data.outputs = &outBus;
    data.input_params = b.changes ? b.changes->get() : nullptr;
    data.output_params = b.outChanges ? b.outChanges->get() : nullptr;
    data.input_events = events_.get();
    data.ctx = b.transport ? &context_ : nullptr;
    const v3_result r = v3_cpp_obj(processor_)->process(processor_, &data);
    // Starts at 0 in the zeroed bus, so a plug-in that does not report silence reads as having
    // none.
    if (b.outSilence) *b.outSilence = outBus.channel_silence_bitset;
    if (b.transport && b.frames > 0) {
        Transport& t = *b.transport;
        t.samplePosition += b.frames;
        // Frames to seconds to quarter notes: 480 frames at 48000 Hz are 0.01 s, and at 120 bpm
        // that is 0.01 * 120 / 60 = 0.02 quarters. A call with 0 frames, which only passes
        // parameters, leaves the transport where it was.
        t.quarterPosition += b.frames / rate_ * t.tempo / 60.0;
    }
    return r;
}

// The overload alone decides the sample size, so the caller picks the one that matches the
// precision given to setupProcessing().
v3_result Plugin::process(float** in, float** out, const Block& block) { return processIn(in, out, block, V3_SAMPLE_32); }
v3_result Plugin::process(double** in, double** out, const Block& block) { return processIn(in, out, block, V3_SAMPLE_64); }
// Passes the structure on just as it is: no buses, events or context are filled in and no
// transport moves, so the caller can hand over whatever combination it likes.
v3_result Plugin::processRaw(v3_process_data& data) { return v3_cpp_obj(processor_)->process(processor_, &data); }

std::int32_t Plugin::parameterCount() { return v3_cpp_obj(controller_)->get_parameter_count(controller_); }

// On false `out` is left as it was; the texts are turned from UTF-16 to UTF-8.
bool Plugin::parameterInfo(std::int32_t index, ParameterInfo& out) {
    v3_param_info info{};
    if (v3_cpp_obj(controller_)->get_parameter_info(controller_, index, &info) != V3_OK) return false;
    out.id = info.param_id;
    out.title = utf8(info.title);
    out.shortTitle = utf8(info.short_title);
    out.units = utf8(info.units);
    out.stepCount = info.step_count;
    out.defaultValue = info.default_normalised_value;
    out.unitId = info.unit_id;
    out.flags = info.flags;
    return true;
}

// Parameters the controller gives no information for are left out, so use the id, not the place in
// this list, to name one.
std::vector<ParameterInfo> Plugin::parameters() {
    std::vector<ParameterInfo> out;
    const std::int32_t n = parameterCount();
    for (std::int32_t i = 0; i < n; ++i) {
        ParameterInfo p;
        if (parameterInfo(i, p)) out.push_back(p);
    }
    return out;
}

std::string Plugin::valueText(v3_param_id id, double normalised, v3_result* result) {
    v3_str_128 s{};
    const v3_result r = v3_cpp_obj(controller_)->get_parameter_string_for_value(controller_, id, normalised, s);
    if (result) *result = r;
    // An empty text can also be the controller's true answer; *result tells it from a failure.
    return r == V3_OK ? utf8(s) : std::string();
}

bool Plugin::textValue(v3_param_id id, const std::string& text, double& normalised) {
    v3_str_128 s{};
    // Text beyond 127 units is cut to fit, terminator included.
    utf16(text, s, 128);
    return v3_cpp_obj(controller_)->get_parameter_value_for_string(controller_, id, s, &normalised) == V3_OK;
}

double Plugin::toPlain(v3_param_id id, double n) { return v3_cpp_obj(controller_)->normalised_parameter_to_plain(controller_, id, n); }
double Plugin::toNormalised(v3_param_id id, double p) { return v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, id, p); }
double Plugin::normalised(v3_param_id id) { return v3_cpp_obj(controller_)->get_parameter_normalised(controller_, id); }
// Speaks to the controller only. With a separate component the value reaches the sound through the
// changes given to process().
v3_result Plugin::setNormalised(v3_param_id id, double v) { return v3_cpp_obj(controller_)->set_parameter_normalised(controller_, id, v); }

std::unique_ptr<View> Plugin::createView(const char* name) {
    v3_plugin_view** v = v3_cpp_obj(controller_)->create_view(controller_, name);
    // The View takes over the reference that came with the pointer and releases it in its
    // destructor. Null means the controller has no such view.
    return v ? std::make_unique<View>(v) : nullptr;
}

// Asks the component first and then the controller, if that is an object of its own; for a single
// object the second question would be the same. *result is the last answer. The pointer carries a
// reference the caller has to release.
void* Plugin::query(const v3_tuid iid, v3_result* result) {
    void* out = nullptr;
    auto** unknown = reinterpret_cast<v3_funknown**>(component_);
    v3_result r = (*unknown)->query_interface(component_, iid, &out);
    if (r != V3_OK && controller_ && !single_) {
        auto** c = reinterpret_cast<v3_funknown**>(controller_);
        r = (*c)->query_interface(controller_, iid, &out);
    }
    if (result) *result = r;
    return r == V3_OK ? out : nullptr;
}

}  // namespace vst3host
