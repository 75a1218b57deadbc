// What the rewind controller (rewind.cpp) shares with its panel (rewind_panel.cpp). Guest thread.
#pragma once
#include <stdint.h>

struct RewindPanelView {
    int count, selected;
    uint32_t selected_tick;
    const uint32_t* (*thumb)(int index);
};
// Set to 0 by the controller when the list, the selection or the open state changed.
extern int g_rewind_panel_dirty;
// Draws the panel when dirty; the image.
const uint32_t* rewind_panel_draw(const RewindPanelView& view);
void rewind_panel_free(void);
