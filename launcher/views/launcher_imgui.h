// What the launcher views share inside launcher/views: the theme in force, asset paths, the launcher's textures and
// the colour-emoji sprites, the font and style rebuild, the full-screen views the frame loop draws, and the seams of
// the views that later pages fill. Main thread, inside the frame loop.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher_debug.h"
#include "launcher_lists.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

// The theme in force for widgets that take no theme argument; set by the frame loop for its run.
extern const LauncherTheme* g_th;

inline ImVec4 th_color(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
inline ImU32 th_u32(const LauncherColor& c) { return ImGui::ColorConvertFloat4ToU32(th_color(c)); }
// The theme's base font size in pixels (18 in every built-in theme).
inline float th_font_px(const LauncherTheme& t) { return t.metric_a; }

// ---- Assets ---------------------------------------------------------------------------------------------------

// `name` with "\" turned into "/": as it is when absolute ("/..." or a drive letter, colon and slash), else under the
// executable's folder. The empty name gives the folder itself.
std::string asset(const char* name);

// The launcher's images, loaded once by the frame loop; id 0 when missing (pages draw their placeholders). In a
// namespace of their own: the game's devices, linked into the same program, have globals of the same names.
namespace launcher_views {
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
}
// Loads every image the model's profile and game name, then the flag sheet (a missing one is reported once).
void launcher_textures_load(const LauncherModel* m);
void launcher_textures_free();

// The four font files, resolved once at start-up.
struct LauncherFontPaths {
  std::string main, japanese, symbols, emoji;
};
LauncherFontPaths launcher_font_paths();

// Colour-emoji sprites (added by the lobby's emoji text, drawn through the font as private-use glyphs).
struct EmojiSprite {
  std::string sequence;
  ImWchar codepoint = 0;  // U+E000 + index: ImGui 1.86 keeps glyphs in 16 bits
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool ready = false;
  int rect_id = -1;
};
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;
extern size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;
extern ImFont* g_emoji_font;
// Budget of all sprite pixels: sprites past it stay blank.
constexpr size_t kEmojiSpriteBudget = 8 * 1024 * 1024 - 1;

// Rebuilds the font atlas at `ui_scale` (glyphs rasterised at the font size times the density, drawn at 1 / the
// density) and the style from the theme, then the renderer's font texture.
void apply_scale(const LauncherTheme& th, float ui_scale, const LauncherFontPaths& fonts);

// ---- Full-screen views -----------------------------------------------------------------------------------------

// The job's progress modal, drawn instead of everything else while a launcher-core job runs.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th);
// The backdrop of full-screen modals: gradient split at 42 % of the height, a 90-pixel accent glow, scanlines when
// the theme asks for them.
void draw_crt_background(const ImVec2& pos, const ImVec2& size);
// A link that opens `url`, with the address as its tooltip.
void setup_url_link(const char* label, const char* url);
// The status line of the progress modal cut to fit two lines at `wrap` width, ending in "…" when cut; a
// multi-byte character is never split.
std::string setup_status_two_lines(const char* status, float wrap);

// ---- The views the shell and the frame loop call -------------------------------------------------------------------

// The launcher shell (launcher_shell.cpp): header, the current view's page, the footer and the modals.
void draw_ui(LauncherModel* m, const LauncherTheme& th, int logical_width);
// The pages the shell draws in its body, by view: 0 dashboard or home page, 1 settings, 3 netplay list, 4 mods,
// 5 assist tools, 6 credits, 7 lobby, 8 netplay mode choice, 9 netplay sign-in.
void draw_dashboard(LauncherModel* m, const LauncherTheme& th);
void draw_settings_page(LauncherModel* m, const LauncherTheme& th);
void draw_netplay(LauncherModel* m, const LauncherTheme& th);
void draw_mods(LauncherModel* m, const LauncherTheme& th);
void draw_assist_tools_page(LauncherModel* m, const LauncherTheme& th);
void draw_credits_page(LauncherModel* m, const LauncherTheme& th);
void draw_lobby(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_mode_choice(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_signin(LauncherModel* m, const LauncherTheme& th);
// The netplay pieces the shell places: the player-name button of the netplay header (at x, y in the window), the
// netplay list's and the lobby's footers (row top `row`, width `w`), the netplay modals in their order, and the
// lobby settings' sync mark, cleared whenever the shell moves the player into or out of a lobby. The netplay list's
// footer is the shell's own (launcher_footer.cpp).
void draw_player_name_button(LauncherModel* m, const LauncherTheme& th, float x, float y);
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x0, float row, float w);
void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x0, float row, float w);
void draw_netplay_modals(LauncherModel* m, const LauncherTheme& th);
void lobby_settings_sync_reset();
// What the netplay list's footer asks of the netplay pages: the lobby list requested again for the current mode,
// the name announced with a connection and the list when needed, this PC's addresses for hosting, and a name or
// chat text in display form (each emoji one sprite glyph) into `out` (always terminated).
void np_refresh_lobby_list(LauncherModel* m);
void np_connect_and_list(LauncherModel* m);
void np_refresh_host_ip(LauncherModel* m);
void emoji_display(const char* text, char* out, size_t out_size);
// The setup wizard frame; while a job runs it shows the job's progress modal.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th);
// Binding capture: true while a key, pad, hotkey or camera capture runs.
bool capture_active(const LauncherModel* m);
// Offers an event to the running capture; true when it consumed it (ImGui must not see it).
bool capture_route_event(LauncherModel* m, const union SDL_Event& e);
// The capture's checks once a frame, after the gamepads were polled.
void capture_frame(LauncherModel* m);
// The memory-card manager window: open, dirty drafts, the unsaved-changes guard and its exit request, the
// card-file request serviced between frames.
bool card_manager_open();
bool card_manager_dirty();
void card_manager_guard_exit();
void card_manager_draw(LauncherModel* m, const LauncherTheme& th);
void card_manager_service_picker();
bool card_manager_exit_ready();
void card_manager_shutdown();
// The generic binding table's Auto Map walk runs (gamepad navigation stays off).
bool binding_automap_running();
// Ends that walk (Escape during one of its captures ends the walk too).
void binding_automap_cancel();
// The built-in browser's host while it is open: the shell's modal, or the setup wizard's body for an embedded
// request.
void builtin_picker_host(LauncherModel* m, const LauncherTheme& th);
// Clears the artwork gallery's cached covers.
void artwork_gallery_clear();


// A launcher text through the localisation hook.
inline const char* tr(const char* text) { return launcher_i18n_text(text); }
