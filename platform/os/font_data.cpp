// The module's own face, linked into the shared object as it stands: the assembler copies the
// file, so neither a generated source nor the compiler sees its 300 kB.
#include "resources.h"

#ifndef VELMORA_MONO_FONT_FILE
#error "VELMORA_MONO_FONT_FILE must name LiberationMono-Regular.ttf"
#endif

asm(".pushsection .rodata.velmora_mono_font, \"a\", @progbits\n"
    ".balign 16\n"
    ".hidden velmora_mono_font_begin\n"
    ".hidden velmora_mono_font_end\n"
    "velmora_mono_font_begin:\n"
    ".incbin \"" VELMORA_MONO_FONT_FILE "\"\n"
    "velmora_mono_font_end:\n"
    ".popsection\n");

extern "C" const unsigned char velmora_mono_font_begin[];
extern "C" const unsigned char velmora_mono_font_end[];

namespace os {

bool moduleFont(const void** data, std::size_t* size) {
    if (!data || !size) return false;
    *data = velmora_mono_font_begin;
    *size = static_cast<std::size_t>(velmora_mono_font_end - velmora_mono_font_begin);
    return *size > 0;
}

}  // namespace os
