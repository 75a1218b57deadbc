// The small widgets the launcher's shell, panels and pages share: a key/value table row, a tick-or-cross mark, a
// section caption, a path shortened from the left, the box-art hero, the call-to-action button and the home tab
// button. Each draws at the cursor of the current window and keeps no state between calls. Main thread, inside the
// frame loop.
//
// Theme roles by field: accent_alt is the accent, accent_active the deep accent, accent_contrast the text on it,
// accent the caption colour, text_dim muted text, green good, amber warning, cyan information.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

// One row of a three-column table the caller has begun: the key (localised) in muted text, the value, and in the
// third cell a state mark when `show_mark` (good when `mark_ok`), else nothing; the third cell is entered either way.
void kv_row(const char* key, const char* value, const LauncherTheme& th, bool show_mark, bool mark_ok);
// A tick (good, green) or a cross (bad, amber) one text line square.
void state_mark(bool ok, const LauncherTheme& th);
// A caption line in the caption colour of g_th: a short bar, then the ASCII text letter-spaced 2.2 px.
void eyebrow_tracked(const char* text);
// `text`, or when it is wider than `max_width` in the current font its longest tail that fits behind "…", into
// `out` (`out_size` bytes, always terminated) and returns `out`. A tail begins only where a UTF-8 character begins,
// so no character is shown split; "…" alone when no tail fits.
char* elide_left(const char* text, float max_width, char* out, size_t out_size);
// The box art at `height`, centred in `avail_width` (fitted to the width when wider), or a drawn disc-case
// placeholder when `tex` has no id or size; reserves the space drawn.
void hero_boxart_centered(const LauncherTexture& tex, float height, float avail_width);
// The big accent button of the footer and the netplay pages, with its glow, its focus ring and, with `play_icon`,
// a triangle before the label. True only when enabled and pressed in this frame.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon);
// A home tab: accent colours while `active`, drawn disabled unless `enabled`. True only when pressed while not
// active, so pressing the current tab does nothing.
bool home_tab_button(const LauncherTheme& th, const char* label, bool active, const ImVec2& size, bool enabled);
