// The launcher model's life: initialisation from the game record and the settings with every repair of stored
// values, commit, the view switch, restoring defaults and the room size of the lobby. UI thread.
//
// Index: game record copy | settings repairs | launcher_model_init | commit | views and defaults
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// The lower bound is tested first. A NaN passes through unchanged because both comparisons are
// false, so float callers must rule it out beforehand, as the mouse and gyro repairs do with their
// tests for a value above zero.
template <typename T>
T clampv(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Folds nonzero values, negative ones included, to 1. A plain cast to uint8_t would keep only the
// low byte and turn 256 into 0.
uint8_t flag(int32_t v) { return v ? 1 : 0; }

// With n at zero or below the list is never read, so it may then be null. Otherwise n must not
// exceed the list's length.
bool in_list(int32_t v, const int32_t* list, int n) {
  for (int i = 0; i < n; ++i)
    if (list[i] == v) return true;
  return false;
}

// The calls to in_list pass the lengths of these tables as literal numbers, so adding or removing
// an entry means changing the number at the call too. Where a table has a default, the repair code
// names it separately, not by position.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kInterpFps[] = {0, 90, 120, 144, 165, 240};

// An unlisted value goes to the fixed default, not to its nearest neighbour: a depth of 120
// becomes 50 and an interval of 5 becomes 15. The caller decides whether run-ahead is clamped as
// well: initialisation passes false and leaves that to repair_filters, while restoring the
// defaults passes true.
void repair_rewind_and_run_ahead(RecompLauncherCSettings& s, bool run_ahead) {
  if (!in_list(s.rewind_depth, kRewindDepths, 4)) s.rewind_depth = 50;
  if (!in_list(s.rewind_interval, kRewindIntervals, 5)) s.rewind_interval = 15;
  if (run_ahead) s.run_ahead = clampv(s.run_ahead, 0, 4);
}

// ---- Game record copy -------------------------------------------------------------------------------------------

template <typename L>
void take_list(L& dst, int32_t& dst_count, L src, int32_t count) {
  // List and count are taken together or not at all. The model was zeroed before, so a non-null
  // list in it comes with a count of at least 1, and the repairs can clamp to count - 1 without
  // getting a negative upper bound.
  if (src && count > 0) {
    dst = src;
    dst_count = count;
  }
}

// Runs only for a record with setup_wizard set. Otherwise these members keep the zeros from
// launcher_model_init, toolchain_managed among them, and probe_toolchain then treats the toolchain
// as ready. The texts are taken as pointers, so the strings must stay alive as long as the model
// uses them.
void copy_codegen_group(LauncherModel* m, const RecompLauncherCGameInfo* g) {
  m->prepare_disc_fn = g->prepare_disc;
  m->prepare_generate_fn = g->prepare_generate;
  m->rebuild_fn = g->rebuild;
  m->pgo_offered = g->pgo_optimize;
  m->fmv_timing_fn = g->fmv_timing;
  m->prepare_disc_label = g->prepare_disc_label;
  m->prepare_disc_description = g->prepare_disc_description;
  m->generate_label = g->generate_label;
  m->generate_progress_text = g->generate_progress_text;
  m->generate_done_text = g->generate_done_text;
  m->rebuild_progress_text = g->rebuild_progress_text;
  m->rebuild_done_text = g->rebuild_done_text;
  m->pgo_progress_text = g->pgo_progress_text;
  m->pgo_done_text = g->pgo_done_text;
  m->fmv_timing_progress_text = g->fmv_timing_progress_text;
  m->fmv_timing_done_text = g->fmv_timing_done_text;
  m->generate_available = flag(g->generate_available);
  m->build_after_generate = flag(g->build_after_generate);
  m->restart_after_build = flag(g->restart_after_build);
  m->setup_forced = flag(g->setup_forced);
  m->toolchain_managed = flag(g->toolchain_managed);
  m->toolchain_is_ready = g->toolchain_is_ready;
  m->ensure_toolchain = g->ensure_toolchain;
  m->toolchain_update_available = g->toolchain_update_available;
  m->toolchain_repair_note = g->toolchain_repair_note;
}

// Expects a zeroed model, because several members are written only when the record offers
// something usable. Labels, paths, lists and callback tables are stored as pointers into the
// caller's data, which must therefore outlive the model. The ranges settled here, such as the disc
// count and the fast-forward limits, are what the settings repairs clamp against.
void copy_game_info(LauncherModel* m, const RecompLauncherCGameInfo* g) {
  // Only a null title is replaced; an empty one is kept. The side file's name below is stricter
  // and falls back on an empty string too, since it has to name a file.
  m->title = g->title ? g->title : "Unknown Game";
  m->title_detail = or_empty(g->title_detail);
  m->platform_label = g->platform_label;
  m->rom_sidecar_name = empty(g->rom_sidecar_name) ? "rom.cfg" : g->rom_sidecar_name;

  m->widescreen_offered = flag(g->widescreen_offered);
  m->msu1_offered = flag(g->msu1_offered);
  m->pad_mode_offered = flag(g->pad_modes_offered);
  m->pad_mode_unlocked = flag(g->per_player_pad_mode);
  m->tpak_offered = flag(g->tpak_offered);
  m->window_size_offered = flag(g->window_size_offered);
  m->renderer_choice_offered = flag(g->renderer_choice_offered);
  m->internal_resolution_offered = flag(g->internal_resolution_offered);
  m->aa_offered = flag(g->antialiasing_offered);
  m->texture_filter_offered = flag(g->texture_filter_offered);
  m->screen_kind_offered = flag(g->screen_kind_offered);
  m->frame_interp_offered = flag(g->interp_fps_offered);
  m->spu_hq_offered = flag(g->spu_hq_offered);
  m->skip_fmv_offered = flag(g->skip_fmv_offered);
  m->lobby_feature_flag = flag(g->lobby_feature_flag);
  m->bios_selectable = flag(g->bios_selectable);
  m->deadzone_offered = flag(g->deadzone_offered);
  m->aspect_experimental = flag(g->aspect_row_flag);
  m->bindings_hidden = flag(g->binding_view_flag);
  m->mouse_offered = flag(g->mouse_offered);
  m->integer_scale_offered = flag(g->integer_scale_offered);
  m->hdpack_offered = flag(g->hdpack_offered);
  m->zapper_offered = flag(g->zapper_offered);
  m->solar_offered = flag(g->solar_offered);
  m->adaptive_view_offered = flag(g->adaptive_view_offered);
  // Needs both the switch and the callback table, so a nonzero netplay_available implies that
  // m->netplay is not null. The reverse does not hold: the table is stored even when the switch is
  // off.
  m->netplay_available = flag(g->netplay_enabled && g->netplay);
  m->netplay_handoff = flag(g->netplay_handoff);
  m->needs_setup = flag(g->needs_setup);
  m->gyro_offered = flag(g->gyro_offered);
  m->scaling_filter_offered = flag(g->scaling_filter_offered);
  m->affine_filter_offered = flag(g->affine_filter_offered);
  m->rewind_offered = flag(g->rewind_offered);
  m->vsync_offered = flag(g->vsync_offered);
  m->vrr_offered = flag(g->vrr_offered);
  m->setup_available = flag(g->setup_wizard);
  m->assist_tools_offered = flag(g->assist_title_mode);
  m->assist_offered = flag(g->assist_offered);
  m->identity_offered = flag(g->identity_offered);
  m->shader_offered = flag(g->shader_presets_offered);
  m->fmv_filter_offered = flag(g->fmv_filter_offered);
  m->rom_patch_offered = flag(g->rom_patch_offered);
  m->virtual_stylus_offered = flag(g->virtual_stylus_offered);
  m->frame_blend_offered = flag(g->frame_blend_offered);
  m->run_ahead_offered = flag(g->run_ahead_offered);
  m->display_aspect_offered = flag(g->display_aspect_offered);
  m->game_running = flag(g->game_running);
  m->launcher_hotkey_offered = flag(g->open_launcher_hotkey_offered);
  m->scanlines_offered = flag(g->scanlines_offered);
  m->persist_by_callback_only = flag(g->persist_by_callback_only);
  m->render_pipeline_offered = flag(g->render_pipeline_offered);
  m->hide_linear_filter = flag(g->linear_filter_hidden);
  m->hide_smooth_motion = flag(g->smooth_motion_hidden);
  m->window_maximized = flag(g->window_maximized);
  // There is no separate switch for this one: a path that is not null, even an empty one, counts
  // as the offer.
  m->sram_offered = flag(g->sram_path != nullptr);

  // Zero means the record gave no count and becomes 2; other values are forced into 1 to 8, so -3
  // gives 1 and 12 gives 8. The profile may lower the result later in launcher_model_init.
  m->player_count = g->player_count == 0 ? 2 : clampv(g->player_count, 1, 8);
  // While pad modes are offered but not unlocked per player, repair_pad_modes writes this value to
  // each player's slot.
  m->pad_mode_lock = clampv(g->default_pad_mode, 0, 2);
  // Caps launcher_model_pak_ports unless the profile has pak_per_player set; 0 then means no ports
  // at all.
  m->pak_port_limit = clampv(g->pak_port_count, 0, 4);
  m->msu1_note = g->msu1_note;
  m->msu1_patch_path = g->msu1_patch_path;
  m->sram_path = g->sram_path;
  m->platform_id = g->platform_id;
  m->config_path = g->config_path;
  m->keybinds_path = g->keybinds_path;
  m->boxart_path = empty(g->boxart_path) ? "assets/img/boxart.tga" : g->boxart_path;
  m->icon_path = g->icon_path;
  // The two general tooltip texts of the record serve the aspect row here: the first as its label,
  // the second as its tooltip.
  m->aspect_row_label = g->extra_tooltip_a;
  m->aspect_tooltip = g->extra_tooltip_b;
  m->assist_note = g->assist_description;
  m->credits = g->credits_text;
  m->identity_note = g->identity_text;
  m->rom_patch_note = g->rom_patch_note;
  m->rom_patch_cache_dir = g->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = g->rom_patch_expected_sha1;
  m->bios_label = g->bios_kind;
  m->identify_note = g->identify_note;
  m->renderer_note = g->renderer_note;
  m->resolution_note = g->resolution_note;
  m->media_noun = g->media_noun ? g->media_noun : "ROM";

  m->disc_verify = g->disc_verify;
  m->memcard_inspect = g->memcard_inspect;
  m->bios_verify = g->bios_verify;
  m->bios_check = g->bios_verify_ex;
  m->bios_check_user = g->bios_verify_user;
  m->persist_setup = g->persist_setup;
  m->persist_setup_discs = g->persist_setup_discs;
  m->persist_user = g->persist_user;
  m->pak_inspect = g->pak_inspect;
  m->describe_unknown = g->describe_unknown;
  m->describe_unknown_user = g->describe_unknown_user;
  m->lobby_view_changed = g->lobby_view_changed;
  m->netplay = g->netplay;
  m->mods = g->mods;
  m->card_ops = g->card_ops;
  if (g->setup_wizard) copy_codegen_group(m, g);
  // Preparing a BIOS compiles a backend from the player's image with the runtime's own builder: it needs no
  // code-generation project, and a build without one is exactly where the runtime offers it.
  m->bios_prepare_fn = g->bios_prepare;
  m->bios_prepare_title = g->bios_prepare_title;
  m->bios_prepare_note = g->bios_prepare_note;
  m->bios_prepare_button = g->bios_prepare_button;
  m->bios_prepare_progress_text = g->bios_prepare_progress_text;
  m->bios_prepare_done_text = g->bios_prepare_done_text;

  take_list(m->aspect_labels, m->aspect_count, g->aspect_labels, g->aspect_count);
  // Consulted by repair_display only when there is no label list. Bit 1 allows aspect 1 and bit 2
  // allows aspect 2; aspect 0 needs no bit.
  m->aspect_mask = g->aspect_mask;
  take_list(m->display_layout_labels, m->display_layout_count, g->display_layout_labels, g->display_layout_count);
  take_list(m->language_labels, m->language_count, g->language_labels, g->language_count);
  // The renderer lists stay as given: a label list with no count still means the built-in pair of its own.
  m->renderer_labels = g->renderer_labels;
  m->renderer_ids = g->renderer_ids;
  m->renderer_count = g->renderer_count;
  // Labels and values are parallel arrays sharing one count, so one without the other is ignored.
  // This is also what lets repair_display read resolution_values[0] after a null check alone.
  if (g->resolution_labels && g->resolution_values && g->resolution_count > 0) {
    m->resolution_labels = g->resolution_labels;
    m->resolution_values = g->resolution_values;
    m->resolution_count = g->resolution_count;
  }
  // The same rule as for the resolutions. With no value list, repair_display treats the texture
  // filter as a plain on/off setting.
  if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
    m->texture_filter_labels = g->texture_filter_labels;
    m->texture_filter_values = g->texture_filter_values;
    m->texture_filter_count = g->texture_filter_count;
  }
  take_list(m->rom_filter_patterns, m->rom_filter_count, g->media_file_patterns, g->media_file_pattern_count);
  m->rom_filter_label = g->media_file_filter_text;
  take_list(m->bios_patterns, m->bios_pattern_count, g->bios_file_patterns, g->bios_file_pattern_count);
  m->bios_filter_label = g->bios_file_filter_text;
  // Without netplay the count stays 0, and repair_settings then resets the stored netplay view to
  // 0. The count is capped at 16 before the list is taken.
  if (m->netplay_available)
    take_list(m->netplay_view_labels, m->netplay_view_count, g->netplay_view_labels,
              clampv(g->netplay_view_count, 0, 16));
  take_list(m->audio_devices, m->audio_device_count, g->audio_device_labels, g->audio_device_count);
  // Count and labels are brought into line in both directions: a zero count drops the labels, and
  // missing labels drop the count. Loops over assist_count therefore never run without labels.
  m->assist_count = clampv(g->assist_count, 0, 8);
  m->assist_labels = m->assist_count ? g->assist_labels : nullptr;
  if (!m->assist_labels) m->assist_count = 0;
  take_list(m->known_dumps, m->known_dump_count, g->known_dumps, g->known_dump_count);
  m->built_from_crc32 = g->built_from_crc32;
  m->has_built_from_crc32 = flag(g->has_built_from_crc32);
  // The count is set only together with the list, so launcher_model_commit can tell from the count
  // alone whether a fingerprint exists.
  if (g->built_from_sha256 && g->built_from_sha256_count) {
    m->built_from_sha256 = g->built_from_sha256;
    m->built_from_sha256_count = g->built_from_sha256_count;
  }
  if (g->built_from_sha1 && g->built_from_sha1_count) {
    m->built_from_sha1 = g->built_from_sha1;
    m->built_from_sha1_count = g->built_from_sha1_count;
  }
  // The record counts this entry from 1, the model from 0. With five entries, 3 becomes index 2,
  // while 0 or 6 becomes -1 for none.
  const int assist = clampv(g->assist_count, 0, 8);
  m->assist_pad_index = g->assist_pad_index >= 1 && g->assist_pad_index <= assist ? g->assist_pad_index - 1 : -1;
  // The minimum ends up positive and the maximum never falls below it, which the clamp in
  // repair_settings relies on. A record with minimum 3 and maximum 2 gives the range 3 to 3.
  m->ff_min = g->ff_speed_min > 0 ? g->ff_speed_min : 2;
  m->ff_max = g->ff_speed_max > m->ff_min ? g->ff_speed_max : m->ff_min;
  m->ff_scale = g->ff_speed_unit >= 1 && g->ff_speed_unit <= 1000 ? g->ff_speed_unit : 1;

  if (g->discs) {
    // Counting stops at the first disc without a path, so a gap hides what follows it: a set whose
    // second path is empty counts as one disc. If the first path is empty, both members stay
    // unset, so a non-null m->discs implies a disc_count of at least 1.
    int n = 0;
    while (n < g->disc_count && n < LAUNCHER_MAX_DISCS && !empty(g->discs[n].path)) ++n;
    if (n > 0) {
      m->discs = g->discs;
      m->disc_count = n;
    }
  }
}

// ---- Settings repairs ------------------------------------------------------------------------------------------

// Repairs that need no profile (step 4).
void repair_settings(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  // An out-of-range view goes back to the first. With no view labels the count is 0, so each
  // stored value fails the test and becomes 0.
  if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count) s.netplay_view = 0;
  // The setting counts discs from 1 and the selection from 0. In a two-disc set, 0 and 1 select
  // index 0, and 5 is held at index 1. The selection is -1 when there is no set.
  if (m->discs)
    m->disc_selected = s.disc_number <= 0 ? 0 : clampv(s.disc_number - 1, 0, m->disc_count - 1);
  else
    m->disc_selected = -1;
  // Run-ahead is left alone here, because repair_filters clamps it only when the game offers it.
  repair_rewind_and_run_ahead(s, false);
  if (m->rom_patch_offered) {
    // The patch can be on only while a path is stored. If the game does not offer patching, switch
    // and path are both cleared below, so commit hands out no leftover patch.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  }
  s.ff_shortcut_toggle = flag(s.ff_shortcut_toggle);
  // What the settings hold about an already patched file is dropped at each initialisation and
  // does not carry over from an earlier run.
  s.patched_source_path[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
  if (s.ff_speed <= 0) s.ff_speed = m->ff_min;
  s.ff_speed = clampv(s.ff_speed, m->ff_min, m->ff_max);
}

// Must follow copy_game_info, which settles assist_count. Both default tables are needed to count
// as defaults; each must be at least as large as the model's array, since memcpy takes the full
// size. Without them the player's present bindings are recorded as the defaults and the settings
// stay unchanged.
void take_assist_defaults(LauncherModel* m, const RecompLauncherCGameInfo* g) {
  RecompLauncherCSettings& s = m->settings;
  if (g && g->assist_default_keys && g->assist_default_pad) {
    std::memcpy(m->assist_default_keys, g->assist_default_keys, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pads, g->assist_default_pad, sizeof m->assist_default_pads);
    // Zero means unbound here, so only those entries are filled: with a default of 30, a stored 0
    // becomes 30 and a stored 45 stays. A binding cleared to 0 thus comes back at the next
    // initialisation if its default is not zero.
    for (int i = 0; i < m->assist_count; ++i) {
      if (s.assist_key[i] == 0) s.assist_key[i] = m->assist_default_keys[i];
      if (s.assist_pad[i] == 0) s.assist_pad[i] = m->assist_default_pads[i];
    }
  } else {
    std::memcpy(m->assist_default_keys, s.assist_key, sizeof m->assist_default_keys);
    std::memcpy(m->assist_default_pads, s.assist_pad, sizeof m->assist_default_pads);
  }
}

// Settings behind an option that is not offered are left as stored, so commit returns them
// unchanged.
void repair_filters(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  if (m->scaling_filter_offered) {
    s.linear_filter = flag(s.linear_filter);
    // Linear and sharp filtering exclude each other, and linear wins: when both are stored as on,
    // sharp is switched off. This needs linear_filter settled first.
    s.sharp_filter = s.sharp_filter && !s.linear_filter ? 1 : 0;
  }
  if (m->frame_blend_offered) s.frame_blend = flag(s.frame_blend);
  if (m->run_ahead_offered) s.run_ahead = clampv(s.run_ahead, 0, 4);
}

// The lobby pages' starting state, with the names the lobby service gives (step 7).
void init_lobby(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  // Launch data belongs to one session, so whatever the stored settings carried is wiped before
  // the lobby can fill it again.
  std::memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  // The service is asked only when the player has no stored name, and its answer goes into the
  // settings, so commit passes it on. This has to come before the copy into netplay_name, which in
  // turn feeds the lobby's name.
  if (np && !s.player_name[0] && np->default_player_name) {
    char name[64] = {};
    if (np->default_player_name(np->user_data, name, sizeof name)) copy_text(s.player_name, name);
  }
  copy_text(m->netplay_name, s.player_name);
  if (np && np->display_name) {
    char name[256] = {};
    if (np->display_name(np->user_data, name, sizeof name)) copy_text(m->display_name, name);
  }
  // "Player" gives "Player's Lobby". Without a name the lobby name stays empty from the zeroing in
  // launcher_model_init. snprintf cuts a long name to fit and still terminates it.
  if (m->netplay_name[0]) std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", m->netplay_name);
  copy_text(m->host_port, "7777");
  copy_text(m->host_address, "Detecting...");
  copy_text(m->direct_host, "127.0.0.1");
  m->host_max_players = 6;
  // Zero would be a valid list position, so no selection has to be written as -1.
  m->selected_lobby = -1;
  // Starting values only. begin_handoff may replace the delay, the prediction and the rollback
  // flag with the service's own, and the set_max_players call in launcher_model_init may change
  // rollback, so both must run after this function.
  m->input_delay = 6;
  m->input_prediction = 10;
  m->rollback = 1;
}

// Never returns null, which lets the later repairs use m->profile without a test. A recognised
// platform label decides; only without one do the offered features count.
const LauncherConsoleProfile* choose_profile(const RecompLauncherCGameInfo* g) {
  if (!g) return &kSystemProfileSnes;
  if (const LauncherConsoleProfile* p = launcher_profile_for_label(g->platform_label)) return p;
  // One of these five offers is enough. A record with an unknown label and only
  // window_size_offered set gets the PSX profile; one with none of them gets the SNES profile.
  const bool psx_like = g->pad_modes_offered || g->window_size_offered || g->renderer_choice_offered ||
                        g->bios_selectable || g->internal_resolution_offered;
  return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Needs m->profile, so it runs after choose_profile. The stored modes survive only if pad modes
// are offered and unlocked; under a lock they are overwritten with the locked mode.
void repair_pad_modes(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  if (!m->pad_mode_offered) return;
  const LauncherConsoleProfile* p = m->profile;
  for (int i = 0; i < LAUNCHER_MAX_PLAYERS; ++i) {
    if (!m->pad_mode_unlocked) {
      s.pad_mode[i] = m->pad_mode_lock;
    } else if (p->pad_types && p->pad_type_count > 0) {
      // A stored mode that the profile does not list falls back to the profile's first type, so
      // the order of pad_types matters.
      bool known = false;
      for (int t = 0; t < p->pad_type_count; ++t) known = known || s.pad_mode[i] == p->pad_types[t].type_id;
      if (!known) s.pad_mode[i] = p->pad_types[0].type_id;
    } else {
      // The order counts: an input source of 1 forces mode 2 whatever was stored. Mode 0 with
      // source 1 becomes 1 on this line and 2 on the next.
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      if (s.input_source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

void repair_display(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  // A label list takes precedence over the mask. With neither of them the stored aspect is kept as
  // it is.
  if (m->aspect_labels) {
    s.aspect = clampv(s.aspect, 0, m->aspect_count - 1);
  } else if (m->aspect_mask) {
    s.aspect = clampv(s.aspect, 0, 2);
    // A forbidden aspect steps down to the next allowed one. With mask 3 (bits 0 and 1) a stored 2
    // becomes 1; with mask 5 (bits 0 and 2) a stored 1 becomes 0 and a stored 2 stays.
    const bool wide = (m->aspect_mask >> 1) & 1, ultra = (m->aspect_mask >> 2) & 1;
    if (s.aspect == 1 && !wide) s.aspect = 0;
    if (s.aspect == 2 && !ultra) s.aspect = wide ? 1 : 0;
  }
  // Unlike the aspect, the layout is reset to 0 when the game has no list for it.
  s.display_layout = m->display_layout_labels ? clampv(s.display_layout, 0, m->display_layout_count - 1) : 0;
  if (m->window_size_offered && !in_list(s.window_width, kWindowWidths, 4)) s.window_width = 960;
  if (m->internal_resolution_offered) {
    if (s.supersampling == 0) s.supersampling = 1;
    s.supersampling = clampv(s.supersampling, 1, 4);
    // A resolution missing from the game's list becomes the list's first entry. Without a list the
    // stored value is kept.
    if (m->resolution_values && !in_list(s.internal_resolution, m->resolution_values, m->resolution_count))
      s.internal_resolution = m->resolution_values[0];
  }
  if (m->screen_kind_offered) {
    const LauncherConsoleProfile* p = m->profile;
    // A profile without names of its own counts as having four kinds, so a stored 5 becomes 3
    // there.
    const int kinds = p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    s.screen_kind = clampv(s.screen_kind, 0, kinds - 1);
  }
  if (m->texture_filter_offered) {
    if (m->texture_filter_values) {
      if (!in_list(s.texture_filter, m->texture_filter_values, m->texture_filter_count))
        s.texture_filter = m->texture_filter_values[0];
    } else {
      s.texture_filter = flag(s.texture_filter);
    }
  }
  // Values outside 1 to 4 become 4, so here an unset 0 selects the highest choice, not the lowest.
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

void repair_timing_and_input(LauncherModel* m) {
  RecompLauncherCSettings& s = m->settings;
  if (m->frame_interp_offered && !in_list(s.interp_fps, kInterpFps, 6)) s.interp_fps = 0;
  if (m->vsync_offered) {
    // Mode 4 is valid only where variable refresh is offered. Settings brought over from a setup
    // that had it fall back to 1.
    const bool ok = (s.vsync >= 1 && s.vsync <= 3) || (s.vsync == 4 && m->vrr_offered);
    if (!ok) s.vsync = 1;
  }
  if (m->language_labels) s.language = clampv(s.language, 0, m->language_count - 1);
  if (m->deadzone_offered) {
    // Rounded down to the 5 % steps the dead-zone cycle offers; players 1 and 2 share the setting.
    int32_t dz = s.deadzone_pct[0];
    // Integer division rounds toward zero, so negative values need their own branch to round down:
    // 13 gives 10, while -3 gives -((3 + 4) / 5 * 5) = -5. The clamp then turns -5 into 0 and
    // limits 58, rounded to 55, to 50.
    dz = dz >= 0 ? dz / 5 * 5 : -((-dz + 4) / 5 * 5);
    dz = clampv(dz, 0, 50);
    s.deadzone_pct[0] = s.deadzone_pct[1] = dz;
  }
  if (m->mouse_offered) {
    // A sensitivity that is not above zero means the mouse was never set up, and the whole group
    // gets its defaults, player 1's input source included. Written as a negation, the test catches
    // NaN as well. A positive value leaves the bindings alone and is only clamped.
    if (!(s.mouse_sensitivity > 0.0f)) {
      s.input_source[0] = 1;
      s.mouse_mode = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = clampv(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  // Zero, negative and NaN values mean unset and become 1.0, while a small positive value such as
  // 0.1 is raised to 0.25.
  if (m->gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? clampv(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
  // Only 0 means unset and becomes 8. A negative value is clamped to 1 and 40 to 16.
  if (m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clampv(s.ws_cells, 1, 16);
}

// in_netplay_views makes lobby_view_changed(1) fire once per visit, however often the player moves
// between netplay pages. It is set before the callback, so a nested call from there returns at
// once. launcher_model_set_view sends the matching 0.
void enter_netplay_views(LauncherModel* m) {
  if (!m->netplay_available || m->in_netplay_views) return;
  m->in_netplay_views = 1;
  if (m->lobby_view_changed) m->lobby_view_changed(1);
}

void begin_handoff(LauncherModel* m, const RecompLauncherCGameInfo* g) {
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  if (!m->netplay_handoff || !m->netplay_available || !np) return;
  // A missing callback counts as a failed handoff. Even then the netplay view opens; only the
  // values of the session are not taken over.
  const int ok = np->begin_handoff ? np->begin_handoff(np->user_data) : 0;
  enter_netplay_views(m);
  // Set directly, so this must come after launcher_model_init resets the view to 0, or the reset
  // would undo it.
  m->view = 3;
  if (!ok) return;
  copy_text(m->netplay_handoff_name, g->netplay_handoff_name);
  if (np->rollback_enabled) m->rollback = flag(np->rollback_enabled(np->user_data));
  if (np->input_delay) m->input_delay = np->input_delay(np->user_data);
  if (np->input_prediction) m->input_prediction = np->input_prediction(np->user_data);
  // A size below 2, or no callback to ask, gives a room of 6.
  const int room = np->room_size ? np->room_size(np->user_data) : 0;
  m->room_max_players = room < 2 ? 6 : room;
}

// Runs last among the wizard steps because the page depends on wizard_open. It also needs the job
// texts cleared beforehand, since a repair note is placed in job_status and a later reset would
// erase it.
void probe_toolchain(LauncherModel* m) {
  if (!m->toolchain_managed) {
    m->wizard_page = 1;
    m->toolchain_ready = 1;
    return;
  }
  // A managed toolchain without a query callback counts as not ready.
  m->toolchain_ready = flag(m->toolchain_is_ready && m->toolchain_is_ready());
  m->toolchain_update = 0;
  m->toolchain_update_skipped = 0;
  m->toolchain_installed_version[0] = m->toolchain_latest_version[0] = '\0';
  if (!m->toolchain_ready) {
    if (m->toolchain_repair_note)
      if (const char* note = m->toolchain_repair_note(); !empty(note)) copy_text(m->job_status, note);
  } else if (m->toolchain_update_available) {
    char installed[64] = {}, latest[64] = {};
    m->toolchain_update = flag(m->toolchain_update_available(installed, sizeof installed, latest, sizeof latest));
    // The callback may fill a buffer to its last byte, so both are terminated here before they are
    // read as strings. An empty version leaves the cleared text in the model.
    installed[63] = latest[63] = '\0';
    if (installed[0]) copy_text(m->toolchain_installed_version, installed);
    if (latest[0]) copy_text(m->toolchain_latest_version, latest);
  }
  // Page 0 is the toolchain page: an open wizard starts there if the toolchain is missing or an
  // update waits. With a ready toolchain and no update it starts on page 1.
  if (m->wizard_open)
    m->wizard_page = m->toolchain_ready && (!m->toolchain_update || m->toolchain_update_skipped) ? 1 : 0;
  else
    m->wizard_page = 1;
}

// Only the first player's keys get default names, and kP1Defaults is read for the first 12 alone:
// with 14 buttons, the last two show "(unbound)". The button count is capped at
// LAUNCHER_MAX_BUTTONS to stay inside the label arrays.
void seed_labels(LauncherModel* m) {
  const int buttons = m->profile ? std::min(m->profile->button_count, int32_t(LAUNCHER_MAX_BUTTONS)) : 12;
  for (int i = 0; i < buttons; ++i) {
    copy_text(m->key_label[0][i], i < 12 ? kP1Defaults[i] : "(unbound)");
    copy_text(m->key_label[1][i], "(unbound)");
    copy_text(m->pad_label[0][i], "(unbound)");
    copy_text(m->pad_label[1][i], "(unbound)");
  }
  for (auto& label : m->hotkey_label) label[0] = '\0';
}

// The full path of the medium, for the last-media side file; false when it cannot be formed or is too long (said
// on standard error: the next start will not find the medium there).
bool medium_full_path(const LauncherModel* m, std::string& out) {
  // An empty result passes the length test and returns false without a message; only an overlong
  // path is reported. 1023 characters plus the terminator exactly fill the 1024-byte buffer
  // launcher_model_init reads the remembered path into.
  out = full_path(m->rom_path);
  if (out.size() <= 1023) return !out.empty();
  std::fprintf(stderr, "[launcher] %s not remembered: its full path is longer than 1023 characters\n", m->rom_path);
  return false;
}

}  // namespace

// ---- launcher_model_init -----------------------------------------------------------------------------------------

extern "C" void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                                    const RecompLauncherCGameInfo* info, const char* cli_media_path) {
  // The order below matters. The record comes first because it sets the ranges the repairs use;
  // the profile comes before the pad, display and timing repairs that read it; the medium and the
  // BIOS state come before the decision to open the wizard; and that decision comes before
  // probe_toolchain picks the page.
  if (!m) return;
  // Zero is the base value that the rest builds on, so members not written later are off, empty or
  // null. Calling this on a model in use discards its whole state without releasing anything.
  std::memset(m, 0, sizeof *m);
  m->disc_selected = -1;
  // Without a record the model gets the same fallbacks copy_game_info would choose, since the
  // repairs need them: a fast-forward minimum of 0, for example, would let a speed of 0 through.
  if (info) {
    copy_game_info(m, info);
  } else {
    m->title = "Unknown Game";
    m->title_detail = "";
    m->player_count = 2;
    m->media_noun = "ROM";
    m->rom_sidecar_name = "rom.cfg";
    m->boxart_path = "assets/img/boxart.tga";
    m->assist_pad_index = -1;
    m->ff_min = m->ff_max = 2;
    m->ff_scale = 1;
  }
  if (settings) m->settings = *settings;

  repair_settings(m);
  take_assist_defaults(m, info);
  repair_filters(m);
  init_lobby(m);
  // The defaults are kept as a copy, without repairs. Only launcher_model_restore_defaults
  // corrects a few of their values when it puts them into use.
  if (info && info->defaults) {
    m->defaults = *info->defaults;
    m->has_defaults = 1;
  }
  RecompLauncherCSettings& s = m->settings;
  if (!m->adaptive_view_offered) s.adaptive_view = 0;
  // On entry a negative value means off and zero or more means on, so zero-filled settings start
  // with the cards enabled. From here on the fields hold 0 or 1.
  for (int32_t& e : s.memcard_enabled) e = e >= 0 ? 1 : 0;

  m->profile = choose_profile(info);
  // The profile's limit has to be applied before the room size is worked out and the pak ports are
  // counted, as both start from player_count.
  if (m->profile->max_players > 0) m->player_count = std::clamp(m->player_count, 1, m->profile->max_players);
  const int room = launcher_model_netplay_room_max_players(m, 0);
  // The service learns the room size and may answer with its rollback state. A negative answer
  // means none, and the value from init_lobby stays.
  if (m->netplay && m->netplay->set_max_players) {
    const int rollback = m->netplay->set_max_players(m->netplay->user_data, room);
    if (rollback >= 0) m->rollback = flag(rollback);
  }

  repair_pad_modes(m);
  for (int port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_pak(m, port);
  repair_display(m);
  if (m->renderer_choice_offered) launcher_model_apply_renderer_settings(m);
  repair_timing_and_input(m);

  // The medium: a remembered one may replace the command line's unless it was fixed before the game started.
  char remembered[1024];
  const char* media = cli_media_path;
  // With a locked medium the remembered path is not even looked up. Without a record the lookup
  // still takes place.
  if (!(info && info->media_locked) && lm_load_cached_rom_path(info, cli_media_path, remembered)) media = remembered;
  launcher_model_set_rom(m, media);
  if (info) {
    m->disc_locked = flag(info->media_locked);
    m->artwork_dir = info->artwork_dir;
    m->quick_mods_enabled = flag(info->quick_controls);
    m->home_layout = flag(info->home_tabs);
    m->game_running = flag(info->game_running);
  }
  // Needs the inspection callback from the record and the card paths from the settings. A slot
  // lacking either stays marked as not inspected, and launcher_model_memcard_blocks_used then uses
  // its fallbacks.
  lm_inspect_memcard(m, 0);
  lm_inspect_memcard(m, 1);

  m->view = 0;
  m->launch_action = 0;
  m->player = 0;
  m->wizard_open = 0;
  m->wizard_page = 1;
  m->toolchain_auto_download = 1;
  m->toolchain_zip_path[0] = '\0';
  m->confirm_bios_switch = m->bios_play_prompt = 0;
  m->job_running = 0;
  m->job_progress = -1.0f;
  m->job_title[0] = m->job_status[0] = m->job_detail[0] = '\0';
  m->build_output[0] = '\0';

  // With the callbacks cleared, a null check is enough elsewhere to leave an unmanaged toolchain
  // alone.
  if (!m->toolchain_managed) {
    m->toolchain_is_ready = nullptr;
    m->ensure_toolchain = nullptr;
    m->toolchain_update_available = nullptr;
  }
  // Placed ahead of the wizard decision, which reads bios_usable and bios_needs_prepare.
  launcher_model_refresh_bios_status(m);
  if (info) begin_handoff(m, info);
  if (m->setup_available) {
    // A size text of "--" counts as having no medium, even if rom_loaded is set.
    const bool no_medium = !m->rom_loaded || std::strcmp(m->rom_size_text, "--") == 0;
    // A BIOS that only needs preparing does not open the wizard by itself; one that is neither
    // usable nor preparable does.
    const bool bios_waits = m->bios_selectable && !m->bios_usable && !m->bios_needs_prepare;
    if (m->needs_setup || no_medium || bios_waits) m->wizard_open = 1;
  }
  probe_toolchain(m);
  seed_labels(m);
}

// ---- Commit ------------------------------------------------------------------------------------------------------

extern "C" void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out) {
  // The settings are handed out first and unconditionally. The returns after that only decide
  // whether the medium is remembered for the next start.
  if (!m) return;
  if (out) *out = m->settings;
  // Discs, sets and code-generation projects remember their medium through lm_persist_setup_sidecars.
  if (m->setup_available || m->disc_count >= 2 || m->profile->disc_media || !m->rom_path[0]) return;
  // A path that no longer opens is not remembered, so the side file keeps its earlier content.
  if (!file_opens(m->rom_path)) return;
  bool any_accepted = false;
  for (int i = 0; i < m->known_dump_count; ++i) any_accepted = any_accepted || m->known_dumps[i].accepted;
  const bool fingerprinted = m->has_built_from_crc32 || m->built_from_sha256_count || m->built_from_sha1_count;
  // Once the build knows a fingerprint or an accepted dump, only a verified medium is remembered.
  // With neither there is nothing to check against, and a file that opens is enough.
  if ((fingerprinted || any_accepted) && !(m->rom_loaded && m->rom_status == LAUNCHER_ROM_VERIFIED)) return;
  std::string full;
  if (!medium_full_path(m, full)) return;
  // Written twice: once with no directory given and once into the program's own directory, if that
  // can be found.
  lm_write_sidecar_in_dir(nullptr, m->rom_sidecar_name, full.c_str());
  char dir[1024];
  if (launcher_program_dir(dir, sizeof dir)) lm_write_sidecar_in_dir(dir, m->rom_sidecar_name, full.c_str());
}

// ---- Views and defaults ------------------------------------------------------------------------------------------

extern "C" void launcher_model_set_view(LauncherModel* m, uint32_t view) {
  // Numbers above 9 are ignored and the present view stays.
  if (!m || view > 9) return;
  // Only view 0 ends a netplay visit. Going from 3 to 1 and then to 0 calls lobby_view_changed(1)
  // on entering 3, nothing at 1, and lobby_view_changed(0) on reaching 0.
  const bool netplay_view = view == 3 || view == 7 || view == 8 || view == 9;
  if (netplay_view) {
    enter_netplay_views(m);
  } else if (view == 0 && m->in_netplay_views) {
    m->in_netplay_views = 0;
    if (m->lobby_view_changed) m->lobby_view_changed(0);
  }
  // Leaving view 3 closes the search, even when the next view is another netplay page.
  if (m->view == 3 && view != 3) m->lobby_search_open = 0;
  m->view = view;
}

// Returns static strings the caller must not free. Views 8 and 9 can be set but have no name here,
// so they give "?" like an unknown number.
extern "C" const char* launcher_view_name(uint32_t view) {
  static const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                            "Mods",      "Assist Tools", "Credits", "Lobby"};
  return view < 8 ? kViewNames[view] : "?";
}

// Sets the view directly, not through launcher_model_set_view, so a netplay visit in progress
// stays open and no callback is sent. The player index is held within 0 to 7.
extern "C" void launcher_model_open_config(LauncherModel* m, int32_t player) {
  if (!m) return;
  m->player = std::clamp(player, 0, 7);
  m->view = 2;
}

extern "C" int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

// Only raises the question; nothing changes until launcher_model_restore_defaults is called, and
// launcher_model_cancel_restore_defaults withdraws it.
extern "C" void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->has_defaults) m->confirm_restore = 1;
}

// Replaces the settings as a whole, paths and bindings included. Of the repairs made at
// initialisation, only those for rewind and run-ahead are repeated, the latter whether or not the
// game offers it.
extern "C" void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->has_defaults) return;
  m->settings = m->defaults;
  repair_rewind_and_run_ahead(m->settings, true);
  m->confirm_restore = 0;
}

extern "C" void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->confirm_restore = 0;
}

// Starts from the game's player count and lets the service override it with an answer of at least
// 2. The result lies between 2 and 8: a one-player game still gets 2, an answer of 12 gives 8, and
// an answer of 1 is ignored.
extern "C" int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan) {
  if (!m) return 2;
  int players = m->player_count <= 0 ? 2 : m->player_count;
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  if (m->netplay_available && np && np->room_max_players) {
    const int answer = np->room_max_players(np->user_data, lan != 0);
    if (answer >= 2) players = answer;
  }
  return std::clamp(players, 2, 8);
}

// Folds only the letters A to Z, independent of the locale, so other bytes must match exactly. A
// null pointer equals nothing, not even another null. The final comparison catches differing
// lengths: "Ab" and "abc" agree for two characters, then the terminator meets 'c' and the result
// is 0.
extern "C" int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    const unsigned char lx = x >= 'A' && x <= 'Z' ? x + 32 : x, ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (lx != ly) return 0;
  }
  return *a == *b ? 1 : 0;
}

// The limits apply in turn. Four players on a PSX without multitap give 2 ports; four players
// elsewhere with a port limit of 1 give 1; eight players with pak_per_player set give 4. It reads
// player_count, the profile and the multitap setting, so it is meaningful only once those are
// settled.
extern "C" int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  int ports = std::clamp(m->player_count, 1, 8);
  if (is_psx(m) && ports > 2 && !m->settings.multitap) ports = 2;
  if (!(m->profile && m->profile->pak_per_player)) ports = std::min(ports, std::max(m->pak_port_limit, 0));
  return std::min(ports, 4);
}
