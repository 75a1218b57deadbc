// Devices, window, audio and presenters at start: after the video configuration, start-up creates the emulated
// devices in a fixed order and the players' pads, mounts the disc, then sets up either a headless run or the
// player's window (SDL hints and input, the audio device with its resampling ring, the window, the OpenGL
// context with dynamic resolution, the in-game menu, bezel artwork and, when no GPU renderer is active, the SDL
// software presenter), and installs the per-vblank host frame as the GPU's vblank callback. Every failure of the
// window path ends start-up with 1. Main thread.
//
// Contents: state; players; the CD-ROM and the disc; headless; window and presenters; host_devices_start.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/spu.h"
#include "cdrom_spu/spu_shadow.h"
#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "debug/debug_traces.h"
#include "debug/freeze_watchdog.h"
#include "disc/disc_identity.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/disc_choice.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "host/disc_tray.h"
#include "gpu/ws_engine.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/menu_host.h"
#include "host/osd.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "input/debug_input.h"
#include "input/input_config.h"
#include "input/memcard.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_file.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_entries.h"
#include "present/present_swap.h"
#include "state/netplay.h"

namespace fs = std::filesystem;

// Stays null until create_window makes the player's window. A headless run never sets it and, when
// it wants OpenGL, uses s_headless_gl_window instead.
SDL_Window* sdl_window = nullptr;
// Created by start_software_presenter only when neither OpenGL nor Vulkan is active, so code that
// presents must expect null here.
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
int32_t sdl_texture_width = 0, sdl_texture_height = 0;
uint32_t* sdl_pixel_buf = nullptr;
size_t sdl_pixel_buf_capacity = 0;
// Set by start_headless_opengl alone, which puts it back to null when it refuses the renderer.
SDL_Window* s_headless_gl_window = nullptr;

namespace {

// Guards the registrations that belong to the process and not to one start: a second pass would
// otherwise add the exit handlers again and start the heartbeat twice.
bool s_first_run_done = false;
HostDiscTrayContext s_tray;
// Kept at file scope because memcard_init_slots is given their c_str() pointers. Those pointers
// hold until the next start assigns the strings again.
std::string s_card1, s_card2, s_card_folder;

// ---- Players -----------------------------------------------------------------------------------------------------
void start_players(HostStartup& ctx) {
  const std::string* devices[2] = {&ctx.p1_device, &ctx.p2_device};
  const int modes[2] = {ctx.p1_mode, ctx.p2_mode};
  const int deadzones[2] = {ctx.p1_deadzone, ctx.p2_deadzone};
  for (int p = 0; p < 2; ++p) {
    PlayerInput& pl = g_players[p];
    // The call has two results: it returns the source (0 none, 1 keyboard, 2 pad) and also writes
    // the wanted pad's name into pl.device, empty when any pad will do.
    pl.source = uint32_t(host_player_source(*devices[p], pl.device));
    pl.mode = uint32_t(modes[p]);
    // The value is stored as configured, so it may be negative for "not set". In a windowed run
    // start_input later replaces it with the resolved threshold.
    pl.axis_threshold = deadzones[p];
  }
  // Netplay takes the pads from the session. Returning here keeps this machine's own port settings
  // from being laid over them.
  if (ctx.netplay.enabled) {
    sio_netplay_canonicalize_session_pads();
    return;
  }
  for (int port = 0; port < 2; ++port) {
    const PlayerInput& pl = g_players[port];
    // Port 0 also counts as connected when developer input is enabled, even with source 0, so
    // scripted input has a pad to arrive on. Port 1 needs a source of its own.
    sio_set_pad_connected(port, pl.source != 0 || (port == 0 && dev_any_input_enabled()) ? 1 : 0);
    // 128 is the centre of a 0 to 255 stick axis, so both sticks start at rest. Only mode 1 starts
    // as an analog pad; mode 2 starts digital and, by the next line, is also not config capable.
    sio_set_pad_analog(port, pl.mode == 1 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL, 128, 128, 128, 128);
    sio_set_pad_config_capable(port, pl.mode != 2 ? 1 : 0);
  }
}

// ---- The CD-ROM and the disc -------------------------------------------------------------------------------------
// kHostContinue, or the "Disc Could Not Be Mounted" exit.
int start_cdrom(HostStartup& ctx) {
  cdrom_init(ctx.run_disc.empty() ? nullptr : ctx.run_disc.c_str());
  // Only a path that was given and did not mount ends the start. An empty path is a valid start
  // without a disc.
  if (!ctx.run_disc.empty() && !cdrom_has_disc()) return host_disc_not_mounted(plat_path_to_utf8(ctx.chosen_disc));
  if (ctx.disc_roster.size() >= 2) {
    std::vector<std::string> paths;
    for (const fs::path& p : ctx.disc_roster) paths.push_back(plat_path_to_utf8(normalize_disc_path_for_launch(p)));
    // The pointers are collected in a second pass on purpose: while `paths` still grows, its
    // strings can move and earlier c_str() pointers would dangle.
    std::vector<const char*> ptrs;
    for (const std::string& p : paths) ptrs.push_back(p.c_str());
    const int index = roster_index_for_disc(ctx.disc_roster, ctx.chosen_disc);
    // The roster index counts from 0 and the disc number from 1, so index 1 becomes disc 2. A
    // chosen disc that is not in the roster gives a negative index and keeps the number already
    // selected.
    const int number = index >= 0 ? index + 1 : ctx.selected_disc;
    cdrom_disc_roster_set(ptrs.data(), uint32_t(ptrs.size()), number);
    ctx.selected_disc = number;
    TovrikV4::mod_runtime_set_mounted_disc_resolver(host_mounted_disc_path, host_mounted_disc_number);
  }
  // The context holds pointers to the fields of `ctx`, not copies, and the hook gets the address
  // of this static. The HostStartup must therefore live as long as the hook can be called.
  s_tray = HostDiscTrayContext{&ctx.selected_disc, &ctx.run_disc, &ctx.chosen_disc, g_lnch_settings_path};
  psx_disc_tray_set_host_hook(host_disc_inserted, &s_tray);
  psx_runtime_menu_init();

  for (const TovrikV4::RuntimeConfig::WarmCdRoute& r : ctx.warm_cd_routes) {
    std::vector<int32_t> lbas(r.lbas.begin(), r.lbas.end());
    cdrom_register_warm_route(int32_t(r.arm_lba), lbas.data(), uint32_t(lbas.size()), int32_t(r.instant_max_per_frame));
    std::printf("tovrik: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", int(r.arm_lba),
                lbas.size(), int(r.instant_max_per_frame));
  }

  // Cleared first, so that a start without a disc, or with a disc whose region is not found, ends
  // in video mode 0.
  ctx.disc_pal = false;
  if (!ctx.run_disc.empty()) {
    // Only the region is wanted here; the launch check already compared the image with the title's.
    const TovrikV4::DiscIdentity id = TovrikV4::identify_disc(plat_path_from_utf8(ctx.run_disc), ctx.title_id,
                                                              ctx.disc_crc, ctx.has_disc_crc, false, nullptr);
    ctx.disc_pal = id.region == "PAL";
    if (!id.region.empty())
      std::printf("tovrik: disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
  }
  // This has to follow the identification above, which decides disc_pal, and precede the cadence
  // sync, which goes by the video standard just set.
  gpu_set_power_on_video_mode(ctx.disc_pal ? 1 : 0);
  sync_guest_cadence_to_video_standard();

  if (!ctx.game_config_path.empty()) {
    const std::string exe = plat_path_to_utf8(ctx.game_exe);
    arm_text_image_guard(exe.c_str(), ctx.load_address, ctx.run_disc.c_str());
    mod_runtime_enable_disc_patches();
  }

  int divisor = host_disc_speed_divisor(ctx.has_disc_speed ? ctx.disc_speed : std::string());
  // Zero is a real choice here (instant), so the mod's value counts from 0 upwards and only a
  // negative one means "no override". With "2x" configured and a mod value of 0, the divisor is 0.
  if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
  cdrom_set_game_speed(divisor);
  // Unlike the divisor, a rate of 0 means "not set": the mod's rate is taken first, then the
  // configured one, and with neither the drive keeps the rate it has.
  if (g_mod_disc_instant_rate > 0) cdrom_set_instant_rate(g_mod_disc_instant_rate);
  else if (ctx.instant_max_per_frame > 0) cdrom_set_instant_rate(int32_t(ctx.instant_max_per_frame));
  if (divisor != 1)
    std::printf("tovrik: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                cdrom_get_instant_rate());
  return kHostContinue;
}

// The width of a notice row: every screen of 4:3 or wider shows the doubled 8 x 8 font's picture whole at its margin
// up to (640 - 2 x 8) / 16 = 39 characters a row, whatever its scale.
constexpr size_t kCardNoticeWidth = 39;

// `text` broken at spaces into rows of at most `width` characters (never inside a word); a word longer than a row
// is cut and ends in "...".
std::vector<std::string> wrap_words(const std::string& text, size_t width) {
  // With width 39, "card2.mcd: in use by another copy of the game" gives "card2.mcd: in use by
  // another copy of" (36 characters), since " the" would make 40, and then "the game". Empty text
  // gives no rows.
  std::vector<std::string> rows;
  std::string row;
  for (size_t at = 0; at < text.size();) {
    // Without a further space, find returns npos and min turns it into the end of the text. `at`
    // then lands past the end and the loop stops.
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    // An empty word comes from a leading or doubled space; skipping it collapses runs of spaces
    // into one.
    if (word.empty()) continue;
    // The subtraction is unsigned, so `width` must be at least 3. At 39, a longer word keeps 36
    // characters plus the dots.
    if (word.size() > width) word = word.substr(0, width - 3) + "...";
    // The 1 stands for the space that would join the word to the row. The comma keeps both the
    // push and the clear under the condition.
    if (!row.empty() && row.size() + 1 + word.size() > width) rows.push_back(row), row.clear();
    row += (row.empty() ? "" : " ") + word;
  }
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// `rows` kept to its first `keep`, the last kept row then ending in "..." (words dropped until it fits).
void cut_rows(std::vector<std::string>& rows, size_t keep, size_t width) {
  // Rows that already fit are left without dots. `keep` must be at least 1, because back() below
  // needs a row to exist.
  if (rows.size() <= keep) return;
  rows.resize(keep);
  std::string& last = rows.back();
  while (last.size() + 3 > width && last.find(' ') != std::string::npos) last.resize(last.rfind(' '));
  // Reached with a single word left that is still too long: at width 39 a word of 38 characters is
  // cut to 36, and the dots bring it to 39.
  if (last.size() + 3 > width) last.resize(width - 3);
  last += "...";
}

// The player in the window sees no standard error: each card left out is named on the screen at start, one line per
// card with its file and a reason a player reads ("card2.mcd: in use by another copy of the game"), wrapped at spaces
// to fit the screen; the terminal's lines keep the details (the holder's process, the system's error).
void notice_refused_cards() {
  std::vector<std::vector<std::string>> lines;
  for (int port = 0; port < 2; ++port) {
    const char* why = memcard_refusal_shown(port);
    if (!why) continue;
    // Zeroed so that the name falls back to "card 1" or "card 2" below if no path is filled in.
    char path[MEMCARD_PATH_MAX] = {};
    memcard_debug_info(port, path, nullptr, nullptr, nullptr);
    const char* slash = std::strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    if (name.empty()) name = "card " + std::to_string(port + 1);
    lines.push_back(wrap_words(name + ": " + why, kCardNoticeWidth));
  }
  if (lines.empty()) return;
  // Every card keeps at least its first row; the first takes what the others leave.
  size_t left = HOST_OSD_NOTICE_LINES;
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Holds back one row for each card still to come. With 3 lines and two cards of two rows each,
    // the first may keep 3 - 1 = 2, which leaves 1, so the second is cut to one row ending in
    // dots. The floor of 1 also meets what cut_rows needs.
    cut_rows(lines[i], std::max<size_t>(1, left - (lines.size() - 1 - i)), kCardNoticeWidth);
    // The floor can keep a row when nothing is left, so the subtraction is capped; `left` is
    // unsigned and would wrap.
    left -= std::min(left, lines[i].size());
    for (const std::string& row : lines[i]) text += (text.empty() ? "" : "\n") + row;
  }
  host_osd_push(text.c_str(), 8000);
}

void start_cards_and_services(HostStartup& ctx) {
  s_card_folder = plat_path_to_utf8(ctx.has_memcard_dir ? ctx.memcard_dir : ctx.exe_dir / "memcards");
  // Both card strings must have their final value before `paths` is built, because it stores their
  // c_str() pointers and a later assignment could invalidate them.
  s_card1 = plat_path_to_utf8(ctx.card1);
  s_card2 = plat_path_to_utf8(ctx.card2);
  const MemcardSlotPaths paths{s_card1.c_str(), ctx.enable1 ? 1 : 0, s_card2.c_str(), ctx.enable2 ? 1 : 0};
  memcard_init_slots(s_card_folder.c_str(), &paths);
  // Must come after memcard_init_slots, since the refusals it reports arise when the slots are
  // opened.
  notice_refused_cards();
  debug_server_apply_request(ctx.debug_port);
  if (!s_first_run_done) {
    s_first_run_done = true;
    // Exit handlers run in the reverse order of registration, so the options are saved before the
    // cards are flushed.
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
  }
  if (ctx.entry_pc) fntrace_set_game_range(ctx.entry_pc, 0, 0);
}

// The audio path without a device: the SPU's output is still moved on (and thrown away) so that it never backs up.
void start_audio_without_device() {
  audio_trace_init();
  psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
  // The same rule that decides whether output is suppressed applies without a device, so the gate
  // is installed here too.
  spu_set_output_gate(spu_output_suppressed);
  if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2 ? 1 : 0);
}

// ---- Headless ------------------------------------------------------------------------------------------------------
int start_headless_opengl() {
  std::string error;
  if (!host_sdl_video_init(false, &error)) {
    std::fprintf(stderr, "tovrik: hidden OpenGL SDL init failed: %s\n", error.c_str());
    return 1;
  }
  // SDL reads the OpenGL attributes when it creates the window, so they have to be set before it.
  configure_core_gl_context_attributes();
  s_headless_gl_window = host_sdl_create_window("tovrik hidden OpenGL validation", 640, 480,
                                                kHostWindowOpenGL | kHostWindowHidden, &error);
  if (!s_headless_gl_window) {
    std::fprintf(stderr, "tovrik: hidden OpenGL window failed: %s\n", error.c_str());
    host_sdl_quit();
    return 1;
  }
  // A hidden window has no display to keep pace with, so swaps must not wait. This and the next
  // settings are given before the context is initialised.
  gl_renderer_set_swap_interval(0);
  // An environment value of 0 or more wins over the configured one, so 0 there turns the effect
  // off even when the settings have it on; a negative value means it is not set.
  gl_renderer_set_post_aa(g_video_post_aa_env >= 0 ? g_video_post_aa_env : g_video_post_aa);
  gl_renderer_set_bloom(g_video_bloom);
  gl_renderer_set_post_shader(g_video_post_shader.c_str());
  g_gl_active = gl_renderer_init_context(s_headless_gl_window) ? 1 : 0;
  // A working context is not enough: the renderer's back end must be the OpenGL one and the window
  // must really be hidden. Failing any of the three ends the start, so a headless OpenGL run
  // cannot quietly become a software one.
  if (g_gl_active && gr_backend() == 1 && host_sdl_window_hidden(s_headless_gl_window)) {
    // Reads back the scale the renderer actually uses. It is left alone when netplay keeps the
    // simulation at native scale.
    if (!s_netplay_sim_native_scale) g_video_scale = gr_scale();
    gl_renderer_set_interpolation(0, 0, 0, 59.94, 0);
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    std::printf("tovrik: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
    return kHostContinue;
  }
  std::fprintf(stderr, "tovrik: hidden OpenGL validation unavailable; refusing fallback\n");
  // The renderer is shut down before its window is destroyed, because its context was made for
  // that window.
  if (g_gl_active) gl_renderer_shutdown();
  g_gl_active = 0;
  host_sdl_destroy_window(s_headless_gl_window);
  s_headless_gl_window = nullptr;
  host_sdl_quit();
  return 1;
}

// ---- Window and presenters -------------------------------------------------------------------------------------------
void sdl_hints() {
  // "1" asks SDL for linear filtering and "0" for nearest. SDL applies this when a texture is
  // created, so it must be set before start_staging makes one.
  host_sdl_set_hint("SDL_RENDER_SCALE_QUALITY", g_video_aa ? "1" : "0");
  // The joystick hints are read when SDL's joystick support starts, which is why host_window_start
  // calls this before host_sdl_video_init. This one keeps pads reporting while the window is not
  // focused.
  host_sdl_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  host_sdl_set_hint("SDL_JOYSTICK_HIDAPI", "1");
  host_sdl_set_hint("SDL_JOYSTICK_RAWINPUT", "0");
  host_sdl_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", true);
  host_sdl_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1");
}

void start_input(const HostStartup& ctx) {
  load_input_config(ctx.argv0.c_str());
  const int dz = host_controller_deadzone(ctx.deadzone);
  const int own[2] = {ctx.p1_deadzone, ctx.p2_deadzone};
  // A player's own value wins when it is 0 or more, otherwise the shared one applies. With p1 at
  // -1, p2 at 40000 and no shared value, the thresholds are 3277 and 32767.
  for (int p = 0; p < 2; ++p) g_players[p].axis_threshold = own[p] >= 0 ? std::min(own[p], 32767) : dz;
  controller_deadzone = g_players[0].axis_threshold;
  refresh_player_devices();
}

// Any one of these holds the software presenter and the staging buffer at native size, whatever
// g_video_scale says.
bool netplay_flags() { return s_netplay_gl_present || s_netplay_sim_native_scale || s_netplay_sw_gpu_locked; }

int create_window(const HostStartup& ctx) {
  const bool gl = g_video_renderer == 1;
  uint32_t flags = kHostWindowResizable;
  g_video_hidpi_window = 0;
  if (gl) {
    // As for the hidden window, the attributes only count if they are set before the window is
    // created.
    configure_core_gl_context_attributes();
    flags |= kHostWindowOpenGL;
    const int request = host_ir_request_in_force();
    // The full pixel density is requested only when the picture can use it: a scale of 2 or more,
    // or a request of -1 or -2, which start_opengl works out from the window's display pixels.
    if (g_video_scale_applies && (g_video_requested_scale >= 2 || request == -1 || request == -2)) {
      flags |= kHostWindowHighDpi;
      g_video_hidpi_window = 1;
    }
  }
  // Hidden wins over full screen: clearing g_fullscreen here keeps the call below from putting the
  // hidden window into full screen.
  if (g_hidden_window) {
    g_fullscreen = 0;
    flags |= kHostWindowHidden;
  }
  // Only the width is configured. The height goes in as 0 and is filled in from the aspect ratio.
  int w = g_video_win_w, h = 0;
  clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
  std::string error;
  sdl_window = host_sdl_create_window(ctx.window_title.c_str(), w, h, flags, &error);
  if (!sdl_window) {
    std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", error.c_str());
    return 1;
  }
  psx_apply_window_icon(sdl_window, ctx.argv0.c_str());
  psx_debug_set_game_window(sdl_window);  // the window the debug server's pushed events belong to
  // The saved full-screen state describes an earlier window, so it is reset before the new one is
  // switched.
  s_window_fullscreen = PsxWindowFullscreen{};
  // A failure here is only printed; the start goes on with the window as it is.
  if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, g_fullscreen) != 0)
    std::fprintf(stderr, "Fullscreen setup failed: %s\n", host_sdl_error());
  refresh_host_display_cadence(1, 1);
  return kHostContinue;
}

void load_bezel(const HostStartup& ctx) {
  // The artwork is handed to the OpenGL renderer, so start_opengl calls this only once it is
  // settled whether that renderer stays active.
  if (g_bezel_path.empty() || !g_gl_active) return;
  const std::string path = plat_path_to_utf8(anchor_on_exe_dir(ctx.argv0.c_str(), plat_path_from_utf8(g_bezel_path)));
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  std::string error;
  // The upload runs only if the decoding succeeded and filled in the size. Missing or unreadable
  // artwork never stops the start.
  if (host_decode_rgba_file(path, &rgba, &w, &h, &error) && gl_renderer_set_bezel(rgba.data(), w, h))
    std::printf("tovrik: bezel artwork %dx%d from %s\n", w, h, path.c_str());
  else
    std::printf("tovrik: bezel artwork not loaded: %s\n", path.c_str());
}

void start_opengl(const HostStartup& ctx) {
  const int request = host_ir_request_in_force();
  // A request of 0 leaves the scale untouched. A fixed request goes through the calculation only
  // when a line limit for supersampling is set; -1 and -2 always do, as they have no scale of
  // their own.
  if (request && g_video_scale_applies && (request == -1 || request == -2 || g_video_ss_disable_at_lines > 0)) {
    const int px = match_display_px_h(sdl_window);
    const int ss = display_supersample(sdl_window);
    // `ss` is in thousandths, so 2000 means 2x; the printed line below divides it back.
    const int scale = psx_host_enh_render_scale(request, g_video_ref_lines, px, 32, ss, g_video_match_max_lines,
                                                g_title_scale, g_video_mod_supersample_chosen);
    gr_set_scale(scale);
    // This is the scale asked for. What the renderer grants is read back into g_video_scale
    // further down, after the context exists.
    g_video_requested_scale = scale;
    const char* label = psx_ir_label_for(request == -2 ? -1 : request);
    std::printf("tovrik: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                label ? label : "custom", px, scale, ss / 1000.0);
  }
  gl_renderer_set_swap_interval(present_effective_swap_interval());
  // The environment overrides the setting in both directions: 0 turns dynamic resolution off, any
  // other value from 1 turns it on, and a negative value leaves the setting in force.
  const bool dynres = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
  gl_renderer_set_dynamic_resolution(dynres && g_video_scale_applies ? 1 : 0);
  gl_renderer_set_post_aa(g_video_post_aa_env >= 0 ? g_video_post_aa_env : g_video_post_aa);
  gl_renderer_set_bloom(g_video_bloom);
  gl_renderer_set_post_shader(g_video_post_shader.c_str());
  g_gl_active = gl_renderer_init_context(sdl_window) ? 1 : 0;
  if (g_gl_active && gr_backend() != 1) {
    // A context without the renderer's back end can neither draw nor present the guest's frames: the software
    // back end and the SDL presenter take over, as when the context fails.
    std::printf("tovrik: OpenGL context ready, but this build has no OpenGL back end; presenting in software\n");
    gl_renderer_shutdown();
    g_gl_active = 0;
  }
  dynres_setup();
  psx_video_current(&g_video_boot);
  recomp_overlay_setup(ctx.argv0.c_str());
  load_bezel(ctx);
  if (g_gl_active) {
    // Netplay keeps the simulation at native scale. Setting that flag also makes netplay_flags
    // true, so start_staging, which runs later, allocates for 1x.
    if (ctx.netplay.enabled || s_netplay_gl_present) {
      gl_renderer_set_cpu_auth_dual(1);
      g_gl_fbo_present = 0;
      s_netplay_sim_native_scale = 1;
    } else {
      // The renderer may run at another scale than the one requested, so later sizes are based on
      // what it reports.
      g_video_scale = gr_scale();
    }
  } else {
    // Without OpenGL everything tied to it is undone together: the software back end is selected
    // and the netplay present flag cleared, so that no later step counts on a GL presenter.
    gr_set_backend(0);
    gl_renderer_set_cpu_auth_dual(0);
    s_netplay_gl_present = 0;
    g_gl_fbo_present = 1;
    if (ctx.netplay.enabled) {
      gr_set_scale(1);
      g_video_scale = 1;
    }
  }
  // The guest's rate comes from its frame period: 20 ms gives 1000 / 20 = 50 frames a second. A
  // period of 0 falls back to 59.94, which also avoids the division by zero.
  gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz, g_frame_interpolation_fps,
                                g_frame_period_ms > 0 ? 1000.0 / g_frame_period_ms : 59.94,
                                g_frame_interpolation_blend);
  gl_renderer_set_interpolation_source(g_frame_interpolation_source);
}

int start_software_presenter() {
  // SDL looks at this hint when the renderer is created, so it has to come first.
  host_sdl_set_hint("SDL_RENDER_DRIVER", "opengl");
  sdl_renderer = psx_sdl_create_renderer(sdl_window, present_effective_swap_interval() != 0 ? 3 : 1);
  std::string error;
  // If the preferred renderer is refused, SDL's default choice is tried. Only when both fail does
  // the start end, and the message is then that of the second attempt.
  if (!sdl_renderer) sdl_renderer = host_sdl_create_default_renderer(sdl_window, &error);
  if (!sdl_renderer) {
    std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", error.c_str());
    return 1;
  }
  // The logical size grows with the scale: 2x at 4:3 gives 480 x 2 = 960 lines and 4 x 960 / 3 =
  // 1280 columns. With a netplay flag set it stays at 640 x 480.
  const int lh = netplay_flags() ? 480 : 480 * std::max(1, g_video_scale);
  // An unset aspect part falls back to that of 4:3, which also keeps the divisor below from being
  // 0.
  const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 4, den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
  g_logical_w = num * lh / den;
  host_sdl_renderer_logical_size(sdl_renderer, g_logical_w, lh);
  return kHostContinue;
}

int start_staging() {
  // The buffer grows with the square of the scale, so it is held between 1 and 4. The 368640 below
  // is 640 x 576, one frame at 1x; at 2x it becomes 4 x 368640 = 1474560.
  const int s = netplay_flags() ? 1 : std::min(std::max(1, g_video_scale), 4);
  if (!ensure_sdl_pixel_buf_capacity(size_t(s) * size_t(s) * 368640u)) {
    std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
    return 1;
  }
  // Only the SDL presenter draws from this texture. At 2x it is 1280 x 1152.
  if (!g_gl_active && !g_vk_active) {
    const int t = netplay_flags() ? 1 : std::max(1, g_video_scale);
    if (ensure_sdl_present_texture(640 * t, 576 * t) != 0) return 1;
  }
  log_present_cadence();
  return kHostContinue;
}

}  // namespace

int host_window_start(HostStartup& ctx) {
  // The order matters: hints before SDL starts, input after it, the window before anything that
  // draws into it, and the software presenter only once it is known that no GPU renderer took
  // over.
  sdl_hints();
  std::string error;
  if (!host_sdl_video_init(true, &error)) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", error.c_str());
    return 1;
  }
  start_input(ctx);
  // Opens the device when it can, and without one still moves the SPU's output on; neither is fatal.
  psx_audio_start(int32_t(ctx.audio_buffer_ms));
  int rc = create_window(ctx);
  if (rc != kHostContinue) return rc;
  // Has no result to check: if OpenGL cannot be used, g_gl_active stays 0 and the software
  // presenter below takes the window over.
  if (g_video_renderer == 1) start_opengl(ctx);
  latency_ring_set_backend(g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software");
  latency_ring_set_present_mode(present_effective_swap_interval());
  if (!g_gl_active && !g_vk_active && (rc = start_software_presenter()) != kHostContinue) return rc;
  if ((rc = start_staging()) != kHostContinue) return rc;
  // start_opengl takes this snapshot itself; here it is taken for a start that still has none.
  if (!g_video_boot_valid) psx_video_current(&g_video_boot);
  return kHostContinue;
}

// ---- Small rules ------------------------------------------------------------------------------------------------------
int host_player_source(const std::string& configured, char name[40]) {
  // Clearing all 40 bytes and later copying at most 39 keeps the name terminated, however long the
  // configured text is.
  std::memset(name, 0, 40);
  const std::string trimmed = trim_copy(configured);
  std::string lower = trimmed;
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold in non-ASCII text.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty() || lower == "none") return 0;
  if (lower == "keyboard") return 1;
  if (lower == "auto" || lower == "gamepad" || lower == "controller") return 2;
  // Copies the trimmed text and not the lowered one, so a device name keeps its capitals. Source 2
  // with a name means that pad; "auto" returns 2 with the name left empty.
  std::strncpy(name, trimmed.c_str(), 39);
  return 2;
}

int host_controller_deadzone(int configured) {
  // Negative means not set and gives 3277, about a tenth of the axis range of 32767. An explicit 0
  // is kept as no dead zone.
  if (configured < 0) return 3277;
  return std::min(configured, 32767);
}

int host_disc_speed_divisor(const std::string& speed) {
  // The comparison is exact, so "4X" or an empty string ends at 1, normal speed. 0 stands for
  // instant and is not used as a number to divide by in this file.
  if (speed == "instant") return 0;
  if (speed == "4x") return 4;
  if (speed == "2x") return 2;
  return 1;
}

// ---- Devices, window, audio and presenters -----------------------------------------------------------------------------
int host_devices_start(HostStartup& ctx) {
  dma_init();
  mdec_init();
  timers_init();
  interrupts_init();
  sio_init();
  psx_event_step_conservative_env_init();
  // Needs sio_init to have run, because it sets the state of the pads on the ports.
  start_players(ctx);

  // The choice is made before spu_init, so the SPU starts with it already in force.
  spu_shadow_set_enabled(g_audio_spu_hq);
  if (g_audio_spu_hq) std::printf("tovrik: SPU float-shadow enabled (verified-enhancement)\n");
  spu_init();

  int rc = start_cdrom(ctx);
  if (rc != kHostContinue) return rc;
  start_cards_and_services(ctx);

  if (g_headless) {
    start_audio_without_device();
    if (g_headless_opengl && (rc = start_headless_opengl()) != kHostContinue) return rc;
    if (!g_headless_opengl) std::printf("tovrik: headless frontend enabled\n");
  } else if ((rc = host_window_start(ctx)) != kHostContinue) {
    return rc;
  }

  // Can only be asked once the renderer is settled. It catches both the headless run and a window
  // that fell back to software, for a title whose netplay profile cannot do without these banks.
  if (ctx.netplay.enabled && psx_mod_netplay_requires_texture_banks() && !psx_mod_texture_banks_supported()) {
    std::fprintf(stderr, "tovrik: this title's netplay profile requires OpenGL retained texture banks; the backend is "
                         "unavailable\n");
    return 1;
  }
  // Installed last, after every step that can fail, so the host frame is never called for a window
  // or presenter that is only half set up.
  gpu_set_vblank_callback(sdl_vblank_present);
  // Redirected output is usually buffered; flushing puts the start-up lines in the log before the
  // game runs.
  std::fflush(stdout);
  std::fflush(stderr);
  return kHostContinue;
}
