// What the netplay pages share among themselves: emoji text, the chat panel, the players online, the player menu
// and the moderation dialogs, the mode and sign-in pages' pieces, joining, the network settings file and the
// dialogs the shell draws in its order. Everything reaches the lobby service only through the model's netplay
// table, and only while the model offers netplay. Main thread, inside the frame loop.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_theme.h"
#include "recomp_launcher.h"
#include "recomp_launcher_mod_provider.h"

// The size of restored (plain) text.
constexpr size_t kEmojiTextMax = 1024;

// ---- Emoji text -------------------------------------------------------------------------------------------------
// Display text back into the original sequences, into a buffer of kEmojiTextMax bytes.
void emoji_restore(const char* text, char* out);
// Keeps a text field in display form while the player types (fields with the edit callback flag).
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// A two-letter country code as a flag (from the flag sheet), "[XY]" without one; nothing for a code that is not
// two letters. Continues on the same line.
void np_draw_country_flag(const LauncherTheme& th, const char* code);

// ---- The table --------------------------------------------------------------------------------------------------
// The netplay table while the model offers netplay, else null.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* m);
// A slot's answer, 0 when the slot or the table is missing.
int np_ask(const LauncherModel* m, int (*fn)(void*));
// The clock the timed states read (seconds since the UI started).
double np_now();
// The signed-in account's name; empty unless the sign-in state is 2.
const char* np_signed_in_name(const LauncherModel* m);
// Sign-in offered: the three slots present and the offer answered nonzero.
bool np_signin_offered(const LauncherModel* m);

// A dialog centred in the window (`width` 0: its contents' width), opened while `*flag` is set; false, with the
// flag cleared, while it is not showing. The end closes it (and clears the flag) when asked.
bool np_begin_modal(const char* title, uint8_t* flag, float width = 0.0f);
void np_end_modal(uint8_t* flag, bool close);

// ---- Chat, players online, moderation -----------------------------------------------------------------------------
struct ChatPanelIo {
  void* user;
  int (*send)(void* user, const char* text);
  int (*count)(void* user);
  int (*get)(void* user, int i, RecompLauncherCNetplayChatLine* out);
};
struct ChatPanelText {
  const char* id;
  const char* title;
  const char* empty;
  const char* hint;
  const char* failure;
};
// One chat: its log, the input line (256 bytes) and Send. `seen` and `refocus` are the chat's model fields.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const ChatPanelText& text,
                     char* input, uint32_t* seen, uint8_t* refocus);
void np_draw_players_online(LauncherModel* m, const LauncherTheme& th);
void np_draw_server_chat(LauncherModel* m, const LauncherTheme& th, float width);
// The right-click menu of a player's name (online mode only); `message_id` null for rows without a message.
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account, const char* name,
                    const char* message_id);
// Tells the lobby server the blocked accounts: once per connection, again on a change.
void np_push_blocks(LauncherModel* m);
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th);

// ---- Mode, sign-in, names -----------------------------------------------------------------------------------------
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* body, float width,
                  bool primary);
// The "Your display" combo heading the netplay pages.
void draw_netplay_view_combo(LauncherModel* m);
void draw_player_name_modal(LauncherModel* m, const LauncherTheme& th);
// Online mode, the list requested, the status "Connecting to lobby server…", view 3.
void np_go_online(LauncherModel* m);

// ---- Lobby browser --------------------------------------------------------------------------------------------------
void np_join_selected(LauncherModel* m);
void np_save_network_settings(LauncherModel* m);
// Reads the network settings file into the model (the netplay page does so once per process).
void np_load_network_settings(LauncherModel* m);
// "saves/netplay/network settings" under the executable's folder.
std::string np_network_settings_path();
void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& th);
void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& th);
// A port text of digits only with a value of 1..65535.
bool np_port_text_ok(const char* port);

// ---- Automatch ------------------------------------------------------------------------------------------------------
// Joins the queue (empty: the server's only one); the status cleared, or the failure in it.
void np_join_queue(LauncherModel* m, const char* queue_id);
void draw_automatch_queue_modal(LauncherModel* m, const LauncherTheme& th);
void draw_match_found_modal(LauncherModel* m, const LauncherTheme& th);

// ---- Host Lobby dialog, lobby room, lobby mods, match start ---------------------------------------------------------
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th);

// The room as the callbacks tell it this frame (rebuilt every frame on the drawing code's stack).
struct LobbySnapshot {
  RecompLauncherCNetplayMember members[8];  // by seat
  uint8_t seat_used[8];                     // the seat's record has a name
  RecompLauncherCNetplayMember spectators[4];
  uint8_t spectator_used[4];
  int32_t seat_count;          // 2..8
  int32_t spectator_capacity;  // 0..4
  int32_t spectator_base;      // member slots from here on are spectators
  int32_t seated;
  int32_t needs_mods;  // seated guests without the mods or without their copy of the game
  char needs_mods_names[160];
  int32_t needs_files;  // seated guests still choosing files the mods need
  char needs_files_list[256];
  int32_t local_missing;  // files this player still has to choose
  char local_missing_list[160];
  uint8_t local_cannot_launch;
  uint8_t is_host;
  uint8_t psx_link;  // a two-console VAR-Uvuv room
};
void np_lobby_snapshot(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t, LobbySnapshot* out);
// View 7: the room, its seats and spectators, the chat and the room's dialogs.
void draw_lobby(LauncherModel* m, const LauncherTheme& th);
// Forgets the player's Later in the Game ROM needed dialog (Leave Lobby).
void lobby_rom_dismiss_reset();

// A file an enabled mod of the lobby's plan needs from this player and has no usable path for.
struct LobbyMissingFile {
  std::string package_id, feature_id, package_name;
  RecompLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t);
// The labels of the required files of a member's "package/feature;..." list, without duplicates, ", "-joined (a
// feature without any, or without a provider, by its id).
std::string lobby_files_labels(LauncherModel* m, const char* files);
// The ROM picker for this player's own copy of the game, by the game's filter (else the profile's).
void lobby_pick_game_rom(LauncherModel* m);
// The Lobby Mods and Mod files needed dialogs.
void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& snap);
void draw_lobby_files_modal(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& snap);

// The host's automatic input delay from the highest peer latency (rollback or delay-sync), and the prediction
// runway that goes with a delay.
int np_auto_input_delay(int highest_latency_ms, bool rollback);
int np_auto_input_prediction(int input_delay);
// The host's PLAY: match settings sent, then the match started and, when the launch record waits, handed off.
void np_start_match(LauncherModel* m);
void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th);
// A read-only field whose text can be selected and copied, in the muted colours.
void np_copyable_readonly_input(const char* label, char* text, size_t size, const LauncherTheme& th);
// The lobby service's error key, if any, as the text the player reads (then cleared at the service).
void np_ingest_last_error(LauncherModel* m);
// The launch record, when one waits: checked, the lobby's mods applied, copied into the settings block and the
// launcher ended with the play result.
void np_try_launch(LauncherModel* m);
