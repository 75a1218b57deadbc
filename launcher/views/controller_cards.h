// The cards of the controller configuration page that live in their own files: the button binding tables, the host
// shortcuts card (whose bindings table the assist tools page shares) and the accessory widgets. Drawn by the page
// (controller_config.cpp) inside its cards. Main thread, inside the frame loop.
#pragma once
#include "launcher_model.h"
#include "launcher_theme.h"

// The bindings card's body for the page's player: on PlayStation the gamepad table for a player on a remembered
// gamepad, else the two-slot key table; both with Map All, Reset to Defaults and Save Profile below.
void draw_binding_tables(LauncherModel* m, const LauncherTheme& th);
// The host shortcuts card's body: the fast-forward block (when the speed is fractional) and the shortcut table.
void draw_host_shortcuts(LauncherModel* m, const LauncherTheme& th);
// How a page lays out the shortcut bindings table: its id, fixed columns (150/180/180, buttons 170) or stretching
// ones (buttons the cell's width), the capture texts of a key and a controller cell, and the reset button's label
// (none when null).
struct ShortcutTableLook {
  const char* table_id;
  bool fixed;
  const char* key_listening;
  const char* pad_listening;
  const char* reset_label;
};
// The shortcut bindings table, the notes under it on the controller column, the reset button and, while a capture
// for it runs, the listening line. The controller column shows on PlayStation only for player 1's connected pad.
void draw_shortcut_bindings(LauncherModel* m, const LauncherTheme& th, const ShortcutTableLook& look);
// The controller view's full page.
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th);
// Accessory widgets of the consoles whose ports take a pak: a kind combo of `width`, the card of a port with an
// accessory, and the transfer pak's body.
// The 152 bytes a runtime's pak inspection fills for a port (the launcher core keeps them as they came): the
// cartridge's title and its identification code as terminated texts, and which of the four coloured cartridge
// pictures it is (1..4; anything else draws the plain one).
struct PakSummary {
  char title[96];
  char id[32];
  int32_t picture;
  uint8_t reserved[20];
};
static_assert(sizeof(PakSummary) == 152, "the size the launcher core copies");
void pak_kind_picker(LauncherModel* m, int port, float width);
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port);
