// The rewind panel: a 640 x 176 ARGB image of the browser (title, position, key row, thumbnail strip), drawn on the
// CPU only when the controller marked it dirty. Called by psx_rewind_overlay_image for the presentation paths and
// the debug server. Guest thread.
#include <cstdio>
#include <cstdlib>

#include "input/host_hotkeys.h"
#include "state/overlay_draw.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"

namespace {

constexpr uint32_t kBackground = 0xE0101218u, kTitle = 0xFFFFD24Du, kCounter = 0xFFE8E8E8u, kEmpty = 0xFF888888u,
                   kKeyLabel = 0xFFE2E5EBu, kHint = 0xFFAAAAAAu, kFrame = 0xFF3A3A3Au;
constexpr int kKeyRow = 159, kGlyphRow = 163;

uint32_t* s_panel = nullptr;
uint32_t s_redraws = 0;

}  // namespace

const uint32_t* rewind_panel_draw(const RewindPanelView& view) {
    if (!s_panel) {
        s_panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * REWIND_PANEL_W * REWIND_PANEL_H));
        if (!s_panel) return nullptr;
        g_rewind_panel_dirty = 0;
    }
    if (g_rewind_panel_dirty) return s_panel;
    using namespace overlay_draw;
    const Canvas c{s_panel, REWIND_PANEL_W, REWIND_PANEL_H, kGlyphRow, kBackground};
    fill(c, 0, 0, c.w, c.h, kBackground);
    text(c, 12, 8, "REWIND", kTitle);
    char line[64];
    if (view.count > 0) {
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
        const int x = 260 + (i - view.selected) * 106 + (i > view.selected ? 24 : 0);
        if (x >= 639 || x + w < 0) continue;
        const int border = sel ? 3 : 1;
        fill(c, x - border, y - border, w + 2 * border, h + 2 * border, sel ? kTitle : kFrame);
        thumb(c, x, y, w, h, view.thumb(i), false);
    }
    g_rewind_panel_dirty = 1;
    ++s_redraws;
    return s_panel;
}

void rewind_panel_free(void) {
    std::free(s_panel);
    s_panel = nullptr;
}

extern "C" uint32_t psx_rewind_panel_redraws(void) { return s_redraws; }
