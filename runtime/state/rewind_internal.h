// What the rewind controller (rewind.cpp) shares with its panel (rewind_panel.cpp, rewind_slide.cpp). The panel
// image and the slide each live in an object of their own, so a program that brings its own presenter doubles does
// not take them. Guest thread.
#pragma once
#include <stdint.h>

struct RewindPanelView {
    int count, selected;
    uint32_t selected_tick;
    float slide;
};
// Set to 0 by the controller when the list, the selection or the open state changed.
extern int g_rewind_panel_dirty;
RewindPanelView rewind_panel_view(void);
