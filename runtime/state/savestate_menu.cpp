// The save-state menu image: its visible state and the redraw from the slot files' thumbnails and times. Called by
// the host front end's menu loop (state, reason, slot changes) and by the presentation paths and the debug server
// (the image). Guest thread.
#include "state/savestate_menu.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/host_hotkeys.h"
#include "host/overlay_draw.h"
#include "state/savestate.h"

namespace {

// Paints the menu into one cached pixel buffer and hands that buffer out on request. The setters
// compare a new value with the stored one and clear s_dirty when the picture would differ;
// psx_savestate_menu_overlay_image then repaints before returning the pixels. Buffers are
// allocated on the first fetch while the menu is open and kept until the test reset. Painting
// reads thumbnails and dates from disk, so a changed slot file shows up after
// psx_savestate_menu_note_slots_changed or another state change.
constexpr uint32_t kPage = 0xFF0F1118u, kBand = 0xFF171B25u, kTitle = 0xFFFFD24Du, kHelp = 0xFFB8BDC8u,
                   kRange = 0xFF7F8796u, kCardSel = 0xFF2B2830u, kCard = 0xFF191D27u, kOutline = 0xFF303746u,
                   kSlotName = 0xFFE2E5EBu, kDateSel = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u, kEmptyBox = 0xFF242A35u,
                   kEmptyOutline = 0xFF3A4352u, kGrey = 0xFF707887u, kKeyLabel = 0xFFE2E5EBu;
constexpr int kReasonMax = 95;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

bool s_open = false;
int s_selected = 0;
int s_dirty = 0;  // 0: the image must be redrawn
char s_unavailable[kReasonMax + 1] = "";
uint32_t* s_panel = nullptr;
// Slot s occupies kThumbPixels entries from s * kThumbPixels; they mean something only while
// s_have_thumb[s] is true.
uint32_t* s_thumbs = nullptr;  // 12 x 128 x 96
bool s_have_thumb[SAVESTATE_MENU_SLOTS] = {};
uint32_t s_redraws = 0;

void redraw() {
    using namespace overlay_draw;
    const Canvas c{s_panel, SAVESTATE_MENU_W, SAVESTATE_MENU_H, 433, kBand};
    fill(c, 0, 0, c.w, c.h, kPage);
    fill(c, 0, 0, c.w, 46, kBand);
    text(c, 24, 14, "SAVE STATES", kTitle, 2);
    char key[48], line[128];
    host_keymap_label(kHostKeySaveStateMenu, key, sizeof key);
    std::snprintf(line, sizeof line, "%s MENU", key[0] ? key : "F7");
    text(c, 432, 18, line, kHelp);
    // A failed read leaves the slot's old pixels in the buffer, so the flag and not the pixels
    // decides what the card shows.
    for (int s = 0; s < SAVESTATE_MENU_SLOTS; ++s)
        s_have_thumb[s] = savestate_read_thumb(s, s_thumbs + s * kThumbPixels, SAVESTATE_THUMB_W,
                                               SAVESTATE_THUMB_H) == 1;
    // Number of the first card, counting from 1, held to 1-10 so that three cards fit. Slot index
    // 5 gives 5 and rows 4, 5, 6 with the selection in the middle; index 0 gives rows 0-2 and
    // index 11 gives rows 9-11.
    const int m = s_selected < 1 ? 1 : s_selected > 10 ? 10 : s_selected;
    std::snprintf(line, sizeof line, "%02d-%02d / %02d", m, m + 2, SAVESTATE_MENU_SLOTS);
    text(c, 24, 42, line, kRange);
    for (int row = 0; row < 3; ++row) {
        // Cards are 108 high with a gap of 6, so the last one starts at 286 and ends at 394, above
        // the key band at 410.
        const int s = m - 1 + row, y = 58 + 114 * row;
        const bool sel = s == s_selected;
        fill(c, 28, y, 584, 108, sel ? kCardSel : kCard);
        stroke(c, 28, y, 584, 108, sel ? kTitle : kOutline);
        std::snprintf(line, sizeof line, "SLOT %02d", s + 1);
        text(c, 46, y + 18, line, sel ? kTitle : kSlotName);
        if (s_have_thumb[s]) {
            thumb(c, 146, y + 3, 136, 102, s_thumbs + s * kThumbPixels, true);
        } else {
            fill(c, 146, y + 3, 136, 102, kEmptyBox);
            stroke(c, 146, y + 3, 136, 102, kEmptyOutline);
            text(c, 197, y + 46, "NEW", kGrey);
        }
        time_t mtime = 0;
        struct tm tm_local;
        if (savestate_slot_exists(s) && savestate_slot_mtime(s, &mtime) && localtime_r(&mtime, &tm_local))
            std::strftime(line, sizeof line, "%Y-%m-%d %H:%M", &tm_local);
        else
            std::snprintf(line, sizeof line, "NEW SLOT");
        text(c, 306, y + 42, line, sel ? kDateSel : kDate);
        if (sel) text(c, 524, y + 82, "SELECT", kTitle);
    }
    fill(c, 0, 410, c.w, 70, kBand);
    // A reason greys the two labels and replaces the help line; refusing the request itself is not
    // done here.
    const bool reason = s_unavailable[0] != '\0';
    button(c, 32, '+');
    text(c, 56, 428, "SLOT", kKeyLabel);
    button(c, 132, 'x');
    text(c, 156, 428, "LOAD", reason ? kGrey : kKeyLabel);
    button(c, 230, 's');
    text(c, 254, 428, "SAVE", reason ? kGrey : kKeyLabel);
    button(c, 328, 'o');
    text(c, 352, 428, "BACK", kKeyLabel);
    if (reason) text(c, 32, 454, s_unavailable, kTitle);
    else text(c, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kHelp);
    s_dirty = 1;
    ++s_redraws;
}

}  // namespace

extern "C" {

int psx_savestate_menu_set_state(int open, int slot) {
    if (slot < 0) slot = 0;
    if (slot > SAVESTATE_MENU_SLOTS - 1) slot = SAVESTATE_MENU_SLOTS - 1;
    // Compared after clamping, so asking for slot 20 while slot 11 is selected causes no repaint.
    if ((open != 0) != s_open || slot != s_selected) s_dirty = 0;
    s_open = open != 0;
    s_selected = slot;
    return slot;
}

int psx_savestate_menu_set_unavailable(const char* text) {
    char next[kReasonMax + 1];
    // Cut first, then compared: two reasons that share their first 95 characters count as the same
    // text. Clearing a reason returns 0 as well, yet does ask for a repaint.
    std::snprintf(next, sizeof next, "%s", text ? text : "");
    if (std::strcmp(next, s_unavailable) == 0) return 0;
    std::memcpy(s_unavailable, next, sizeof next);
    s_dirty = 0;
    return int(std::strlen(s_unavailable));
}

void psx_savestate_menu_get_state(int* open, int* slot, int* has_reason) {
    if (open) *open = s_open ? 1 : 0;
    if (slot) *slot = s_selected;
    if (has_reason) *has_reason = s_unavailable[0] ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = 0; }
int psx_savestate_menu_needs_present(void) { return s_open ? 1 : 0; }

// The caller gets a pointer into s_panel, which stays owned here: a later repaint overwrites it in
// place, and the test reset frees it.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    const uint32_t* px = nullptr;
    if (s_open) {
        if (!s_panel) {
            s_panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * SAVESTATE_MENU_W * SAVESTATE_MENU_H));
            s_thumbs = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kThumbPixels * SAVESTATE_MENU_SLOTS));
            s_dirty = 0;
        }
        if (s_panel && s_thumbs) {
            if (s_dirty == 0) redraw();
            px = s_panel;
        }
    }
    if (pixels) *pixels = px;
    if (width) *width = px ? SAVESTATE_MENU_W : 0;
    if (height) *height = px ? SAVESTATE_MENU_H : 0;
    return px ? 1 : 0;
}

uint32_t psx_savestate_menu_redraws(void) { return s_redraws; }

// s_have_thumb can keep its values because the next repaint sets all twelve before reading them.
void psx_savestate_menu_reset_for_test(void) {
    std::free(s_panel);
    std::free(s_thumbs);
    s_panel = s_thumbs = nullptr;
    s_open = false;
    s_selected = 0;
    s_dirty = 0;
    s_unavailable[0] = '\0';
    s_redraws = 0;
}

}  // extern "C"
