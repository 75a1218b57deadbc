// The disc tray and the host's fallback disc menu: every disc change checked against the CD-ROM drive's roster,
// performed, told to rewind, the save-state menu and the host, and logged with its result and origin; and, for a
// title of two or more discs without a richer in-game menu, a three-item runtime menu whose picture the presenters
// draw over the frame. Linked with the devices (the host values' library), because presentation fetches the menu
// picture with or without the rest of the front end. Main (guest) thread; see disc_tray.h for the picture.
//
// Contents: state; disc tray; automatic requests; menu callbacks; menu.
#include "host/disc_tray.h"

#include <cstdio>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "psx_helpers.h"
#include "recomp_runtime_ui.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"

// Every outcome of psx_disc_tray_cycle, refusals included, ends in one event of the ring, so the
// log also shows what was asked for and denied. The menu is a client of that function:
// psx_runtime_menu_init builds the model, input reaches the callbacks through it, and they end in
// psx_runtime_menu_select_disc or psx_runtime_menu_insert. s_disc carries the choice from one to
// the other. Init must run again when the roster changes, because it fixes the range of the disc
// item and leaves s_ui null below two discs.
static_assert(sizeof(DiscTrayEvent) == 40, "DiscTrayEvent is 40 bytes: the debug server reads the ring as it is");

namespace {

// ---- State ----------------------------------------------------------------------------------------------------------
constexpr int kLogSize = 32;
constexpr int kMenuW = 640, kMenuH = 480;

DiscTrayEvent s_log[kLogSize];
uint64_t s_log_total = 0;
// The disc of the current automatic episode, and below it whether that disc has already been
// tried.
int32_t s_episode_disc = 0;
bool s_attempted = false;
void (*s_hook)(void*, int32_t, const char*) = nullptr;
void* s_hook_ctx = nullptr;

RecompRuntimeUi* s_ui = nullptr;
bool s_fallback_enabled = true;
int32_t s_disc = 0;
// Handed to the model as its subtitle in psx_runtime_menu_init, then rewritten in place when the
// menu opens or an insert fails; no later call passes the text again.
char s_mounted[64];
char s_status[128];
uint32_t s_image[kMenuW * kMenuH];

int get_value(void*, const RecompRuntimeUiItem*, int* out);
int set_value(void*, const RecompRuntimeUiItem*, int value);
int action(void*, const RecompRuntimeUiItem* item);
int enabled(void*, const RecompRuntimeUiItem* item);

// The ids are compared in code: action() looks for "media.insert" and enabled() for the "media."
// prefix, so renaming one changes behaviour. The disc item's upper bound of 2 is replaced by the
// roster count in psx_runtime_menu_init.
RecompRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
     RECOMP_RUNTIME_UI_RANGE, 1, 2, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", RECOMP_RUNTIME_UI_ACTION, 0, 0,
     0, nullptr, 0, nullptr},
};

bool netplay() { return psx_netplay_active() != 0; }

void log_event(int origin, int requested, int before, int after, int result, int dropped) {
  // The total before the increment gives both slot and sequence: event 33 goes to slot 1 and
  // overwrites event 1.
  DiscTrayEvent& e = s_log[s_log_total % kLogSize];
  e.sequence = s_log_total;
  e.cycles = psx_cycle_count;
  e.origin = origin;
  e.requested = requested;
  e.before = before;
  e.after = after;
  e.result = result;
  e.dropped = dropped;
  ++s_log_total;
  std::printf("tovrik: disc tray: %s disc %d -> %s (mounted %d -> %d, %d rewind snapshots dropped)\n",
              psx_disc_tray_origin_name(origin), requested, psx_disc_tray_result_name(result), before, after, dropped);
}

void set_menu_status(const char* text) {
  std::snprintf(s_status, sizeof s_status, "%s", text);
  recomp_runtime_ui_set_status(s_ui, s_status);
}

// ---- Menu callbacks -------------------------------------------------------------------------------------------------
int get_value(void*, const RecompRuntimeUiItem*, int* out) {
  *out = s_disc;
  return 1;
}

int set_value(void*, const RecompRuntimeUiItem*, int value) { return psx_runtime_menu_select_disc(value); }

int action(void*, const RecompRuntimeUiItem* item) {
  // Any other action item, which here means "system.resume", just closes the menu.
  if (!std::strcmp(item->id, "media.insert")) return psx_runtime_menu_insert();
  psx_runtime_menu_close();
  return 0;
}

int enabled(void*, const RecompRuntimeUiItem* item) {
  // Resume stays available whatever the roster or netplay state; only the disc items are gated.
  if (std::strncmp(item->id, "media.", 6) != 0) return 1;
  return psx_disc_tray_disc_count() >= 2 && !netplay() ? 1 : 0;
}

}  // namespace

extern "C" {

// ---- Disc tray ------------------------------------------------------------------------------------------------------
int psx_disc_tray_disc_count(void) {
  const int n = cdrom_disc_roster_count();
  return n >= 2 ? n : 0;
}

int psx_disc_tray_mounted_disc(void) { return cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0; }

const char* psx_disc_tray_disc_path(int n) {
  return cdrom_disc_roster_count() >= 2 ? cdrom_disc_roster_path(n) : nullptr;
}

int psx_disc_tray_cycle(int disc, int origin) {
  // The checks run in order, and disc 0 passes the first two even without a roster. With one disc,
  // a request for disc 1 gives NO_ROSTER; with three, disc 4 gives OUT_OF_RANGE.
  const int count = cdrom_disc_roster_count();
  const int before = count > 1 ? cdrom_disc_selected() : 0;
  // A refused request is logged with `after` equal to `before` and nothing dropped.
  int after = before, dropped = 0, result;
  if (disc != 0 && count < 2) {
    result = PSX_DISC_TRAY_NO_ROSTER;
  } else if (disc < 0 || disc > (count >= 2 ? count : 0)) {
    result = PSX_DISC_TRAY_OUT_OF_RANGE;
  } else if (netplay()) {
    result = PSX_DISC_TRAY_NETPLAY;
  } else if (disc == 0) {
    debug_force_cd_reinsert();  // the drive sees the shell open and close on the same image
    result = PSX_DISC_TRAY_OK;
  } else {
    const bool opened = cdrom_disc_select(disc) != 0;
    // Read back from the drive instead of assumed, since a failed open need not leave the earlier
    // disc selected.
    after = cdrom_disc_selected();
    // Snapshots of another disc's state would load against the wrong image.
    if (disc != before || !opened) dropped = psx_rewind_discard_history();
    if (!opened) {
      result = PSX_DISC_TRAY_OPEN_FAILED;
    } else {
      psx_savestate_menu_note_slots_changed();
      // Selecting the disc that is already mounted succeeds without a call to the hook.
      if (disc != before && s_hook) s_hook(s_hook_ctx, disc, cdrom_disc_roster_path(disc));
      result = PSX_DISC_TRAY_OK;
    }
  }
  log_event(origin, disc, before, after, result, dropped);
  return result;
}

void psx_disc_tray_reset_session(void) {
  s_episode_disc = 0;
  s_attempted = false;
}

void psx_disc_tray_set_host_hook(void (*hook)(void* context, int32_t disc, const char* path), void* context) {
  s_hook = hook;
  // Removing the hook leaves the old context in place; it is not used while s_hook is null.
  if (hook) s_hook_ctx = context;
}

const char* psx_disc_tray_result_name(int result) {
  static const char* const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
  return result >= 0 && result <= 4 ? kNames[result] : "unknown";
}

const char* psx_disc_tray_origin_name(int origin) {
  static const char* const kNames[] = {"unknown",    "menu",         "hotkey_reinsert", "debug_select",
                                       "debug_reinsert", "debug_menu", "auto"};
  return origin >= 1 && origin <= 6 ? kNames[origin] : "unknown";
}

uint64_t psx_disc_tray_log(void** out) {
  // This is the live ring, not a copy, so later events overwrite it. With a total of 40, events 8
  // to 39 remain and the oldest is in slot 8.
  if (out) *out = s_log;
  return s_log_total;
}

// ---- Automatic requests ---------------------------------------------------------------------------------------------
int psx_disc_tray_auto_poll(int disc, int requested) {
  // Any change of disc number starts a new episode, even a frame that passes 0. The sequence 2, 0,
  // 2 therefore allows disc 2 a second try.
  if (disc != s_episode_disc) {
    s_episode_disc = disc;
    s_attempted = false;
  }
  if (disc <= 0 || !requested || s_attempted) return -1;
  // A disc that is already mounted does not use up the attempt.
  if (psx_disc_tray_disc_count() >= 2 && cdrom_disc_selected() == disc) return -1;
  // Set before the change, so a disc that fails to open is not tried again on every frame that
  // repeats the request.
  s_attempted = true;
  return psx_disc_tray_cycle(disc, PSX_DISC_TRAY_AUTO);
}

// ---- Menu -------------------------------------------------------------------------------------------------------------
RecompRuntimeUi* psx_runtime_menu_init(void) {
  recomp_runtime_ui_destroy(s_ui);
  s_ui = nullptr;
  s_disc = 0;
  s_fallback_enabled = true;
  const int count = psx_disc_tray_disc_count();
  if (count < 2) return nullptr;
  // Must precede the create call, which receives the items through the descriptor.
  s_items[0].max = count;
  s_mounted[0] = 0;
  RecompRuntimeUiDesc d{};
  d.title = "Game menu";
  d.subtitle = s_mounted;
  d.items = s_items;
  d.item_count = 3;
  d.get_value = get_value;
  d.set_value = set_value;
  d.action = action;
  d.enabled = enabled;
  d.theme = "psx";
  d.accept_label = "Enter / Cross";
  d.back_label = "Esc / Circle";
  s_ui = recomp_runtime_ui_create(&d);
  return s_ui;
}

int psx_runtime_menu_open(void) {
  if (!s_ui || !s_fallback_enabled || netplay()) return 0;
  const int mounted = psx_disc_tray_mounted_disc();
  // With an empty drive the choice starts at disc 1, so the selection is always a valid roster
  // number while the menu is open.
  if (mounted <= 0) {
    std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    s_disc = 1;
  } else {
    std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", mounted);
    s_disc = mounted;
  }
  recomp_runtime_ui_open(s_ui);
  s_status[0] = 0;
  recomp_runtime_ui_set_status(s_ui, nullptr);
  return 1;
}

void psx_runtime_menu_close(void) { recomp_runtime_ui_close(s_ui); }

int psx_runtime_menu_is_open(void) { return recomp_runtime_ui_is_open(s_ui); }

void psx_runtime_menu_input(int code, int flag) {
  if (code < RECOMP_RUNTIME_UI_INPUT_MENU || code > RECOMP_RUNTIME_UI_INPUT_ACCEPT) return;
  recomp_runtime_ui_handle_input(s_ui, code, 1, flag);
}

int psx_runtime_menu_select_disc(int n) {
  if (!psx_runtime_menu_is_open() || n < 1 || n > psx_disc_tray_disc_count() || netplay()) return 0;
  s_disc = n;
  return 1;
}

int psx_runtime_menu_selected_disc(void) { return s_disc; }

int psx_runtime_menu_insert(void) {
  // A failure keeps the menu open with the reason shown, so another disc can be chosen at once.
  if (!psx_runtime_menu_is_open()) return 0;
  const int rc = psx_disc_tray_cycle(s_disc, PSX_DISC_TRAY_MENU);
  if (rc == PSX_DISC_TRAY_OK) {
    psx_runtime_menu_close();
    return 1;
  }
  // A failed change may have left the drive empty, and the subtitle has to follow.
  if (psx_disc_tray_mounted_disc() <= 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
  set_menu_status(rc == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                  : "Disc changes are unavailable in this game mode.");
  return 0;
}

RecompRuntimeUi* psx_runtime_menu_model(void) { return s_ui; }

const char* psx_runtime_menu_status(void) { return s_status; }

void psx_runtime_menu_set_fallback_enabled(int on) {
  // Lasts until the next psx_runtime_menu_init, which enables the fallback again.
  s_fallback_enabled = on != 0;
  if (!s_fallback_enabled) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (!psx_runtime_menu_is_open()) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // An opaque background is laid down first, so nothing of the previous picture remains under the
  // new one. The whole picture is redrawn on each call into the same static buffer, so a pointer
  // from an earlier call shows the new content.
  for (uint32_t& p : s_image) p = 0xFF10151Cu;
  recomp_runtime_ui_render_argb8888(s_ui, s_image, kMenuW, kMenuH, kMenuW * 4);
  if (pixels) *pixels = s_image;
  if (width) *width = kMenuW;
  if (height) *height = kMenuH;
  return 1;
}

int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (psx_runtime_menu_is_open()) return psx_runtime_menu_overlay_image(pixels, width, height);
  return psx_savestate_menu_overlay_image(pixels, width, height);
}
}
