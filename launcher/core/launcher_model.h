/* The launcher model: the launcher's whole state as one plain record that the views read directly and change only
 * through the launcher_model_ actions; the static console profiles; initialisation with every repair of stored
 * values, commit, the view switch, restoring defaults and the side files (rom.cfg, disc.cfg, bios.cfg) that the
 * next start of the game reads; media selection, identification and disc sets.
 *
 * The model holds no heap memory: every text is a fixed buffer and every list a pointer borrowed from the game
 * record or from static tables, so a byte copy of it is a valid model. Every operation takes the model first and
 * does nothing (or answers 0 or "") for a null one unless its comment says otherwise. UI thread only. */
#ifndef TOVRIK_LAUNCHER_MODEL_H
#define TOVRIK_LAUNCHER_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "recomp_launcher.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;

/* ---- Console profiles ------------------------------------------------------------------------------------------ */

/* One bindable button of a console. */
typedef struct LauncherPadButton {
    const char* name;
    int32_t index;
} LauncherPadButton;

/* A controller kind a profile offers instead of analog and digital. */
typedef struct LauncherPadType {
    int32_t type_id;
    int32_t view_a, view_b, view_c; /* read only by the views */
    int32_t button_count;
    int32_t view_d;
} LauncherPadType;

/* The constant description of one console, chosen by the game record's platform label. Fields marked "views" are
 * read only by the launcher views. */
typedef struct LauncherConsoleProfile {
    const char* profile_id;    /* "psx" switches on the multitap rules */
    const char* profile_label; /* "PLAYSTATION" */
    const char* binding_id;    /* may be null; not read by the core */
    const char* profile_media_noun;
    const LauncherPadButton* pad_buttons;
    int32_t button_count; /* at most 24 are used */
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players; /* 0: no bound */
    int32_t pad_view_mode, key_slots, pad_view_flags; /* views */
    const LauncherPadType* pad_types;
    int32_t pad_type_count;
    int32_t pad_binds;             /* views: the generic binding table has a gamepad column */
    const int32_t* bind_layout;    /* views: button order of the generic binding table */
    int32_t bind_rows, bind_cols;  /* views */
    int32_t pak_per_player; /* pak ports follow the player count instead of the game record's count */
    int32_t save_kind;      /* views: 2 the save panel always shows, 1 with a battery save, 0 never */
    int32_t memcard_slots;  /* views */
    /* The used-block mask of a card when the runtime has no inspect callback; nonzero when it answered. */
    int (*memcard_blocks_fn)(const struct LauncherModel* model, int32_t slot);
    int32_t view_settings[16]; /* views */
    int32_t ws_cells_offered;
    int32_t disc_media; /* disc verdicts replace ROM identification */
    /* A second chance to identify a disc when disc_verify is missing or fails; nonzero when it filled the record. */
    int (*identify_fallback)(const char* path, RecompLauncherCDiscVerify* out);
    uint32_t hotkey_mask; /* hotkeys 0..19 the hotkey panel lists */
    const char* const* dashboard_panels; /* null-terminated */
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kind_names;
    int32_t screen_kind_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_text;
    const char* const* renderer_pair; /* the two built-in renderers when the game record names none */
    int32_t fixed_sample_rate;        /* views: hides the sample-rate row */
    const char* brand_image;
    const char* wordmark_image;
} LauncherConsoleProfile;

extern const LauncherPadButton kPsxPadButtons[24];
/* Player 1's default key names of the first twelve buttons (the label cache's seed). */
extern const char* const kP1Defaults[12];

extern const LauncherConsoleProfile kSystemProfilePsx;
extern const LauncherConsoleProfile kSystemProfileSnes;
extern const LauncherConsoleProfile kSystemProfileN64;
extern const LauncherConsoleProfile kSystemProfileGenesis;
extern const LauncherConsoleProfile kSystemProfileGba;
extern const LauncherConsoleProfile kSystemProfileNes;
extern const LauncherConsoleProfile kSystemProfileGbc;
extern const LauncherConsoleProfile kSystemProfileGb;
extern const LauncherConsoleProfile kSystemProfileNds;
extern const LauncherConsoleProfile kSystemProfile_smsgg;
extern const LauncherConsoleProfile kSystemProfile_vb;

/* The profile a platform label selects, ignoring ASCII case; null for a label no profile names. */
const LauncherConsoleProfile* launcher_profile_for_label(const char* label);

/* ---- The model ------------------------------------------------------------------------------------------------- */

enum { LAUNCHER_MAX_DISCS = 8, LAUNCHER_MAX_PLAYERS = 8, LAUNCHER_MAX_BUTTONS = 24, LAUNCHER_HOTKEYS = 20 };

/* Verdicts of the chosen medium. */
enum {
    LAUNCHER_ROM_NONE = 0,       /* nothing judged (disc profiles, or nothing loaded) */
    LAUNCHER_ROM_VERIFIED = 1,
    LAUNCHER_ROM_UNVERIFIED = 2, /* nothing to verify against */
    LAUNCHER_ROM_WRONG = 3,      /* another known dump */
    LAUNCHER_ROM_UNKNOWN = 4,    /* matches no known dump */
    LAUNCHER_ROM_ARCHIVE = 5,
    LAUNCHER_ROM_UNREADABLE = 6,
};

typedef struct LauncherModel {
    /* Identity. */
    const char* title;        /* "Unknown Game" when the record names none */
    const char* title_detail; /* "" when none */
    const char* platform_label;
    const char* rom_sidecar_name; /* "rom.cfg" when the record names none */

    /* Feature flags: the game record's offers as 0/1. */
    uint8_t widescreen_offered;
    uint8_t msu1_offered;
    uint8_t pad_mode_offered;
    uint8_t pad_mode_unlocked; /* per_player_pad_mode */
    uint8_t tpak_offered;
    uint8_t window_size_offered;
    uint8_t renderer_choice_offered;
    uint8_t internal_resolution_offered;
    uint8_t aa_offered;
    uint8_t texture_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t frame_interp_offered; /* interp_fps_offered */
    uint8_t spu_hq_offered;
    uint8_t skip_fmv_offered;
    uint8_t lobby_feature_flag;
    uint8_t bios_selectable;
    uint8_t deadzone_offered;
    uint8_t aspect_experimental; /* aspect_row_flag */
    uint8_t bindings_hidden;     /* binding_view_flag */
    uint8_t mouse_offered;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    uint8_t zapper_offered;
    uint8_t solar_offered;
    uint8_t adaptive_view_offered;
    uint8_t netplay_available; /* netplay_enabled with a callbacks table */
    uint8_t netplay_handoff;
    uint8_t needs_setup;
    uint8_t gyro_offered;
    uint8_t scaling_filter_offered;
    uint8_t affine_filter_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t vrr_offered;
    uint8_t setup_available; /* setup_wizard */
    uint8_t assist_tools_offered; /* assist_title_mode */
    uint8_t assist_offered;
    uint8_t identity_offered;
    uint8_t shader_offered; /* shader_presets_offered */
    uint8_t fmv_filter_offered;
    uint8_t rom_patch_offered;
    uint8_t virtual_stylus_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t display_aspect_offered;
    uint8_t game_running;
    uint8_t launcher_hotkey_offered; /* open_launcher_hotkey_offered */
    uint8_t scanlines_offered;
    uint8_t persist_by_callback_only;
    uint8_t render_pipeline_offered;
    uint8_t hide_linear_filter;
    uint8_t hide_smooth_motion;
    uint8_t window_maximized;
    uint8_t sram_offered; /* the record names a save-RAM file */
    int32_t pad_mode_lock;  /* default_pad_mode, 0..2 */
    int32_t pak_port_limit; /* pak_port_count, 0..4 */
    int32_t player_count;   /* 1..8, then the profile's maximum */
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* sram_path;
    const char* platform_id;
    const char* config_path;
    const char* keybinds_path;
    const char* boxart_path; /* "assets/img/boxart.tga" when none */
    const char* icon_path;
    char netplay_handoff_name[96];
    const char* aspect_row_label; /* extra_tooltip_a */
    const char* aspect_tooltip;   /* extra_tooltip_b */
    const char* assist_note;      /* assist_description */
    const char* credits;
    const char* identity_note;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    const char* bios_label; /* bios_kind */
    const char* identify_note;
    const char* renderer_note;
    const char* resolution_note;

    /* MSU-1 offer and light-gun marks. */
    uint8_t msu1_patch_pending;
    uint8_t msu1_offer_handled;
    uint8_t zapper_mouse_shown;
    uint8_t zapper_crosshair_shown;

    /* Runtime services. */
    RecompLauncherCDiscVerifyFn disc_verify;
    RecompLauncherCMemcardInspectFn memcard_inspect;
    RecompLauncherCBiosVerifyFn bios_verify;
    RecompLauncherCBiosVerifyExFn bios_check; /* bios_verify_ex, with its user pointer */
    void* bios_check_user;
    RecompLauncherCPersistSetupFn persist_setup;
    RecompLauncherCPersistSetupDiscsFn persist_setup_discs;
    void* persist_user;
    RecompLauncherCPakInspectFn pak_inspect;
    RecompLauncherCDescribeUnknownFn describe_unknown;
    void* describe_unknown_user;
    RecompLauncherCLobbyViewFn lobby_view_changed;
    const RecompLauncherCNetplayCallbacks* netplay;
    const RecompLauncherCModProvider* mods;
    const struct RecompLauncherCCardOps* card_ops;

    /* Code-generation group: all zero unless the record sets setup_wizard (the BIOS preparation, job 5, is the
     * runtime's own and is kept without it). */
    RecompLauncherCPrepareDiscFn prepare_disc_fn;
    RecompLauncherCJobFn prepare_generate_fn;
    RecompLauncherCJobFn rebuild_fn;
    RecompLauncherCJobFn pgo_offered; /* the optimisation job; non-null offers it */
    RecompLauncherCJobFn fmv_timing_fn;
    RecompLauncherCBiosPrepareFn bios_prepare_fn;
    const char* prepare_disc_label;
    const char* prepare_disc_description;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    const char* rebuild_progress_text;
    const char* rebuild_done_text;
    const char* pgo_progress_text;
    const char* pgo_done_text;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_done_text;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    uint8_t generate_available;
    uint8_t build_after_generate;
    uint8_t restart_after_build;
    uint8_t setup_forced;
    uint8_t toolchain_managed;
    int (*toolchain_is_ready)(void);
    RecompLauncherCEnsureToolchainFn ensure_toolchain;
    int (*toolchain_update_available)(char* installed, size_t installed_size, char* latest, size_t latest_size);
    const char* (*toolchain_repair_note)(void);

    /* Memory-card state, per slot. */
    uint16_t memcard_used_mask[2];
    uint8_t memcard_created[2];
    uint8_t memcard_inspect_ok[2]; /* the last inspection read a formatted card */
    uint8_t memcard_inspected[2];

    /* Build output: the executable the last successful build produced. */
    char build_output[512];
    uint8_t build_completed;

    /* Set when a disc verdict asks for another regional build. */
    uint8_t regional_handoff;

    /* Pak state, per port. */
    uint8_t pak_summary[4][152];
    uint8_t pak_summary_valid[4];

    char mod_import_message[256];

    /* Patched ROM. */
    char rom_patch_message[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];

    /* Lists and counts, borrowed from the record (null with a count of 0 when not usable). */
    const char* const* aspect_labels;
    int32_t aspect_count;
    uint32_t aspect_mask;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    const char* const* language_labels;
    int32_t language_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* const* resolution_labels;
    const int32_t* resolution_values;
    int32_t resolution_count;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const char* const* rom_filter_patterns;
    int32_t rom_filter_count;
    const char* rom_filter_label;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_label;
    const char* const* netplay_view_labels;
    int32_t netplay_view_count;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* assist_labels;
    int32_t assist_count; /* 0..8 */
    const RecompLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    uint32_t built_from_crc32;
    uint8_t has_built_from_crc32;
    const uint8_t (*built_from_sha256)[32];
    size_t built_from_sha256_count;
    const char* const* built_from_sha1;
    size_t built_from_sha1_count;
    int32_t assist_default_keys[8];
    int32_t assist_default_pads[8];
    int32_t ff_min;
    int32_t ff_max;
    int32_t ff_scale;
    int32_t assist_pad_index; /* 0-based mask-coded assist binding, -1 none */

    const LauncherConsoleProfile* profile;
    const char* media_noun; /* never null */

    /* Media state. */
    uint8_t rom_loaded;
    char rom_path[512];
    char rom_sha1[41];
    char rom_file_name[128];
    char rom_size_text[48];
    uint8_t crc_matches;
    uint8_t sha256_matches;
    uint8_t sha1_matches;
    int32_t rom_status; /* LAUNCHER_ROM_ */
    char rom_sha256[65];
    char rom_crc32[9];
    char rom_identified_as[128];
    char rom_note[1024]; /* the identification message */

    /* Disc set. */
    const RecompLauncherCDisc* discs;
    int32_t disc_count;    /* usable entries, at most 8 */
    int32_t disc_selected; /* -1 without a set */
    char disc_user_path[LAUNCHER_MAX_DISCS][512];
    char disc_label_text[LAUNCHER_MAX_DISCS][32];

    /* Disc verdict, as disc_verify gave it. */
    char disc_serial[16];
    char disc_region[8];
    int32_t disc_header_ok; /* identified */
    int32_t disc_verdict;   /* 1 accepted, 2 with a warning, 3 rejected, 0 none */
    int32_t disc_track_count; /* verdict_detail */
    int32_t disc_content_ok;  /* image_valid */
    char disc_detail[65];
    char disc_message[160];
    int32_t disc_handoff; /* the verdict asked for a regional hand-off */

    /* Launch flags. */
    uint8_t disc_locked; /* media_locked */
    const char* artwork_dir;
    uint8_t quick_mods_enabled; /* quick_controls */
    uint8_t home_layout;        /* home_tabs */
    uint8_t home_advanced;
    int32_t home_tab;

    RecompLauncherCSettings settings; /* the working settings, edited in place */
    RecompLauncherCSettings defaults; /* the defaults snapshot */
    uint8_t has_defaults;

    /* Page state. */
    uint32_t view;
    int32_t launch_action; /* exit request: 0 none, 1 play, 2 quit or regional hand-off, 3 relaunch after a build */
    int32_t player;        /* controller view tab 0..7 */
    uint8_t confirm_skip;
    uint8_t confirm_pgo;
    uint8_t confirm_fmv_timing;
    uint8_t confirm_restore;
    uint8_t settings_file_supported;
    int32_t mod_feature_sel;
    int32_t mod_package_sel;
    uint8_t mod_tab;
    char mod_search[96];
    char mod_status[256];

    /* Setup wizard. */
    uint8_t wizard_open;
    int32_t wizard_page; /* 0 build tools, 1 media and BIOS */
    uint8_t toolchain_auto_download;
    uint8_t toolchain_ready;
    uint8_t toolchain_update;
    uint8_t toolchain_update_skipped;
    char toolchain_installed_version[64];
    char toolchain_latest_version[64];
    char toolchain_zip_path[512];

    /* BIOS state. */
    uint8_t bios_usable;
    uint8_t bios_identified;
    uint8_t bios_needs_prepare;
    uint8_t bios_unrecognized;
    uint8_t bios_not_built;
    char bios_status[256];
    uint8_t bios_not_required;
    uint8_t bios_rejected;
    uint8_t confirm_bios_switch;
    char bios_switch_path[512]; /* the image waiting for confirmation */
    uint8_t bios_regen_from_wizard;
    uint8_t bios_prev_saved;
    char bios_prev_path[512];
    uint8_t bios_play_prompt;

    /* Job state. */
    uint8_t job_running;
    float job_pulse;
    float job_progress; /* -1: indeterminate */
    char job_title[128];
    char job_status[256];
    char job_detail[256]; /* the job error */

    /* Lobby state: inert without a netplay callbacks table. */
    uint8_t in_netplay_views;
    uint8_t lobby_search_open;
    char netplay_name[64];
    char display_name[256];
    uint8_t name_dialog_open;
    uint8_t name_prompted;
    char name_error[128];
    char lobby_name_error[128];
    uint8_t host_dialog_open;
    uint8_t network_dialog_open;
    uint8_t password_dialog_open;
    uint8_t moderation_dialog_open;
    uint8_t report_dialog_open;
    char report_message_id[40];
    char report_name[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[128];
    uint8_t lan_room;
    int32_t browse_mode;
    int32_t selected_lobby;
    char name_edit[64];
    char lobby_url[256];
    char host_lobby_name[96];
    char host_password[64];
    char host_port[16];
    char host_address[64];
    char preferred_address[64];
    int32_t address_count;
    RecompLauncherCNetplayAddress addresses[8];
    char room_endpoint[96];
    uint8_t host_lan_only;
    uint8_t lobbies_requested;
    uint8_t direct_dialog_open;
    uint8_t offer_popup_shown;
    uint8_t queue_dialog_open;
    char direct_host[64];
    char direct_port[16];
    char join_password[64];
    char netplay_status[160];
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    int32_t input_delay;
    uint8_t manual_delay;
    int32_t input_prediction;
    uint8_t manual_prediction;
    char public_address[64];
    uint8_t public_address_asked;
    char relay_text[200];
    uint8_t rollback;
    int32_t host_max_players;
    int32_t room_max_players;
    char lobby_chat_input[256];
    uint32_t lobby_chat_seen;
    uint8_t lobby_chat_refocus;
    char server_chat_input[256];
    uint32_t server_chat_seen;
    uint8_t server_chat_refocus;

    /* Gamepad choice, per player. */
    uint32_t player_pad[LAUNCHER_MAX_PLAYERS]; /* device of each player, 0 none */
    char pad_name[LAUNCHER_MAX_PLAYERS][64];

    /* Capture state. */
    uint8_t capturing;
    int32_t capture_button;
    int32_t capture_slot;
    uint8_t capture_pad;
    uint8_t map_all;
    uint8_t wait_release;
    int32_t map_all_pos;
    uint8_t capture_mouse_ok;
    uint8_t camera_capturing;
    int32_t camera_index;
    uint8_t assist_capture;
    uint8_t hk_capturing;
    int32_t hk_index;

    /* Label caches of the binding views. */
    char key_label[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];
    char key_label_alt[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];
    char pad_label[LAUNCHER_MAX_PLAYERS][LAUNCHER_MAX_BUTTONS][32];
    char camera_label[12][32];
    char hotkey_label[LAUNCHER_HOTKEYS][32];
    /* Why the last hotkey capture was refused, for the hotkeys panel; empty when it was not. */
    char hotkey_notice[128];
} LauncherModel;

/* ---- Initialisation, commit, views and defaults ----------------------------------------------------------------- */

/* Builds the whole model from the settings (null: zeroed settings, then the repairs' fallbacks), the game record
 * (null: "Unknown Game", 2 players, "ROM", no callbacks, the SNES profile) and the medium named on the command line
 * (null or "": none; a remembered medium may replace it). Must run once before any other operation; never fails. */
void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCGameInfo* info, const char* cli_media_path);

/* Copies the working settings into `out` (when given) and, for a cartridge console whose medium passed its checks,
 * remembers the medium's full path in the last-media side file in the working folder and the program's folder. */
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out);

/* Switches to view 0..9 (above 9 ignored), telling the runtime when the netplay views are entered or left. */
void launcher_model_set_view(LauncherModel* m, uint32_t view);
/* "Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools", "Credits", "Lobby"; "?" otherwise. */
const char* launcher_view_name(uint32_t view);
/* Selects player tab `player` (clamped to 0..7) and the controller view, without the netplay notification. */
void launcher_model_open_config(LauncherModel* m, int32_t player);

int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
/* Copies the snapshot over the working settings and repairs only the rewind pair and run-ahead. */
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);

/* The lobby's room size: the player count (2 below 1), replaced by the lobby's answer when that is 2 or more, in
 * 2..8; 2 for a null model. */
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);

/* 1 when the texts are equal ignoring ASCII case; 0 when either is null. */
int lps_streq_ci(const char* a, const char* b);

/* Pak ports of the profile and game (at most 4; 0 here, where the record gives none). */
int launcher_model_pak_ports(const LauncherModel* m);
/* Port 0..3's summary from the runtime's pak_inspect (cartridge and save of the port), or none. */
void lm_inspect_pak(LauncherModel* m, int32_t port);

/* ---- Side files ------------------------------------------------------------------------------------------------ */

/* Writes or removes rom.cfg, disc.cfg and bios.cfg in the working folder, the program's folder and the folder of a
 * known build output (unless the record asks for callbacks only), then tells the runtime through persist_setup or,
 * for a set of two discs or more, persist_setup_discs. Write failures are silent. A null model does nothing. */
void lm_persist_setup_sidecars(LauncherModel* m);
/* Copies a remembered medium into `out` (1024 bytes) and answers 1, or answers 0 when `cli_path` should be used:
 * it opens, or no side file (the record's, rom.cfg, disc.cfg) names a medium that opens. */
int lm_load_cached_rom_path(const RecompLauncherCGameInfo* info, const char* cli_path, char* out);
/* 1 when side file `name` (in the working folder, else the program's folder) names an existing file on its first
 * line, which is copied into `out` (1024 bytes, CR and LF stripped). A line longer than the model's medium path
 * (511 characters) is refused with a message on standard error, never cut. A side file that is no regular file
 * (a named pipe, a folder; a link to a file counts) is never opened and counts as missing, with a line on standard
 * error; no more than a line of any is read. */
int lm_try_cached_rom_name(const char* name, char* out);
/* "%s/%s" from folder and name, or the name alone when it holds a separator or a drive letter or the folder is
 * empty; 1 when it fits `size`, 0 for an empty name or an overflow. */
int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);
/* Writes "%s\n" with `value` into folder/name (null folder: the working folder), or removes it for an empty value;
 * silently nothing when the path exceeds 1099 characters or the write fails. */
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);

/* The program's folder the side files use: the running executable's, unless a test pointed it elsewhere with
 * launcher_set_program_dir (null or "" restores it). */
void launcher_set_program_dir(const char* dir);
/* Writes the program's folder into `out`; 0 when it is unknown or does not fit. */
int launcher_program_dir(char* out, size_t size);

/* ---- Media --------------------------------------------------------------------------------------------------- */

/* Loads a medium: size text, digests and verdict (cartridges) or the disc verdict (discs), the disc-set match and
 * the BIOS status that depends on it. Null or "" means none. A locked medium accepts only a reload of its path. A
 * path longer than 511 characters is refused: the medium stays, the job error says why. */
void launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int launcher_model_rom_verified(const LauncherModel* m);
int launcher_model_rom_has_fingerprint(const LauncherModel* m);
/* The one-line verdict ("Disc verified", "No ROM loaded", ...); the formatted length. */
int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size);
/* The multi-line report of the chosen file; its length, 0 for a null buffer or size 0. */
int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size);
/* What the game needs (accepted dumps, else what it was built from) into `buf` (640 bytes). */
void lm_rom_requirement(const LauncherModel* m, char* buf);
/* Appends formatted text when the current length + 1 is below `size`; the formatter's result, or the current
 * length when the buffer is full. */
int lm_appendf(char* buf, size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Identifies cartridge data: digests, built-from matches, the known dump and the verdict with its message. */
void lm_identify_rom(LauncherModel* m, const uint8_t* data, size_t size);

int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int i);
const char* launcher_model_disc_label(LauncherModel* m, int i);
const char* launcher_model_disc_path(const LauncherModel* m, int i);
void launcher_model_select_disc(LauncherModel* m, int i);
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i);
int launcher_model_disc_ready(const LauncherModel* m, int i);
int launcher_model_discs_ready_count(const LauncherModel* m);
/* Fills missing discs of a set from an existing one whose path names its disc number; how many were filled. */
int launcher_model_autofill_sibling_discs(LauncherModel* m);

/* ---- Operations of the settings, cards and BIOS pieces that initialisation and media loading call ---------------- */

/* Brings renderer and renderer_id into line with the record's renderer lists. */
void launcher_model_apply_renderer_settings(LauncherModel* m);
/* Inspects the memory card of slot 0 or 1 (its used-block mask and valid mark). */
void lm_inspect_memcard(LauncherModel* m, int slot);
/* Recomputes the BIOS verdict of the working bios_path. */
void launcher_model_refresh_bios_status(LauncherModel* m);

#ifdef __cplusplus
}
#endif

#endif
