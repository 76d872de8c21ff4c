# Writes a C++ file holding each listed file as a byte array and an id -> bytes lookup.
# Run in script mode: cmake -DOUT=file.cpp -DFILES="0=a.png;1=b.png" -P EmbedResources.cmake
set(body "")
set(table "")
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 id)
  list(GET pair 1 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char resource${id}[${size}] = {\n${bytes}\n};\n")
  string(APPEND table "    {${id}, resource${id}, ${size}},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the PNG files in resources/; do not edit.
#include <cstddef>
#include <cstdint>

#include \"platform/os/resources.h\"

namespace {
${body}
struct Entry {
    std::int32_t id;
    const unsigned char* data;
    std::size_t size;
};
const Entry entries[] = {
${table}};
}  // namespace

namespace os {

bool moduleResource(std::int32_t id, const void** data, std::size_t* size) {
    for (const Entry& e : entries) {
        if (e.id != id) continue;
        if (data) *data = e.data;
        if (size) *size = e.size;
        return true;
    }
    return false;
}

}  // namespace os
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
