// The runtime menu: the small in-game menu a running game shows over its picture. A model of sections, folders and
// rows computed from one item table the owner supplies, navigated by seven input codes, with two-press
// confirmations, a status line and a toast; a standard menu generated from an item mask; and a software renderer
// that draws it into a plain ARGB8888 buffer with a bitmap font of its own. Plain C, so the host front end and the
// in-game menu provider include it alike.
//
// The model never blocks, allocates nothing after creation and formats every text into the fixed buffers below.
// It is not thread-safe: the owner serialises every call, rendering included.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Items ----------------------------------------------------------------------------------------------------------
typedef enum RecompRuntimeUiItemKind {
  RECOMP_RUNTIME_UI_TOGGLE = 0,  // value 0 or 1, shown "On" / "Off"
  RECOMP_RUNTIME_UI_RANGE = 1,   // integer min..max by step
  RECOMP_RUNTIME_UI_CHOICE = 2,  // one of a list
  RECOMP_RUNTIME_UI_ACTION = 3,  // runs something, shown ">"
  RECOMP_RUNTIME_UI_TEXT = 4,    // a string edited in place (only the ImGui renderer edits it)
} RecompRuntimeUiItemKind;

// One row of the menu, supplied by the owner. Two items count as one for the two-press confirmation when their ids
// are equal strings. `path` is a section name, optionally followed by folder names, joined by "/"; null or empty
// means "Settings"; a path with an empty component (a leading, doubled or trailing "/") puts the item on no page.
typedef struct RecompRuntimeUiItem {
  const char* id;
  const char* path;
  const char* label;
  const char* help;
  int32_t kind;  // RecompRuntimeUiItemKind
  int32_t min, max;
  int32_t step;                       // of a range; below 2 counts as 1
  const char* const* choice_labels;   // labels of a choice
  size_t choice_count;                // 0: max - min + 1 values
  const int* choice_values;           // null: label i stands for min + i
} RecompRuntimeUiItem;

// Navigation codes.
typedef enum RecompRuntimeUiInput {
  RECOMP_RUNTIME_UI_INPUT_MENU = 0,
  RECOMP_RUNTIME_UI_INPUT_BACK = 1,
  RECOMP_RUNTIME_UI_INPUT_UP = 2,
  RECOMP_RUNTIME_UI_INPUT_DOWN = 3,
  RECOMP_RUNTIME_UI_INPUT_LEFT = 4,
  RECOMP_RUNTIME_UI_INPUT_RIGHT = 5,
  RECOMP_RUNTIME_UI_INPUT_ACCEPT = 6,
} RecompRuntimeUiInput;

// ---- Creation record --------------------------------------------------------------------------------------------------
// Every callback may be null; each operation says what a missing one means. `user` is passed back first.
typedef struct RecompRuntimeUiDesc {
  const char* title;     // null: renderers draw "Settings"
  const char* subtitle;  // short text right of the title; the owner may keep rewriting the buffer it points to
  const RecompRuntimeUiItem* items;  // kept, not copied: the table must outlive the menu
  size_t item_count;
  void* user;
  int (*get_value)(void* user, const RecompRuntimeUiItem* item, int* out);  // non-zero: *out is valid
  int (*set_value)(void* user, const RecompRuntimeUiItem* item, int value);  // non-zero: stored
  int (*action)(void* user, const RecompRuntimeUiItem* item);                // non-zero: carried out
  int (*enabled)(void* user, const RecompRuntimeUiItem* item);               // absent: always
  void (*changed)(void* user);                  // after every stored value or text
  void (*visibility)(void* user, int open);     // 1 when the menu opens, 0 when it closes
  int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buf, size_t cap);
  int (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);  // non-zero: stored
  const char* theme;         // for launcher_theme_by_name, e.g. "psx"
  const char* accept_label;  // the accept control in hints, e.g. "Enter / Cross"
  const char* back_label;    // the back control in hints, e.g. "Esc / Circle"
  uint32_t layout;           // bit 0: the ImGui renderer's touch layout
  uint32_t flags;            // bit 0: skip disabled rows when the selection moves or a page opens
} RecompRuntimeUiDesc;

// ---- The menu object ----------------------------------------------------------------------------------------------
// Created zeroed and closed, on the section list. Renderers read and write these fields; everything else goes
// through the operations below. Invariants: folder_depth <= 8; folder holds at most 191 characters; section is below
// section_count whenever a page is entered; pending_confirm means something only while status_frames is non-zero.
typedef struct RecompRuntimeUi {
  RecompRuntimeUiDesc desc;
  char** sections;  // owned names, in the order their first items come in the table
  size_t section_count;
  size_t section;   // current section
  size_t row;       // selected row of the current page
  int32_t open;
  int32_t in_items;  // focus on the current section's page (0: on the section list)
  char folder[192];  // folder path below the section, "/"-joined, empty at the section's top page
  size_t folder_depth;
  size_t folder_rows[8];  // per folder level entered, the page row it was entered from
  uint32_t status_frames;  // the status line shows while non-zero; renderers count it down
  float status_fraction;
  char status[48];
  // What a standard menu owns (null otherwise); confirm_texts holds per item index the first press's prompt or null.
  RecompRuntimeUiItem* owned_items;
  const char** owned_choice_labels;
  int* owned_choice_values;
  const char** confirm_texts;
  const RecompRuntimeUiItem* pending_confirm;  // the action waiting for its second press
  int32_t text_editing;
  char text[128];  // edit buffer of a text item
  float backdrop_dim;      // 0..1, default 150/255
  float backdrop_opacity;  // 0..1, default 1
  char toast_title[96];    // a notice shown even while the menu is closed, until the owner sets empty texts
  char toast_body[320];
} RecompRuntimeUi;

// One row of the current view: a section or folder row has no item.
typedef struct RecompRuntimeUiRow {
  const RecompRuntimeUiItem* item;
  char label[96];
  char value[96];
  int32_t enabled;
} RecompRuntimeUiRow;

// ---- Operations ---------------------------------------------------------------------------------------------------
// All accept a null menu (doing nothing, answering 0 or null) except recomp_runtime_ui_item_enabled,
// recomp_runtime_ui_current_value and recomp_runtime_ui_adjust_current, which need one.

// A new menu over desc's items with its section list built; null for a null record, no items or no memory.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
// Calls visibility(0) first when open; frees the section names and whatever the menu owns.
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);
int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
// Focus to the section list (row 0, no folder); when it was closed, opens it and calls visibility(1).
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
// Ends text editing and drops a pending confirmation with its status line; when it was open, clears folder and
// focus, closes and calls visibility(0).
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
// One navigation event; 1 when consumed (every event while open; only a menu press while closed).
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int code, int pressed, int repeat);
// Left (delta -1), right (+1) or accept (accept 1) on the selected row of the current page.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int delta, int accept, int repeat);
// Focus on section `index`'s top page with its first row selected; does not open the menu.
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t index);
// Opens the menu (when closed) on the section named exactly `name`; 0 when there is none.
int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
// Enters the folder entry at `row`; 0 when it is none, the depth is 8 already or the path would pass 191 characters.
int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, size_t row);
// Back to the enclosing folder with the row it was entered from; 0 at the section's top page.
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui);
// The section name and each folder level joined by " > " into buf (cap bytes, always terminated; empty below 5).
void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buf, size_t cap);
size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui);
// The item of entry `index`, null for a folder, whose name goes into name_buf (emptied first; cap - 1 characters).
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, size_t index, char* name_buf,
                                                        size_t cap);
// Items placed directly in section `section` (not in its folders), and the n-th of them.
size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, size_t section, size_t n);
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
// 1 with *out when get_value succeeds; 0 when it fails or the callback or out is missing.
int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out);
// The item's text through get_text into buf (empty on failure; the last byte always 0); nothing for no buffer.
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf, size_t cap);
// Stores an edited text; on success "Saved" for 90 frames, the confirmation dropped, changed called, 1.
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);
// Two-press check: 1 (and the pending item dropped) on the second press within the prompt's lifetime; otherwise
// the prompt (null: "Press again to confirm") shows for 180 frames and the answer is 0.
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt);
// The status line (47 characters; null is ""): 180 frames when not empty, else none; drops the confirmation.
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui);
// Both clamped to 0..1.
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);
// Rows of the current view: the sections on the section list, the page entries on a page.
size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui);
size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui);
// Fills *out for row `index` of the current view; 0 (and an empty row) when out of range.
int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, size_t index, RecompRuntimeUiRow* out);

// ---- Standard menu ------------------------------------------------------------------------------------------------
// Standard items by mask bit (bits 22 to 63 have none; bit 19 places two):
//  0 display.fullscreen  1 display.window_scale  2 display.view_mode  3 display.widescreen_hud
//  4 graphics.integer_scale  5 graphics.linear_filter  6 graphics.texture_filter  7 graphics.resolution_scale
//  8 graphics.color_correction  9 graphics.lcd_ghosting  10 audio.enabled  11 audio.volume  12 system.resume
//  13 system.save_state  14 system.load_state  15 system.reset  16 graphics.fmv_filter
//  17 system.return_to_launcher  18 system.quit  19 display.menu_dim + display.menu_opacity
//  20 system.pause_in_menu  21 system.state_slot
typedef struct RecompRuntimeUiStandard {
  RecompRuntimeUiDesc base;  // its items and item_count are ignored and replaced
  uint64_t item_mask;
  uint32_t view_modes;  // view modes besides the native one: bit 1 "16:9 fixed", bit 2 "Adaptive"
  const char* native_label;    // null: "Native"
  const char* fixed_label;     // null: "16:9 fixed"
  const char* adaptive_label;  // null: "Adaptive"
  int32_t window_scale_max;      // below 1: 8
  int32_t resolution_scale_max;  // below 1: 8
  const RecompRuntimeUiItem* extra_items;  // copied behind the standard ones; their strings stay the owner's
  size_t extra_count;
  int32_t state_slot_max;  // below 1: 10
} RecompRuntimeUiStandard;

// A menu of the standard items the mask selects, in their fixed order, then the extra items; null when the table
// would be empty or memory runs out. The menu owns the generated items, view-mode lists and confirm prompts.
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandard* standard);

// ---- Software renderer ----------------------------------------------------------------------------------------------
// Draws the open menu over the picture in `pixels` (0xAARRGGBB, rows `pitch` bytes apart), or only the toast while
// it is closed; every pixel written is opaque. Nothing without a menu or buffer, for a size that is not positive or
// a pitch below 4 x width. Counts the status line down by one frame per call.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height, int pitch);

#ifdef __cplusplus
}
#endif
