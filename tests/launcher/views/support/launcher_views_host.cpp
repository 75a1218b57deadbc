// The launcher views' test host: a launcher as the product starts it (recomp_launcher_run_window over a PlayStation
// game record: window, model, the console's theme, the frame loop), with a scenario's game record and model fields. The window tests run it
// as a child and judge it only from outside: its window's pixels, its files, its standard error and its exit code
// (the frame loop's result). Main thread, plus the job and commit threads the scenario's callbacks run on.
//
//   launcher_views_host <scenario> [key=value ...]
//
// Scenarios: idle; cards (the memory-card manager opened on the second frame over the card files `card1` and `card2`,
// no_service=1 handing it a card service that cannot be created; every change of its notice or of its being open is
// reported on standard error, the notices also appended to the file `card_log`; once the file `card_poke` appears,
// card 2's first save is deleted from its draft, as a change made behind an open dialog ("host: card 2 draft
// changed" in the log); foreign_drag=N makes every left-button drag carry an N-byte save payload from outside the
// manager ("host: foreign payload over a target" once a target hovers it);
// job (a rebuild job whose callback waits for the file `gate`, reporting `status`); prepare (the
// runtime's disc preparation on `dump`, with the job deadline `deadline_ms`); commit (a background mod preparation by
// the scripted provider below); running (the runtime's own mod provider with the launcher opened over a running game);
// pick (a pick request opened on the second frame: `road` builtin opens the built-in browser, ui asks through ui_pick,
// rom asks for the disc through rom_pick_request and ui_pick; each on_done call appends "<request title>:<path or
// (null)>" to the file `answers`). Keys: title, status, gate, dump, deadline_ms, cancellable, ignore_cancel, result,
// error, progress_text, capture; for pick: road, kind, pick_title, patterns (comma-separated), filter_label,
// start_path, embedded, answers, replace (a second request replaces the first on the third frame), chain (the first
// answer opens a request titled "Chained pick"); settings (the settings page's record, keys in settings_scenario.h,
// with display's offers and mods_root); display (the DISPLAY section in a test window `width` pixels wide at
// the window's top left, over the record `offers` names: psx as the host front end fills it for this title, none with
// every display offer clear (but VSync and the HD pack with vsync_offered=1, hdpack_offered=1), all with every offer
// and a list for each (no_aa=1 leaves antialiasing out, experimental=1 tags the aspect row); `measure` lists labels
// whose rendered widths it reports, "|"-separated; `mods_root` starts the runtime's mod provider on that folder, and
// the file `feature_off` switches `feature` of `package` off once it appears; kit=1 adds the row kit's own rows below
// the section; `set` lists settings fields to preset as name:value, "|"-separated, before the model repairs them,
// `late_set` the same on the model after its start); mods (the mods page's provider: `mods_root` starts the
// runtime's on that folder, else scripted_mods.h's, whose feature provider refuses switching `refuse` off with
// `refusal`, or with packages=1 its packages-only one; quick=1 offers the Quick Mods list; at exit the page's tab
// and selections are reported). Keys of every scenario: disc=1 (a chosen, verified disc from the
// first frame on), mods=1 (a provider whose commit answers `result`), skip=1 (skip_launcher on at start), home_layout=1
// with home_tab, view (the page shown from the first frame), running=1 (the launcher opened over a running game),
// bios_retail=1 (a BIOS choice whose every image but OpenBIOS needs compiling in, with generate offered), bios=<path>
// (the BIOS in the settings), bios_switch=<path> (that image chosen on the dashboard on the first frame), bios_prompt=1
// (PLAY's BIOS question pending), defaults=1 (a defaults snapshot), restore=1 (Restore Defaults asked on the first
// frame). A fake lobby service with np=1: in_lobby (its answer; -1 no such slot), np_name (the player's name,
// "Tester" unless given), lan_room, browse_mode, automatch (-1
// no slot, 0 not offered, 1 offered), am_state, queue_seconds, queue_waiting, a room with seats (see np_seats) and a waiting launch record
// (launch=<seat>; with mods=1 the provider's netplay commit answers netplay_commit). At exit the host reports the result, the
// last page and the mods message, then skip_launcher, wizard_open, home_tab, lan_room and bios_path, then the netplay
// status line.
//
// The controller keys (any scenario): pads=N attaches N SDL virtual game controllers (product ids 0x101.., so each
// has its own GUID) before the launcher's first poll, and controller=1 gives the record this game's four host
// shortcuts and fast-forward range, as the host front end fills them; gyro=1 offers the motion sensor. cmd=<file> is a command file the host reads
// each frame, running its next whole line, one a frame; after each it appends "<n> <state>" to the file report=<file>.
// Commands: pad <i> button <b>[,<b>...] <0|1>; pad <i> axis <a> <value>; source <player> pad <i> | keyboard;
// player <p>; deadzone <player> <value>; capture key <button> <slot> | pad <button> | hk <index> | assist <index> <0 key|1 pad> | mapall;
// repeat <scancode> (a key repeat as SDL reports one); popup (opens a popup of the host's own); state.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>
#include <map>
#include <string>
#include <thread>

#include <imgui.h>

#include "builtin_picker.h"
#include "card_manager_ui.h"
#include "display_controls.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/disc_prepare.h"
#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_players.h"
#include "support/virtual_pad.h"
#include "title_offers.h"
#include "launcher_bios.h"
#include "launcher_jobs.h"
#include "launcher_lists.h"
#include "launcher_mod_commit.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"
#include "mods/mod_runtime.h"
#include "pick_request.h"
#include "recomp_launcher.h"
#include "scripted_mods.h"
#include "settings_scenario.h"

namespace {

std::map<std::string, std::string> g_args;
std::string g_scenario;

std::string arg(const char* key, const char* fallback = "") {
  auto it = g_args.find(key);
  return it == g_args.end() ? fallback : it->second;
}
int arg_int(const char* key, int fallback) {
  auto it = g_args.find(key);
  return it == g_args.end() ? fallback : std::atoi(it->second.c_str());
}
bool file_exists(const std::string& p) { return !p.empty() && access(p.c_str(), F_OK) == 0; }

// The job: waits for the gate file (30 s at most), reporting the scenario's status.
int gate_job(const char*, char* out, size_t out_size, char*, size_t, RecompLauncherCProgressFn progress, void* user) {
  const std::string status = arg("status", "Building game");
  const std::string gate = arg("gate");
  for (int i = 0; i < 3000 && !file_exists(gate); ++i) {
    if (progress) progress(user, -1.0f, status.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::snprintf(out, out_size, "done");
  return 1;
}

// The scripted provider: background preparation always needed, a commit that reports progress until the gate
// file appears or the launcher cancels.
struct ScriptedProvider {
  std::atomic<int> revision{1};
} g_scripted;
int sp_commit(void*, const char*) { return arg_int("result", 1); }
const char* sp_error(void*) {
  static std::string e;
  e = arg("error");
  return e.c_str();
}
int sp_check(void*, const char*) { return 0; }
uintptr_t sp_revision(void*) { return uintptr_t(g_scripted.revision.load()); }
int sp_commit_progress(void*, const char*, RecompLauncherCModProgress report, void* ctx) {
  const std::string text = arg("progress_text", "Preparing textures");
  const std::string gate = arg("gate");
  // ignore_cancel: a provider slow to notice, which stops only at the gate.
  const bool slow_to_stop = arg_int("ignore_cancel", 0) != 0;
  bool canceled = false;
  for (int i = 0; i < 3000; ++i) {
    if (file_exists(gate)) break;
    if (!report(ctx, float(i % 100) / 100.0f, text.c_str())) {
      canceled = true;
      if (!slow_to_stop) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return canceled ? 0 : arg_int("result", 1);
}
RecompLauncherCModProvider g_provider;

// ---- The display scenario ----

std::vector<std::string> split(const std::string& list, char sep) {
  std::vector<std::string> out;
  for (size_t at = 0; !list.empty() && at <= list.size();) {
    const size_t end = std::min(list.find(sep, at), list.size());
    out.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool g_feature_switched_off = false;

// The row kit's own rows below the section: an audio label with its explanation, and a combo whose current value
// no entry carries (its answer reported whenever it changes).
void draw_kit_rows(const LauncherTheme& th) {
  static const SettingsChoice kRates[] = {{32000, "32000 Hz"}, {44100, "44100 Hz"}, {48000, "48000 Hz"}};
  static int32_t last = -1;
  row_label_right("Volume", th, 150.0f);
  ImGui::Button("##volume", ImVec2(150.0f, 30.0f));
  const int32_t got = settings_combo_row("Sample", th, "##unlisted", kRates, 3, 7);
  if (got != last) {
    last = got;
    std::fprintf(stderr, "[host] combo_result=%d\n", int(got));
    std::fflush(stderr);
  }
}

void draw_display_window(LauncherModel* m, const LauncherTheme* th, void*) {
  if (g_scenario != "display") return;
  static int frame = 0;
  ++frame;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(float(arg_int("width", 720)), vp->Size.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##display_test", nullptr, flags)) {
    if (frame == 2) {
      const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      std::fprintf(stderr, "[host] content_right=%d scale=%g\n", int(std::lround(right)),
                   double(ImGui::GetIO().DisplayFramebufferScale.x));
      for (const std::string& label : split(arg("measure"), '|'))
        std::fprintf(stderr, "[host] text_w %s=%d\n", label.c_str(),
                     int(std::lround(ImGui::CalcTextSize(launcher_i18n_text(label.c_str())).x)));
      std::fflush(stderr);
    }
    draw_display_controls(m, *th);
    if (arg_int("kit", 0)) draw_kit_rows(*th);
  }
  ImGui::End();
}

void apply_setting(RecompLauncherCSettings& s, const std::string& name, const std::string& value) {
  const int v = std::atoi(value.c_str());
  if (name == "renderer") s.renderer = v;
  else if (name == "vsync") s.vsync = v;
  else if (name == "fullscreen") s.fullscreen = v;
  else if (name == "window_scale") s.window_scale = v;
  else if (name == "render_thread") s.render_thread = v;
  else if (name == "present_thread") s.present_thread = v;
  else if (name == "smooth_motion") s.smooth_motion = v;
  else if (name == "antialiasing") s.antialiasing = v;
  else if (name == "rewind_enabled") s.rewind_enabled = v;
  else if (name == "scanlines") s.scanlines = v;
  else if (name == "internal_resolution") s.internal_resolution = v;
  else if (name == "frame_interpolation") s.frame_interpolation = v;
  else if (name == "shader_path") std::snprintf(s.shader_path, sizeof s.shader_path, "%s", value.c_str());
  else if (name == "hdpack_dir") std::snprintf(s.hdpack_dir, sizeof s.hdpack_dir, "%s", value.c_str());
  else std::fprintf(stderr, "[host] unknown setting %s\n", name.c_str());
}

void report_settings(const RecompLauncherCSettings& s) {
  std::fprintf(stderr,
               "[host] settings renderer=%d vsync=%d fullscreen=%d window_scale=%d render_thread=%d "
               "present_thread=%d smooth_motion=%d window_width=%d aspect=%d fmv_filter=%d rewind_depth=%d\n",
               s.renderer, s.vsync, s.fullscreen, s.window_scale, s.render_thread, s.present_thread,
               s.smooth_motion, s.window_width, s.aspect, s.fmv_filter, s.rewind_depth);
  std::fprintf(stderr, "[host] shader_path=%s\n[host] hdpack_dir=%s\n", s.shader_path, s.hdpack_dir);
}

// The record's display offers: this title's (as the host front end fills them), none, or every one with lists.
void fill_display_offers(RecompLauncherCGameInfo& info) {
  const std::string offers = arg("offers", "psx");
  if (offers == "none") {
    info.renderer_labels = nullptr;
    info.renderer_count = 0;
    if (arg_int("vsync_offered", 0)) info.vsync_offered = 1;
    if (arg_int("hdpack_offered", 0)) info.hdpack_offered = 1;
    return;
  }
  info.window_size_offered = 1;
  info.renderer_choice_offered = 1;
  info.vsync_offered = 1;
  info.vrr_offered = arg_int("vrr", 1);
  info.linear_filter_hidden = 1;
  info.smooth_motion_hidden = offers == "psx" ? 1 : 0;
  info.render_pipeline_offered = 1;
  if (offers != "all") return;
  static const char* const kRenderers[] = {"Software", "", "OpenGL (Recommended)"};
  static const char* const kResLabels[] = {"Native", "2x (960p)", "4x (1920p)"};
  static const int32_t kResValues[] = {1, 2, 4};
  static const char* const kAspects[] = {"Original", "Stretched", "Ultra"};
  info.renderer_labels = kRenderers;
  info.renderer_count = 3;
  info.internal_resolution_offered = 1;
  info.resolution_labels = kResLabels;
  info.resolution_values = kResValues;
  info.resolution_count = 3;
  info.antialiasing_offered = arg_int("no_aa", 0) ? 0 : 1;
  info.fmv_filter_offered = 1;
  info.scanlines_offered = 1;
  info.interp_fps_offered = 1;
  info.rewind_offered = 1;
  info.hdpack_offered = 1;
  info.shader_presets_offered = 1;
  info.aspect_labels = kAspects;
  info.aspect_count = 3;
  info.aspect_row_flag = arg_int("experimental", 0);
  info.extra_tooltip_b = "Aspect tip";
}

// The fake lobby service: answers from the scenario's keys, nothing else.
int np_in_lobby(void*) { return arg_int("in_lobby", 0); }
int np_automatch_offered(void*) { return arg_int("automatch", 1); }
int np_automatch_state(void*) { return arg_int("am_state", 0); }
int np_queue_seconds(void*) { return arg_int("queue_seconds", 0); }
int np_queue_waiting(void*) { return arg_int("queue_waiting", 0); }
// With seats=<name>[:h][:s],... : a room of `room` seats (4 unless given) whose members sit in that order from P1
// (h marks the host, s this launcher's own row); host=1 makes this launcher the host. Moves and seat requests are
// reported on standard error as they come ("[host] np move_member:1>2") and answer 0.
std::vector<RecompLauncherCNetplayMember> np_seats() {
  std::vector<RecompLauncherCNetplayMember> out;
  for (const std::string& item : split(arg("seats"), ',')) {
    const std::vector<std::string> parts = split(item, ':');
    if (parts.empty()) continue;
    RecompLauncherCNetplayMember r{};
    r.slot = int32_t(out.size());
    std::snprintf(r.name, sizeof r.name, "%s", parts[0].c_str());
    r.ready = 1;
    r.latency_ms = -1;
    for (size_t k = 1; k < parts.size(); ++k) {
      if (parts[k] == "h") r.is_host = 1;
      if (parts[k] == "s") r.is_self = 1;
    }
    out.push_back(r);
  }
  return out;
}
int np_is_host(void*) { return arg_int("host", 0); }
int np_room_size(void*) { return arg_int("room", 4); }
int np_member_count(void*) { return int(np_seats().size()); }
int np_member_get(void*, int i, RecompLauncherCNetplayMember* out) {
  const std::vector<RecompLauncherCNetplayMember> seats = np_seats();
  if (i < 0 || size_t(i) >= seats.size()) return 0;
  *out = seats[size_t(i)];
  return 1;
}
int np_move_member(void*, int from, int to) {
  std::fprintf(stderr, "[host] np move_member:%d>%d\n", from, to);
  return 0;
}
int np_request_seat(void*, int to) {
  std::fprintf(stderr, "[host] np request_seat:%d\n", to);
  return 0;
}
int np_request_swap(void*, int with) {
  std::fprintf(stderr, "[host] np request_swap:%d\n", with);
  return 0;
}
// With launch=<slot>: once the file `launch_when` exists (and from the second frame, the disc key's disc chosen by
// then) a launch record for that seat waits until it is released (reported).
bool g_launch_released = false;
int g_frame = 0;
int np_launch_ready(void*) {
  return g_launch_released || g_frame < 2 || (!arg("launch_when").empty() && !file_exists(arg("launch_when"))) ? 0 : 1;
}
int np_local_seat(void*, RecompLauncherCNetplayLaunch* out) {
  if (!np_launch_ready(nullptr)) return 0;
  out->active = 1;
  out->local_slot = arg_int("launch", 0);
  std::snprintf(out->peer, sizeof out->peer, "%s", "10.0.0.2:7777");
  return 1;
}
void np_release_launch(void*) {
  g_launch_released = true;
  std::fprintf(stderr, "[host] np release_launch\n");
}
// The mods provider's netplay commit: answers `netplay_commit` (1 unless given), reporting the disc it was given.
int sp_commit_netplay(void*, const char* disc) {
  std::fprintf(stderr, "[host] np commit_netplay:%s\n", disc ? disc : "(null)");
  return arg_int("netplay_commit", 1);
}
RecompLauncherCNetplayCallbacks g_netplay;

// With bios_retail=1: every image but OpenBIOS is a retail BIOS this build has not compiled in.
int retail_verify(void*, const char* bios, const char*, RecompLauncherCBiosVerify* out) {
  out->usable = !bios || !bios[0];
  out->needs_prepare = !out->usable;
  return 1;
}

std::chrono::steady_clock::time_point g_job_start;
bool g_job_seen = false;

// The model's page and message as the last pass began, reported at exit.
uint32_t g_last_view = 0;
std::string g_last_status, g_last_mods;
int g_last_skip = 0, g_last_wizard = 0, g_last_home_tab = 0, g_last_lan_room = 0;
std::string g_last_bios, g_last_netplay_status;

// ---- The pick scenario ----

void note_answer(const std::string& title, const char* path) {
  if (FILE* f = std::fopen(arg("answers").c_str(), "a")) {
    std::fprintf(f, "%s:%s\n", title.c_str(), path ? path : "(null)");
    std::fclose(f);
  }
}

PickRequest pick_request(LauncherModel* m, const std::string& title) {
  PickRequest r;
  if (arg("road") == "rom") {
    r = rom_pick_request(m, title.c_str(), nullptr, 0, nullptr, arg_int("embedded", 0) != 0);
  } else {
    r.kind = arg_int("kind", 0);
    r.title = title;
    r.filter_label = arg("filter_label");
    r.start_path = arg("start_path");
    r.embedded = arg_int("embedded", 0) != 0;
    const std::string list = arg("patterns");
    for (size_t at = 0; !list.empty() && at <= list.size();) {
      const size_t end = std::min(list.find(',', at), list.size());
      r.patterns.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  const bool chain = arg_int("chain", 0) != 0 && title != "Chained pick";
  r.on_done = [m, title, chain](const char* path) {
    note_answer(title.empty() ? "(default)" : title, path);
    if (chain) open_builtin_picker(m, pick_request(m, "Chained pick"));
  };
  return r;
}

void open_pick(LauncherModel* m, const std::string& title) {
  PickRequest r = pick_request(m, title);
  if (arg("road") == "builtin")
    open_builtin_picker(m, std::move(r));
  else
    ui_pick(m, std::move(r));
  std::fprintf(stderr, "[host] pick asked: %s\n", title.c_str());
}


// ---- The controller keys ----

std::vector<SDL_Joystick*> g_vpads;
size_t g_cmd_done = 0;
bool g_popup_wanted = false;

void attach_pads() {
  for (int i = 0; i < arg_int("pads", 0); ++i) {
    const int index = attach_test_pad(uint16_t(0x101 + i));
    SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!j) std::fprintf(stderr, "[host] virtual pad %d: %s\n", i, SDL_GetError());
    g_vpads.push_back(j);
  }
}

std::string model_state(const LauncherModel* m) {
  const int p = std::clamp(m->player, 0, 7);
  char line[1024];
  std::snprintf(line, sizeof line,
                "capturing=%d pad=%d button=%d slot=%d wait=%d map_all=%d pos=%d assist=%d hk=%d popup=%d "
                "player=%d src=%d guid=%s player_pad=%u assist_pad=%d,%d,%d,%d assist_key=%d,%d,%d,%d "
                "key_label6=%s alt6=%s pad_label0=%s pad_label6=%s ff_speed=%d ff_mode=%d deadzone=%d "
                "hk_label0=%s hk_refused=%d",
                m->capturing, m->capture_pad, m->capture_button, m->capture_slot, m->wait_release, m->map_all,
                m->map_all_pos, m->assist_capture, m->hk_capturing,
                int(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)), p,
                m->settings.input_source[p], m->settings.gamepad_guid[p], m->player_pad[p],
                m->settings.assist_pad[0], m->settings.assist_pad[1], m->settings.assist_pad[2],
                m->settings.assist_pad[3], m->settings.assist_key[0], m->settings.assist_key[1],
                m->settings.assist_key[2], m->settings.assist_key[3], m->key_label[p][6], m->key_label_alt[p][6],
                m->pad_label[p][0], m->pad_label[p][6], m->settings.ff_speed, m->settings.ff_shortcut_toggle,
                m->settings.deadzone_pct[p], m->hotkey_label[0], m->hotkey_notice[0] != '\0');
  return line;
}

void run_controller_command(LauncherModel* m, const std::string& line) {
  const std::vector<std::string> w = split(line, ' ');
  auto at = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto num = [&](size_t i) { return std::atoi(at(i).c_str()); };
  if (at(0) == "pad") {
    const size_t i = size_t(num(1));
    SDL_Joystick* j = i < g_vpads.size() ? g_vpads[i] : nullptr;
    if (!j) return;
    if (at(2) == "button")
      for (const std::string& b : split(at(3), ','))
        SDL_JoystickSetVirtualButton(j, std::atoi(b.c_str()), Uint8(num(4)));
    if (at(2) == "axis") SDL_JoystickSetVirtualAxis(j, num(3), Sint16(num(4)));
  } else if (at(0) == "source") {
    const int p = num(1);
    if (at(2) == "keyboard") {
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    } else {
      const size_t i = size_t(num(3));
      SDL_Joystick* j = i < g_vpads.size() ? g_vpads[i] : nullptr;
      if (!j) return;
      char guid[40];
      SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
      launcher_model_set_source(m, p, 2, uint32_t(SDL_JoystickInstanceID(j)), SDL_JoystickName(j), guid);
      launcher_binds_apply_psx_pad_profile(m, p);
    }
    launcher_binds_refresh(m);
  } else if (at(0) == "deadzone") {
    launcher_model_set_deadzone(m, num(1), num(2));
  } else if (at(0) == "player") {
    m->player = num(1);
  } else if (at(0) == "capture") {
    if (at(1) == "key") launcher_model_begin_capture_slot(m, num(2), num(3));
    if (at(1) == "pad") launcher_model_begin_pad_capture(m, num(2));
    if (at(1) == "hk") launcher_model_begin_hk_capture(m, num(2));
    if (at(1) == "assist") launcher_model_begin_assist_capture(m, num(2), num(3));
    if (at(1) == "mapall") launcher_model_begin_map_all(m);
  } else if (at(0) == "repeat") {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym.scancode = SDL_Scancode(num(1));
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    SDL_PushEvent(&e);
  } else if (at(0) == "popup") {
    g_popup_wanted = true;
  }
}

// Runs the command file's new whole lines, one report line each.
void run_controller_commands(LauncherModel* m) {
  const std::string path = arg("cmd");
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // One command a frame: each sees what the frames before it did.
  if (g_cmd_done < lines.size()) {
    run_controller_command(m, lines[g_cmd_done]);
    if (FILE* r = std::fopen(arg("report").c_str(), "ab")) {
      std::fprintf(r, "%zu %s\n", g_cmd_done + 1, model_state(m).c_str());
      std::fclose(r);
    }
    ++g_cmd_done;
  }
}

void draw_host_popup(LauncherModel*, const LauncherTheme*, void*) {
  if (!g_popup_wanted) return;
  if (!ImGui::IsPopupOpen("##host_popup")) ImGui::OpenPopup("##host_popup");
  if (ImGui::BeginPopup("##host_popup")) {
    ImGui::TextUnformatted("host popup");
    ImGui::EndPopup();
  }
}

void* no_card_service() { return nullptr; }
const RecompLauncherCCardOps g_no_cards = {1, no_card_service, nullptr, nullptr, nullptr, nullptr};

std::string g_card_notice;
int g_card_open = -1;

void card_log(const std::string& line) {
  std::fprintf(stderr, "[host] card %s\n", line.c_str());
  if (FILE* f = arg("card_log").empty() ? nullptr : std::fopen(arg("card_log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// A save payload of another size than the manager's own, from a source outside its panes, while the left button is
// down; a target that hovers it is reported once.
void draw_cards_host(LauncherModel* m, const LauncherTheme* th, void* user) {
  draw_host_popup(m, th, user);
  const int bytes = arg_int("foreign_drag", 0);
  static bool reported = false;
  if (bytes <= 0 || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
    const std::vector<uint8_t> payload(size_t(bytes), 0);
    ImGui::SetDragDropPayload("PS1_CARD_SAVE", payload.data(), payload.size());
    ImGui::EndDragDropSource();
  }
  const ImGuiPayload* p = ImGui::GetDragDropPayload();
  if (!reported && p && p->Preview) {
    reported = true;
    card_log("host: foreign payload over a target");
  }
}

void observe_cards(LauncherModel* m, int frame) {
  if (frame == 2) card_manager_ui::start_session(m);
  static bool poked = false;
  std::error_code ec;
  if (!poked && !arg("card_poke").empty() && std::filesystem::exists(arg("card_poke"), ec)) {
    poked = true;
    std::string why;
    const bool done = card_manager_ui::command(RECOMP_CARD_OP_DELETE, 1, 0, 0, {}, true, ~0ull, &why);
    card_log(done ? "host: card 2 draft changed" : "host: card 2 draft unchanged: " + why);
  }
  if (card_manager_ui::notice() != g_card_notice) {
    g_card_notice = card_manager_ui::notice();
    card_log("notice: " + g_card_notice);
  }
  if (int(card_manager_ui::is_open()) != g_card_open) {
    g_card_open = card_manager_ui::is_open();
    std::fprintf(stderr, "[host] card manager open=%d\n", g_card_open);
  }
}

void observe(LauncherPlatform*, LauncherModel* m, int frame, void*) {
  g_frame = frame;
  if (frame == 0) attach_pads();
  if (frame >= 1) run_controller_commands(m);
  if (g_scenario == "cards") observe_cards(m, frame);
  if (g_scenario == "pick" && frame == 2) open_pick(m, arg("pick_title"));
  if (g_scenario == "pick" && frame == 3 && arg_int("replace", 0)) open_pick(m, "Second pick");
  // A commit's outcome as the frame that took it shows it, so a case can act after it rather than race it.
  if (g_scenario == "commit" && g_last_status != m->mod_status)
    std::fprintf(stderr, "[host] frame %d: view=%u mod_status=%s\n", frame, m->view, m->mod_status);
  g_last_view = m->view;
  g_last_status = m->mod_status;
  g_last_mods = "tab=" + std::to_string(m->mod_tab) + " package_sel=" + std::to_string(m->mod_package_sel) +
                " feature_sel=" + std::to_string(m->mod_feature_sel);
  if (frame == 1 && arg_int("capture", 0)) m->capturing = 1;
  if (frame == 1 && arg_int("disc", 0)) {
    // What choosing the disc leaves in the model once its verdict came back good.
    m->rom_loaded = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", arg("dump", "/tmp/disc.cue").c_str());
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "1.2 MB");
    m->disc_verdict = 1;
    // Chosen before the launcher showed: the first-run setup the model opened for want of a disc is past.
    m->wizard_open = 0;
  }
  if (g_scenario == "settings" && frame == 1)
    settings_scenario::first_frame(m, [](const char* k, const char* f) { return arg(k, f); }, split);
  if (g_scenario == "settings" && frame == 2) settings_scenario::report_widest_label([](const char* k, const char* f) { return arg(k, f); });
  if (frame == 1 && !arg("view").empty()) launcher_model_set_view(m, uint32_t(arg_int("view", 0)));
  if (frame == 1 && arg_int("home_layout", 0)) {
    m->home_layout = 1;
    m->home_tab = arg_int("home_tab", 0);
  }
  if (g_scenario == "display" && frame == 1)
    for (const std::string& kv : split(arg("late_set"), '|')) {
      const size_t colon = kv.find(':');
      if (colon != std::string::npos) apply_setting(m->settings, kv.substr(0, colon), kv.substr(colon + 1));
    }
  if (g_scenario == "display" && !g_feature_switched_off && file_exists(arg("feature_off"))) {
    g_feature_switched_off = true;
    const bool ok = m->mods && m->mods->feature_enable &&
                    m->mods->feature_enable(m->mods->user, arg("package").c_str(), arg("feature").c_str(), 0);
    std::fprintf(stderr, "[host] feature off: %d\n", int(ok));
  }
  if (frame == 1 && arg_int("np", 0)) {
    // Named, so that the netplay page does not ask for a name first.
    launcher_copy_utf8(m->netplay_name, sizeof m->netplay_name, arg("np_name", "Tester").c_str());
    m->lan_room = uint8_t(arg_int("lan_room", 0));
    m->browse_mode = arg_int("browse_mode", 2);
  }
  if (frame == 1 && !arg("bios_switch").empty()) {
    m->wizard_open = 0;  // chosen on the dashboard, the first-run wizard closed
    launcher_model_request_bios_path(m, arg("bios_switch").c_str());
  }
  if (frame == 1 && !arg("bios").empty()) {
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", arg("bios").c_str());
    launcher_model_refresh_bios_status(m);
  }
  if (frame == 1 && arg_int("bios_prompt", 0)) {
    // Asked by PLAY, which the first-run setup window covers while it is open.
    m->wizard_open = 0;
    m->bios_play_prompt = 1;
  }
  if (frame == 1 && arg_int("restore", 0)) launcher_model_request_restore_defaults(m);
  g_last_lan_room = m->lan_room;
  g_last_bios = m->settings.bios_path;
  g_last_netplay_status = m->netplay_status;
  g_last_skip = m->settings.skip_launcher;
  g_last_wizard = m->wizard_open;
  g_last_home_tab = m->home_tab;
  if (frame == 2 && (g_scenario == "job" || g_scenario == "prepare")) {
    if (g_scenario == "job")
      launcher_model_begin_rebuild_locked(m);
    else
      launcher_model_start_prepare_disc(m, arg("dump").c_str());
    g_job_start = std::chrono::steady_clock::now();
    g_job_seen = m->job_running != 0;
    std::fprintf(stderr, "[host] job started: %d\n", int(m->job_running));
  }
  if (g_job_seen && !m->job_running) {
    g_job_seen = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_job_start);
    std::fprintf(stderr, "[host] job ended after %lld ms: %s\n", static_cast<long long>(ms.count()), m->job_detail);
  }
  if (frame == 2 && g_scenario == "commit") {
    // A disc chosen: the frame loop prepares the mods for it in the background.
    m->rom_loaded = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", arg("dump", "/tmp/disc.cue").c_str());
  }
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: launcher_views_host <scenario> [key=value ...]\n");
    return 64;
  }
  g_scenario = argv[1];
  for (int i = 2; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq) g_args[std::string(argv[i], size_t(eq - argv[i]))] = eq + 1;
  }
  g_lnch_argv0 = argv[0];
  if (const int d = arg_int("deadline_ms", 0)) launcher_jobs_set_tool_deadline_ms(d);

  // The PlayStation game record as the host front end fills it.
  static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)"};
  RecompLauncherCGameInfo info{};
  info.title = "Tovrik Demo";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  info.media_noun = "Disc";
  info.renderer_labels = kRenderers;
  info.renderer_count = 2;
  if (g_scenario == "job") {
    info.setup_wizard = 1;
    info.rebuild = gate_job;
  } else if (g_scenario == "prepare") {
    info.setup_wizard = 1;
    info.prepare_disc = ae_prepare_disc;
  } else if (g_scenario == "commit") {
    g_provider.commit = sp_commit;
    g_provider.error = sp_error;
    g_provider.prepare_supported = 1;
    g_provider.prepare_check = sp_check;
    g_provider.prepare_revision = sp_revision;
    if (arg_int("cancellable", 1)) g_provider.commit_with_progress = sp_commit_progress;
    info.mods = &g_provider;
  } else if (arg_int("mods", 0)) {
    g_provider.commit = sp_commit;
    g_provider.error = sp_error;
    g_provider.commit_netplay = sp_commit_netplay;
    info.mods = &g_provider;
  }
  if (arg_int("bios_retail", 0)) {
    info.bios_selectable = 1;
    info.bios_verify_ex = retail_verify;
    // Generate offered (once a disc is chosen): the project was found.
    info.setup_wizard = 1;
    info.prepare_disc = ae_prepare_disc;
  }
  if (arg_int("np", 0)) {
    if (arg_int("in_lobby", 0) >= 0) g_netplay.in_lobby = np_in_lobby;
    if (arg_int("automatch", 1) >= 0) g_netplay.automatch_offered = np_automatch_offered;
    g_netplay.automatch_state = np_automatch_state;
    g_netplay.queue_seconds = np_queue_seconds;
    g_netplay.queue_waiting = np_queue_waiting;
    if (!arg("launch").empty()) {
      g_netplay.launch_ready = np_launch_ready;
      g_netplay.local_seat = np_local_seat;
      g_netplay.release_launch = np_release_launch;
    }
    if (!arg("seats").empty()) {
      g_netplay.is_host = np_is_host;
      g_netplay.room_size = np_room_size;
      g_netplay.member_count = np_member_count;
      g_netplay.member_get = np_member_get;
      g_netplay.move_member = np_move_member;
      g_netplay.request_seat = np_request_seat;
      g_netplay.request_swap = np_request_swap;
    }
    info.netplay = &g_netplay;
    info.netplay_enabled = 1;
  }
  if (g_scenario == "mods") {
    if (!arg("mods_root").empty()) {
      std::string err;
      if (!TovrikV4::mod_runtime_initialize(arg("mods_root"), arg("game_id", "DEMO-00001"), 0, {}, &err))
        std::fprintf(stderr, "[host] mods: %s\n", err.c_str());
      info.mods = TovrikV4::mod_runtime_launcher_provider();
    } else if (arg_int("packages", 0)) {
      scripted_mods::install_packages(g_provider);
      info.mods = &g_provider;
    } else {
      scripted_mods::install(g_provider, arg("refuse"), arg("refusal"));
      info.mods = &g_provider;
    }
    info.quick_controls = arg_int("quick", 0);
  }
  if (g_scenario == "running" || arg_int("running", 0)) info.game_running = 1;
  if (g_scenario == "running") {
    info.mods = TovrikV4::mod_runtime_launcher_provider();
    info.game_running = 1;
  }

  static RecompLauncherCSettings defaults{};
  if (arg_int("defaults", 0)) info.defaults = &defaults;
  RecompLauncherCSettings settings{};
  if (g_scenario == "display") {
    fill_display_offers(info);
    for (const std::string& kv : split(arg("set"), '|')) {
      const size_t colon = kv.find(':');
      if (colon != std::string::npos) apply_setting(settings, kv.substr(0, colon), kv.substr(colon + 1));
    }
    launcher_backend_set_frame_drawer(draw_display_window, nullptr);
  }
  if (arg_int("controller", 0)) views_test::offer_this_titles_shortcuts(info);
  if (arg_int("gyro", 0)) info.gyro_offered = 1;
  if (!arg("cmd").empty() && g_scenario != "display") launcher_backend_set_frame_drawer(draw_host_popup, nullptr);
  if (g_scenario == "cards") {
    std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s", arg("card1").c_str());
    std::snprintf(settings.memcard_path[1], sizeof settings.memcard_path[1], "%s", arg("card2").c_str());
    if (arg_int("no_service", 0)) info.card_ops = &g_no_cards;
    launcher_backend_set_frame_drawer(draw_cards_host, nullptr);
  }
  if (g_scenario == "settings") {
    fill_display_offers(info);
    settings_scenario::fill(info, settings, [](const char* k, const char* f) { return arg(k, f); }, split);
  }
  if ((g_scenario == "display" || g_scenario == "settings") && !arg("mods_root").empty()) {
    std::string err;
    if (!TovrikV4::mod_runtime_initialize(arg("mods_root"), arg("game_id", "DEMO-00001"), 0, {}, &err))
      std::fprintf(stderr, "[host] mods: %s\n", err.c_str());
    info.mods = TovrikV4::mod_runtime_launcher_provider();
  }
  settings.skip_launcher = arg_int("skip", 0);
  const std::string title = arg("title", "Tovrik Launcher Test");
  launcher_backend_set_frame_observer(observe, nullptr);
  char out[1024] = "";
  const int entry = recomp_launcher_run_window(title.c_str(), &settings, &info, nullptr, nullptr, out, sizeof out);
  // The frame loop's result, from the entry's: play 0 is the loop's 1, quit 1 its 2, a relaunch 3 its 3.
  const int result = entry == 0 ? 1 : entry == 1 ? 2 : entry == 3 ? 3 : 70 + entry;
  std::fprintf(stderr, "[host] result=%d view=%u mod_status=%s\n", result, g_last_view, g_last_status.c_str());
  std::fprintf(stderr, "[host] skip=%d wizard=%d home_tab=%d lan_room=%d bios_path=%s\n", g_last_skip, g_last_wizard,
               g_last_home_tab, g_last_lan_room, g_last_bios.c_str());
  std::fprintf(stderr, "[host] netplay_status=%s\n", g_last_netplay_status.c_str());
  if (arg_int("np", 0))
    std::fprintf(stderr, "[host] netplay_launch active=%d slot=%d peer=%s\n", settings.netplay_launch.active,
                 settings.netplay_launch.local_slot, settings.netplay_launch.peer);
  if (g_scenario == "mods") std::fprintf(stderr, "[host] mods %s\n", g_last_mods.c_str());
  if (g_scenario == "display") report_settings(settings);
  return result;
}
