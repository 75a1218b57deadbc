// The row kit of the display and audio settings: a muted label on the left with its hover explanation, one control
// pushed against the right edge of the content region, the width rule that sizes combos and cycle buttons to their
// widest choice, a combo over a constant table of value/label pairs, and the three row patterns built from them.
// Everything draws at the cursor of the current window in the current frame and keeps no state. Main thread,
// inside the frame loop.
#pragma once
#include <stdint.h>

#include "launcher_settings.h"
#include "launcher_theme.h"

// One entry of a combo table: the value and its untranslated label (null or empty entries are not measured).
struct SettingsChoice {
  int32_t value;
  const char* label;
};

// Draws `label` (translated, muted, on the frame baseline) and leaves the cursor on the same line where a control
// `control_width` wide ends at the right edge, or `space_m` after the label when there is no room. A label of the
// tooltip table explains itself at once when hovered.
void row_label_right(const char* label, const LauncherTheme& th, float control_width);
// The label and a combo (`combo_id` begins "##") over `count` entries, sized by the width rule; the value picked
// in this frame, else `current` (which previews empty when no entry carries it).
int32_t settings_combo_row(const char* label, const LauncherTheme& th, const char* combo_id,
                           const SettingsChoice* choices, int count, int32_t current);
// A label sink for launcher_model_each_cycle_label: raises the float at `user` to the label's translated width.
void settings_measure_label(const char* label, void* user);

// The width rule: `widest` the widest translated choice, `combo` adds the arrow square; at least 150, and the room
// beside the translated row label when that is smaller than the natural width (never below 150).
float settings_control_width(float widest, const char* row_label, bool combo);
// The widest translated label among the entries, 0 for none.
float settings_widest_choice(const SettingsChoice* choices, int count);
// The width rule over every label a cycle reaches from the model's current value (button form).
float settings_cycle_width(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                           const char* row_label);

// Checkbox row: the label, then a checkbox (hidden id `id`) showing `on`; true when clicked in this frame.
bool settings_checkbox_row(const char* label, const LauncherTheme& th, const char* id, bool on);
// Cycle-button row: the label and a 30-pixel button as wide as the cycle's widest label showing the translated
// current label; a click calls `cycle` once. `scope` (may be null) names an id scope around the button. True when
// clicked.
bool settings_cycle_row(LauncherModel* m, const char* label, const LauncherTheme& th, LauncherCycleFn cycle,
                        LauncherLabelFn current, const char* scope);
// The control's tooltip after the hover delay, `also_disabled` keeping it on a disabled control.
void settings_item_tooltip(const char* text, bool also_disabled = false);
