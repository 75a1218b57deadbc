// In-game text translation of the title: tables of translations read from TOML files in the project's
// "translations" folder, swapped in for the title's Shift-JIS messages when its print functions are dispatched,
// fixed labels and separators rewritten in guest RAM, glyph pictures replaced as the CPU uploads them to VRAM, and
// the "xlate" diagnostics. Start-up calls text_xlate_init and, after the launcher, text_xlate_set_language; the
// dispatcher, the GPU's CPU-to-VRAM commit and the debug server call the rest. Guest (main) thread; one mutex
// guards the tables, so the diagnostics may also come from another thread.
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Start-up: the language (PSX_LANG when set and not empty, else `default_lang` when not empty, else "en"), the
// tables folder (`dir`/translations when `dir` is not empty), the capture switch (PSX_XLATE_CAPTURE '0' or '1'),
// PSX_XLATE_ALLOW_NUL and PSX_XLATE_LE, then the tables. Either pointer may be null. Throws std::runtime_error with
// a message that begins with the table file's path when a table file cannot be read, is no valid TOML or holds an
// element that is no table; start-up reports it as a failed load of the title description. A label, in-place
// message or separator whose bytes would not lie inside guest RAM is refused with a line on standard error that
// names the file, the record and why; the load goes on.
void text_xlate_init(const char* dir, const char* default_lang);
// The player's language (null counts as empty; PSX_LANG still wins). Reloads the tables when it changes; a failed
// reload keeps the tables loaded before and prints "[xlate] reload failed: <why>" on standard error.
void text_xlate_set_language(const char* lang);

// The dispatch hook: every call through the guest dispatcher, before the callee runs, while
// g_text_xlate_dispatch_watch is nonzero. May point argument registers 4-7 at translated text written below the
// stack pointer; rewrites pending in-place records every 512th call. Allocates nothing but a new capture record.
void text_xlate_on_dispatch(CPUState* ctx, uint32_t target);
// Nonzero while capture or replacement is on, so the dispatcher calls the hook only then: g_text_xlate_dispatch_watch
// (the machine's, core/machine_hooks.h).

// After every CPU-to-VRAM transfer of the rectangle (x, y, w, h): writes the replacement of every glyph patch that
// lies inside it and shows its expected pixels.
void text_xlate_vram_upload(int x, int y, int w, int h);

// Puts the two hooks above into the machine's title hooks (idempotent); every program that links the title's
// features runs it before main (title_at_start.cpp).
void title_attach(void);

// The body of the debug command "xlate": `sub` "stats" (also for null), "glyph", "vpatch", "reload", "todo" or
// anything else (every captured string), written as JSON into `buf` (`size` bytes, NUL included, never passed).
// Returns the text's length; 0 for a null buffer or a size below 1.
int text_xlate_debug_json(const char* sub, char* buf, int32_t size);

#ifdef __cplusplus
}
#endif
