// The rewind panel: a 640 x 176 ARGB image of the browser (title, position, key row, thumbnail strip), drawn on the
// CPU only when the controller marked it dirty, and the slide it is shown at. Called by the presentation paths and
// the debug server. Guest thread.
#include <cstdio>

#include "input/host_hotkeys.h"
#include "host/overlay_draw.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"

namespace {

constexpr uint32_t kBackground = 0xE0101218u, kTitle = 0xFFFFD24Du, kCounter = 0xFFE8E8E8u, kEmpty = 0xFF888888u,
                   kKeyLabel = 0xFFE2E5EBu, kHint = 0xFFAAAAAAu, kFrame = 0xFF3A3A3Au;
constexpr int kKeyRow = 159, kGlyphRow = 163;

// One buffer reused by every redraw: the pointer handed out by psx_rewind_overlay_image shows the
// newest drawing.
uint32_t s_panel[REWIND_PANEL_W * REWIND_PANEL_H];
uint32_t s_redraws = 0;

void draw(const RewindPanelView& view) {
    using namespace overlay_draw;
    const Canvas c{s_panel, REWIND_PANEL_W, REWIND_PANEL_H, kGlyphRow, kBackground};
    fill(c, 0, 0, c.w, c.h, kBackground);
    text(c, 12, 8, "REWIND", kTitle);
    char line[64];
    if (view.count > 0) {
        // The position counts from 1 and the F number is the capture's tick, so index 2 of 50 at
        // tick 45 reads "3 / 50   F45".
        std::snprintf(line, sizeof line, "%d / %u   F%u", view.selected + 1, unsigned(view.count), view.selected_tick);
        text(c, 120, 8, line, kCounter);
    } else {
        text(c, 120, 8, "NO SNAPSHOTS YET", kEmpty);
    }
    button(c, 12, '+');
    text(c, 36, kKeyRow, "SEEK", kKeyLabel);
    button(c, 116, 'x');
    text(c, 140, kKeyRow, "LOAD", kKeyLabel);
    button(c, 216, 'o');
    text(c, 240, kKeyRow, "CLOSE", kKeyLabel);
    char key[48];
    host_keymap_label(kHostKeyRewind, key, sizeof key);
    std::snprintf(line, sizeof line, "%s MENU", key[0] ? key : "F8");
    text(c, 512, kKeyRow, line, kHint);
    for (int i = 0; i < view.count; ++i) {
        const bool sel = i == view.selected;
        const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
        // The selected frame stays at x = 260 and the strip moves around it. Neighbours are 96
        // wide at a pitch of 106, leaving gaps of 10. The selected one is 24 wider, so later
        // frames shift by 24: the next starts at 390, 10 past its end at 380.
        const int x = 260 + (i - view.selected) * 106 + (i > view.selected ? 24 : 0);
        // With entry 0 selected, entry 3 at x = 602 is still partly visible, while entry 4 at 708
        // is skipped.
        if (x >= 639 || x + w < 0) continue;
        const int border = sel ? 3 : 1;
        fill(c, x - border, y - border, w + 2 * border, h + 2 * border, sel ? kTitle : kFrame);
        thumb(c, x, y, w, h, psx_rewind_thumb_at(i), false);
    }
    g_rewind_panel_dirty = 1;
    ++s_redraws;
}

}  // namespace

extern "C" {

int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    const RewindPanelView view = rewind_panel_view();
    const bool shown = view.slide > 0.01f;
    // Drawing waits until the panel is visible, and the slide alone causes no redraw because the
    // image does not depend on it.
    if (shown && !g_rewind_panel_dirty) draw(view);
    if (pixels) *pixels = shown ? s_panel : nullptr;
    if (width) *width = shown ? REWIND_PANEL_W : 0;
    if (height) *height = shown ? REWIND_PANEL_H : 0;
    return shown ? 1 : 0;
}

uint32_t psx_rewind_panel_redraws(void) { return s_redraws; }

}  // extern "C"
