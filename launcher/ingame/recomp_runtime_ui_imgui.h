// The runtime menu's ImGui renderer: the menu (recomp_runtime_ui.h) drawn inside the caller's current ImGui frame,
// with the colours and sizes of its theme. It reacts to whatever pointer input the ImGui context receives: hovering
// and clicking rows move the model's selection, range rows get "-" and "+" buttons, text rows are edited in place.
// The owner's thread, with the owner's serialisation (the model is not thread-safe).
#pragma once
#include <stddef.h>

#include "recomp_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

// Draws the open menu centred on the display over a darkened backdrop, and the toast whenever one is set; nothing
// without a menu or a current ImGui context, or for a display size that is not positive. Counts the status line
// down by the frame time (60 frames a second). Call between ImGui::NewFrame and ImGui::Render.
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);

// The value text this renderer shows for `item` into buf (cap bytes, always terminated): the text of a text item or
// "(not set)", "OPEN" for an action, "On"/"Off", a choice's label, the decimal value ("input.gyro_sensitivity" as
// value / 100 with two decimals and "x"), and "Unavailable" for a value that cannot be read or has no label.
void recomp_runtime_ui_imgui_value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                        size_t cap);

#ifdef __cplusplus
}
#endif
