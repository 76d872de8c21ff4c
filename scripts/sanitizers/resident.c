/* Preloaded (LD_PRELOAD) into the processes of the AddressSanitizer runs. Two things about the
 * libraries the plug-in links would otherwise show as leaks of ours:
 *
 * - Linking them keeps them loaded for the whole process, as in a host that links them itself.
 *   Else unloading the plug-in unloads them too, and pixman's own load-time constructor keeps
 *   six blocks (12384 bytes) that become unreachable once its data is unmapped; a program that
 *   only dlopens and dlcloses libpixman-1.so.0 reports exactly these. An unmapped library's frames
 *   cannot be named, so no suppression could single them out.
 * - fontconfig 2.14 loses 288 bytes while it parses the <selectfont><rejectfont><pattern> of
 *   Debian's 70-no-bitmaps.conf: a program that only calls FcConfigReference(NULL) reports them.
 *   The stacks of that parser carry no frame pointers, so the report shows only an anonymous
 *   fontconfig frame, and a suppression naming fontconfig would hide our own forgotten patterns
 *   too. Instead the default configuration is loaded here, once, with leak checking off for
 *   that call only; the plug-in then finds it current and fontconfig parses nothing again.
 *
 * Uninstrumented programs of the run (the X server, shells) load this as well: they have no
 * LeakSanitizer, and it does nothing there. */
#include <fontconfig/fontconfig.h>

void __lsan_disable(void) __attribute__((weak));
void __lsan_enable(void) __attribute__((weak));

__attribute__((constructor)) static void load_font_configuration(void) {
    if (!__lsan_disable || !__lsan_enable) return;
    __lsan_disable();
    FcConfigDestroy(FcConfigReference(0));
    __lsan_enable();
}
