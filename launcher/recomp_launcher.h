/* The launcher's records exchanged with the runtime: the game record the runtime fills (title, offers, lists,
 * texts, its verdict, setup, code-generation and persist callbacks, the disc set, the mod provider), the settings
 * block the launcher edits in place, the recognised-dump table, the memory-card summary, the netplay launch record
 * and lobby table, and the relaunch path the launcher hands over when it ends asking for a new process.
 *
 * Plain C with fixed layouts so either side can zero a record with one memset. Every pointer in the game record is
 * borrowed from the runtime and must stay valid and unchanged until the launcher returns; the launcher never frees
 * or writes through one. Flags are 32-bit, nonzero meaning yes; text[N] holds at most N-1 bytes and a NUL; a null
 * `const char*` reads as "" unless a default is named. Counts are 32-bit unless stated. Callbacks run on the
 * launcher's UI thread, except the job callbacks, which run on its job thread and may call the progress sink from
 * any thread. */
#ifndef TOVRIK_RECOMP_LAUNCHER_H
#define TOVRIK_RECOMP_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#include "disc/launch/launcher_verify.h"
#include "recomp_launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One disc of a set: number 0 or less means index + 1; a null or empty label gives "Disc %d". Only the leading
 * entries with a non-empty path count, at most 8. */
typedef struct RecompLauncherCDisc {
    int32_t number;
    const char* label;
    const char* path;
} RecompLauncherCDisc;

/* One recognised media dump: every digest given (hex text, any case) must match. `accepted` marks the dump the
 * build needs; `note` is appended to the "wrong dump" message. */
typedef struct RecompLauncherCKnownDump {
    const char* name;
    const char* sha256; /* 64 hex digits or null */
    const char* sha1;   /* 40 hex digits or null */
    const char* crc32;  /* 8 hex digits or null */
    int32_t accepted;
    const char* note;
} RecompLauncherCKnownDump;

/* A memory card as `memcard_inspect` summarises it (the launcher passes it zeroed). */
typedef struct RecompLauncherCMemcard {
    int32_t valid;         /* a formatted card image */
    int32_t blocks_used;   /* directory entries in use, of 15 (not read by the launcher core) */
    uint8_t block_used[15]; /* nonzero for each save block in use */
} RecompLauncherCMemcard;

/* The launch record of a netplay match: the lobby's callbacks fill it, the launcher copies it into the settings
 * block and the runtime starts the match from it. */
typedef struct RecompLauncherCNetplayLaunch {
    int32_t active;     /* a launch is active */
    int32_t local_slot; /* this peer's seat */
    uint32_t session_id;
    int32_t slot_count;
    int32_t input_delay;      /* frames */
    int32_t input_prediction; /* frames */
    int32_t rollback;         /* 0 delay-sync, 1 rollback */
    int32_t transport;        /* 0 automatic, 1 ICE, 2 LAN */
    char bind[64];            /* local endpoint: host, ':' and port */
    char peer[64];
} RecompLauncherCNetplayLaunch;

/* One of this PC's candidate addresses for a lobby. */
typedef struct RecompLauncherCNetplayAddress {
    char address[64];
    char label[64];
} RecompLauncherCNetplayAddress;

/* The lobby pages' records, filled by the lobby service; texts are NUL-terminated within their arrays. */
typedef struct RecompLauncherCNetplayLobby {
    char id[40]; /* LAN lobbies: "lan:" host ":" port */
    char name[96];
    int32_t players;
    int32_t max_players; /* below 2 when unknown */
    int32_t locked;
    int32_t latency_ms; /* negative when unknown */
    int32_t kind;       /* 1 VAR-Uvuv */
    char country[4];
    int32_t spectators_allowed;
    int32_t spectator_capacity;
    int32_t spectators;
    int32_t latency_estimated;
} RecompLauncherCNetplayLobby;
typedef struct RecompLauncherCNetplayChatLine {
    char name[64];
    char message_id[40];
    char account_id[40];
    char text[256];
    int32_t is_self;
    int32_t is_system;
    int32_t serial; /* grows with each new line */
} RecompLauncherCNetplayChatLine;
typedef struct RecompLauncherCNetplayPresence {
    char name[64];
    char account_id[40];
    char country[4];
    char where[64]; /* the lobby's name */
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
} RecompLauncherCNetplayPresence;
typedef struct RecompLauncherCNetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
} RecompLauncherCNetplayQueue;
typedef struct RecompLauncherCNetplayMatchOffer {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms; /* negative when unknown */
    int32_t seconds_left;
} RecompLauncherCNetplayMatchOffer;
/* One member of the current room: a seat (slot 0..7) or, with `is_spectator`, a spectator slot (slot numbers from
 * the room's spectator base on). */
typedef struct RecompLauncherCNetplayMember {
    int32_t slot;
    char name[64];
    char account_id[40];
    int32_t ready; /* has a verified copy of the game */
    int32_t is_host;
    int32_t latency_ms; /* -1 unknown */
    int32_t is_self;
    int32_t bios_known;
    int32_t has_scph1001;
    int32_t uses_openbios;
    int32_t is_spectator;
    int32_t memcard_capable;
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4];
    int32_t content_negotiated; /* the room runs a mod plan */
    int32_t missing_mods;
    int32_t missing_files;
    char files[256]; /* ';'-separated "package/feature" items still waiting for files */
} RecompLauncherCNetplayMember;
/* One package of the lobby's mod plan as this machine sees it. */
typedef struct RecompLauncherCNetplayPlanEntry {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed; /* usable on this machine */
    char status[96];   /* why not; a text with "image" names a mod for another dump of the game */
    int32_t builtin;
    char host_runs[192]; /* one or more lines */
    char features[192];  /* ';'-separated feature ids */
} RecompLauncherCNetplayPlanEntry;
/* The memory-card manager's card service: drafts of the two card files, edited by requests and written back only
 * by the two save operations. The runtime hands over no table; the launcher supplies its own (version 1). */
enum {
    RECOMP_CARD_OP_OPEN = 0,
    RECOMP_CARD_OP_DISCARD = 1,
    RECOMP_CARD_OP_COPY = 2,
    RECOMP_CARD_OP_DELETE = 3,
    RECOMP_CARD_OP_IMPORT = 4,
    RECOMP_CARD_OP_EXPORT = 5,
    RECOMP_CARD_OP_SAVE = 6,
    RECOMP_CARD_OP_SAVE_AS = 7,
    RECOMP_CARD_OP_SET_BACKUP_PRIMARY = 8,
    RECOMP_CARD_OP_SET_BACKUP_SECONDARY = 9
};
typedef int32_t RecompCardOp;

typedef struct RecompLauncherCCardRequest {
    int32_t op; /* RecompCardOp */
    int32_t slot;
    int32_t target;    /* destination slot of a copy */
    uint32_t confirmed; /* the player confirmed a destructive step */
    uint64_t index;    /* save index */
    uint64_t revision; /* the draft revision the request was made against */
    const char* path;  /* UTF-8, "" when none */
} RecompLauncherCCardRequest;

typedef struct RecompLauncherCCardSave {
    const char* file_name;
    const char* title;
    const char* region;
    const char* game_id;
    const char* raw_title; /* the stored Shift-JIS bytes */
    uint64_t size;
    uint32_t block_count;
    uint32_t frame_count;   /* 0..3 */
    uint32_t icon[3][256];  /* 16 x 16, row by row, red in the lowest byte, alpha in the highest */
} RecompLauncherCCardSave;

typedef struct RecompLauncherCCardState {
    const char* path;
    const char* error; /* why the card is unavailable; null or empty when available */
    const char* note;
    int32_t loaded;
    int32_t valid;
    int32_t structure_ok;
    int32_t writable;
    int32_t dirty;
    int32_t free_blocks; /* of 15 */
    uint16_t used_mask;  /* bit n: block n + 1 in use */
    uint64_t revision;   /* changes whenever the draft changes */
    uint64_t save_count;
    const RecompLauncherCCardSave* saves;
} RecompLauncherCCardState;

typedef struct RecompLauncherCCardOps {
    int32_t version; /* 1 */
    void* (*open)(void);
    void (*close)(void* service);
    const RecompLauncherCCardState* (*card_state)(void* service, int32_t slot);
    int32_t (*run)(void* service, const RecompLauncherCCardRequest* request, char* message, size_t size);
    const char* (*backup_folder)(void* service, int32_t which);
} RecompLauncherCCardOps;
struct RecompLauncherCSettings;

/* The lobby and netplay service. Every slot may be null and takes `user_data` first. This runtime hands the
 * launcher no table, so none of it runs here; the reserved slots keep every later slot in its place. */
typedef struct RecompLauncherCNetplayCallbacks {
    void* user_data;
    const char* (*lobby_url)(void* user);
    void (*set_lobby_url)(void* user, const char* url);
    void (*connect)(void* user);
    int (*is_connected)(void* user);
    void (*pump)(void* user);
    void (*set_player_name)(void* user, const char* name);
    const char* (*local_name)(void* user);
    void (*refresh_lobbies)(void* user);
    int (*lobby_count)(void* user);
    int (*lobby_get)(void* user, int i, struct RecompLauncherCNetplayLobby* out);
    int (*local_address)(void* user, char* out, size_t size);
    int (*public_address)(void* user, char* out, size_t size);
    int (*create_lobby)(void* user, const char* name, char* endpoint /* 96 */, const char* password,
                        struct RecompLauncherCSettings* settings, int lan_only, int max_players);
    int (*join_lobby)(void* user, const struct RecompLauncherCNetplayLobby* lobby, const char* password,
                      const char* bind_endpoint);
    void (*leave_lobby)(void* user);
    int (*in_lobby)(void* user);
    int (*is_host)(void* user);
    int (*member_count)(void* user);
    int (*member_get)(void* user, int i, struct RecompLauncherCNetplayMember* out);
    int (*move_member)(void* user, int from_slot, int to_slot);
    void* reserved_a[2];
    void (*set_mods_ready)(void* user, int ready);
    int (*start_match)(void* user, const struct RecompLauncherCSettings* settings);
    int (*launch_ready)(void* user);
    void (*release_launch)(void* user);
    int (*local_seat)(void* user, RecompLauncherCNetplayLaunch* out);
    int (*host_address_get)(void* user, int i, RecompLauncherCNetplayAddress* out);
    void (*kick_member)(void* user, int slot);
    const char* (*last_error)(void* user);
    void (*clear_last_error)(void* user);
    int (*input_delay)(void* user);
    void (*set_input_delay)(void* user, int frames);
    int (*manual_input_delay)(void* user);
    void* reserved_b[1];
    int (*room_size)(void* user);
    int (*manual_input_prediction)(void* user);
    void* reserved_c[1];
    int (*rollback_enabled)(void* user);
    void (*set_rollback_enabled)(void* user, int on);
    int (*input_prediction)(void* user);
    void (*set_input_prediction)(void* user, int frames);
    int (*multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, int on);
    int (*is_connecting)(void* user);
    void* reserved_d[4];
    void (*cancel_download)(void* user);
    int (*download_progress)(void* user);
    int (*transfer_error)(void* user, char* out, size_t size);
    int (*lobby_kinds_offered)(void* user);
    int (*lobby_kind)(void* user);
    void (*set_lobby_kind)(void* user, int kind);
    void (*plan_changed)(void* user);
    int (*plan_count)(void* user);
    int (*plan_get)(void* user, int i, struct RecompLauncherCNetplayPlanEntry* out);
    int (*plan_missing_count)(void* user);
    int (*download_all)(void* user);
    int (*downloads_supported)(void* user);
    int (*download_entry)(void* user, int i);
    int (*entry_download_state)(void* user, int i);
    int (*request_seat)(void* user, int to_slot);
    int (*request_swap)(void* user, int with_slot);
    int (*pending_swap)(void* user, char* name, size_t size, int* from_slot);
    void (*answer_swap)(void* user, int accept);
    int (*swap_result)(void* user);
    void (*clear_swap_result)(void* user);
    int (*spectators_allowed)(void* user);
    void (*set_spectators_allowed)(void* user, int on);
    int (*room_has_spectators)(void* user);
    int (*spectator_capacity)(void* user);
    void* reserved_e[2];
    int (*spectator_base)(void* user, int zero);
    void (*set_memcard_offer)(void* user, int has_card, int offer);
    int (*guest_memcards_allowed)(void* user);
    void (*set_guest_memcards_allowed)(void* user, int on);
    int (*chat_send)(void* user, const char* text);
    int (*chat_count)(void* user);
    int (*chat_get)(void* user, int i, struct RecompLauncherCNetplayChatLine* out);
    int (*host_may_spectate)(void* user);
    int (*online_count)(void* user);
    int (*online_get)(void* user, int i, struct RecompLauncherCNetplayPresence* out);
    int (*server_chat_send)(void* user, const char* text);
    int (*server_chat_count)(void* user);
    int (*server_chat_get)(void* user, int i, struct RecompLauncherCNetplayChatLine* out);
    int (*name_rejected)(void* user, const char* name);
    int (*signin_offered)(void* user);
    int (*start_signin)(void* user);
    int (*signin_state)(void* user);
    const char* (*account_name)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*signin_error)(void* user);
    void (*sign_out)(void* user);
    int (*set_display_name)(void* user, const char* text);
    int (*report_messages)(void* user, const char* const* message_ids, int count, const char* reason,
                           const char* note);
    void (*set_blocked_accounts)(void* user, const char* ids);
    void (*set_browse_mode)(void* user, int mode);
    int (*automatch_offered)(void* user);
    int (*queue_count)(void* user);
    int (*queue_get)(void* user, int i, struct RecompLauncherCNetplayQueue* out);
    int (*join_queue)(void* user, const char* queue_id);
    void (*leave_queue)(void* user);
    int (*automatch_state)(void* user);
    int (*queue_seconds)(void* user);
    int (*queue_waiting)(void* user);
    int (*match_offer)(void* user, struct RecompLauncherCNetplayMatchOffer* out);
    void (*answer_match)(void* user, int accept);
    const char* (*automatch_error)(void* user);
    int (*connection_type_count)(void* user);
    const char* (*connection_type_get)(void* user, int i, int* value);
    int (*connection_type)(void* user);
    void (*set_connection_type)(void* user, int value);
    int (*room_max_players)(void* user, int lan);
    int (*set_max_players)(void* user, int players); /* the room's rollback flag for that size, < 0 unchanged */
    void* reserved_f[2];
    void (*page_switch_a)(void* user, int on);
    int (*relay_info)(void* user, char* out, size_t size);
    void (*set_local_ready)(void* user, int can_launch);
    int (*ice_transport)(void* user);
    void (*page_switch_b)(void* user, int on);
    /* The launcher core's own slots: the player and display names, and the netplay hand-off. */
    int (*default_player_name)(void* user, char* out, size_t size); /* nonzero when it wrote a name */
    int (*display_name)(void* user, char* out, size_t size);
    int (*begin_handoff)(void* user);                               /* nonzero when the hand-off began */
    int (*parse_launch_record)(void* user, const char* text, char* message, size_t size); /* 0 accepted */
    int (*fill_launch)(void* user, RecompLauncherCNetplayLaunch* out);                   /* nonzero filled */
    void (*accept_launch)(void* user);
} RecompLauncherCNetplayCallbacks;

/* The settings block: every setting of every console profile, so one layout serves all. The runtime owns it; the
 * launcher edits its own copy and copies the whole block back on commit. Ranges and the fallbacks the launcher
 * stores for an out-of-range value are in the comments. */
typedef struct RecompLauncherCSettings {
    int32_t present_mode;        /* the runtime's; the launcher only ever stores 2 (a shader preset is chosen) */
    int32_t window_scale;        /* 1..6 */
    int32_t fullscreen;          /* 0 off, 1 borderless, 2 exclusive */
    int32_t ignore_aspect_ratio; /* only the launcher settings file reads and writes it */
    int32_t linear_filter;
    int32_t widescreen_fixed; /* "16:9 fixed" view */
    int32_t reserved_a;       /* not read by the launcher core */
    int32_t enable_audio;     /* only the launcher settings file reads and writes it */
    int32_t audio_rate;       /* 32000, 32040, 44100 or 48000 Hz */
    int32_t volume;           /* 0..100 */
    int32_t input_source[8];  /* per player: 0 none, 1 keyboard, 2 gamepad */
    int32_t deadzone_pct[8];  /* per player 0..100 */
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8];  /* per player: 1 analog, 2 digital, 0 unset */
    int32_t aspect;       /* index into aspect_labels, else 0 4:3, 1 16:9, 2 21:9 */
    int32_t window_width; /* 960, 1280, 1600 or 1920; fallback 960 */
    int32_t renderer;
    int32_t supersampling;  /* 1..4, 0 counting as 1 */
    int32_t antialiasing;   /* 0 off, 2, 4 or 8 samples */
    int32_t texture_filter; /* a value of texture_filter_values, else 0 nearest, 1 bilinear */
    int32_t screen_kind;
    int32_t frame_interpolation;
    int32_t interp_fps; /* 0 display refresh, 90, 120, 144, 165 or 240 */
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[512]; /* full path; empty: the built-in OpenBIOS */
    char memcard_path[2][512];
    int32_t memcard_enabled[2]; /* on load 0 or more becomes 1, negative 0 */
    char audio_device[128];     /* empty: the system default */
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_enabled[4]; /* > 0 on, 0 on when a cartridge is set, < 0 off */
    int32_t mouse_mode;      /* player 1 uses keyboard + mouse */
    float mouse_sensitivity; /* 0.01..0.5, default 0.06 */
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3]; /* target of each mouse button, -1 none */
    int32_t integer_scale;
    int32_t hdpack;
    char hdpack_dir[512];
    int32_t ws_cells; /* 1..16, 0 meaning 8 */
    int32_t adaptive_view;
    char player_name[64];
    RecompLauncherCNetplayLaunch netplay_launch; /* cleared at start */
    char gamepad_guid[8][40];
    float gyro_sensitivity; /* 0.25..4, 0 or less meaning 1 */
    int32_t sharp_filter;   /* never set together with linear_filter */
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step; /* 0..8 */
    int32_t solar_full_sun;    /* 300..1200 */
    int32_t display_layout;
    uint8_t reserved_b[8]; /* not used by the launcher */
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    int32_t key_bind[8][24];
    int32_t pad_bind[8][24];
    int32_t ff_speed; /* in units of 1/ff_speed_unit */
    int32_t assist_key[8]; /* 0: take the default */
    int32_t assist_pad[8];
    int32_t rewind_depth;    /* 50, 100, 150 or 200; fallback 50 */
    int32_t rewind_interval; /* 1, 4, 8, 12 or 15 on load (30 in the cycle); fallback 15 */
    char identity_name[64];
    char shader_path[512];
    int32_t fmv_filter; /* 1 nearest, 2 bilinear, 3 sharp, 4 bicubic; fallback 4 */
    int32_t vsync;      /* 1 on, 2 off, 3 adaptive, 4 VRR; fallback 1 */
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char patched_source_path[512]; /* cleared at start */
    char patched_sha1[41];
    char patched_crc32[9];
    int32_t rewind_enabled;
    int32_t disc_number;    /* 1-based chosen disc of a set, 0 none */
    int32_t virtual_stylus; /* < 0 off */
    int32_t frame_blend;
    int32_t run_ahead; /* 0..4 */
    char renderer_id[64];
    int32_t pad_instance[8]; /* 1 + index of the chosen gamepad, 0 none */
    int32_t scanlines;
    int32_t scanline_strength; /* 1..100, 0 counting as 50 */
    int32_t netplay_view;
    int32_t internal_resolution;
    int32_t zapper_mouse;     /* 1 on, -1 off */
    int32_t zapper_crosshair; /* 1 on, -1 off */
    int32_t render_thread;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t ff_shortcut_toggle; /* 0 hold, 1 toggle */
} RecompLauncherCSettings;

/* A background job (generate, rebuild, optimise): the chosen medium, an output path buffer (512), an error buffer
 * (256), the progress sink and its user pointer; nonzero on success. */
typedef int (*RecompLauncherCJobFn)(const char* source, char* out, size_t out_size, char* err, size_t err_size,
                                    RecompLauncherCProgressFn progress, void* user);
/* mode 0 install from the zip, 1 download and install, 2 download an update. */
typedef int (*RecompLauncherCEnsureToolchainFn)(int32_t mode, const char* zip, char* err, size_t err_size,
                                                RecompLauncherCProgressFn progress, void* user);
typedef void (*RecompLauncherCPersistSetupFn)(void* user, const char* media, const char* bios);
typedef void (*RecompLauncherCPersistSetupDiscsFn)(void* user, const char* const* paths, uint32_t count,
                                                   const char* bios);
typedef int (*RecompLauncherCMemcardInspectFn)(const char* path, RecompLauncherCMemcard* out);
/* The cartridge path, the save path or null, and a zeroed 152-byte summary to fill. */
typedef int (*RecompLauncherCPakInspectFn)(const char* cartridge, const char* save, void* summary);
/* A short name (at most out_size - 1 bytes) for data that matches no known dump; nonzero when it wrote one. */
typedef int (*RecompLauncherCDescribeUnknownFn)(void* user, const uint8_t* data, size_t size, char* out,
                                                size_t out_size);
/* The BIOS verdict that also knows the loaded medium ("" when none). */
typedef int (*RecompLauncherCBiosVerifyExFn)(void* user, const char* bios, const char* media,
                                             RecompLauncherCBiosVerify* out);
/* 1 when the launcher enters the netplay views, 0 when it returns to the dashboard. */
typedef void (*RecompLauncherCLobbyViewFn)(int32_t in_views);

/* The game record, in its fixed order. Offered flags switch a setting row or feature on; a zero field is a feature
 * this console does not use. The members of the code-generation group (setup wizard, generate, rebuild, optimise,
 * toolchain) are ignored while `setup_wizard` is zero. */
typedef struct RecompLauncherCGameInfo {
    const char* title;        /* null: "Unknown Game" */
    const char* title_detail; /* the disc's region label here; also the region of an assumed disc identity */
    uint32_t built_from_crc32;
    int32_t has_built_from_crc32;
    const uint8_t (*built_from_sha256)[32];
    size_t built_from_sha256_count;
    const char* const* built_from_sha1; /* 40 hex digits each, any case */
    size_t built_from_sha1_count;
    int32_t widescreen_offered;
    int32_t player_count; /* 0 means 2; else clamped to 1..8 and the profile's maximum */
    int32_t msu1_offered;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* sram_path; /* non-null also offers the save-RAM import and clear actions */
    const char* platform_label; /* "PLAYSTATION": selects the console profile */
    const char* platform_id;    /* "psx": selects the theme */
    const char* config_path;
    const char* keybinds_path;
    int32_t pad_modes_offered;
    int32_t per_player_pad_mode;
    int32_t default_pad_mode; /* 0..2 */
    int32_t tpak_offered;
    uint32_t aspect_mask; /* without aspect_labels: bit 1 16:9, bit 2 21:9; 4:3 always */
    int32_t window_size_offered;
    int32_t renderer_choice_offered;
    int32_t internal_resolution_offered;
    int32_t antialiasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t interp_fps_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t lobby_feature_flag;
    int32_t bios_selectable; /* zero: the BIOS always counts as usable */
    int32_t deadzone_offered;
    const char* media_noun; /* null: "ROM" */
    const char* const* language_labels;
    int32_t language_count;
    RecompLauncherCDiscVerifyFn disc_verify;
    RecompLauncherCMemcardInspectFn memcard_inspect;
    const char* boxart_path; /* null or empty: "assets/img/boxart.tga" */
    const char* const* aspect_labels;
    int32_t aspect_count;
    int32_t aspect_row_flag;
    const char* const* audio_device_labels;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t pak_port_count; /* 0..4 */
    RecompLauncherCPakInspectFn pak_inspect;
    int32_t binding_view_flag;
    int32_t mouse_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_enabled;
    const RecompLauncherCNetplayCallbacks* netplay; /* null in this runtime */
    int32_t netplay_handoff;
    const char* netplay_handoff_name;
    int32_t needs_setup; /* open the setup wizard at start */
    RecompLauncherCBiosVerifyFn bios_verify;
    RecompLauncherCPrepareDiscFn prepare_disc;
    const char* prepare_disc_label;
    const char* prepare_disc_description;
    const char* rom_sidecar_name; /* null or empty: "rom.cfg" */
    RecompLauncherCPersistSetupFn persist_setup;
    void* persist_user;
    const RecompLauncherCModProvider* mods;
    int32_t gyro_offered;
    int32_t scaling_filter_offered;
    int32_t affine_filter_offered;
    const char* const* display_layout_labels;
    int32_t display_layout_count;
    int32_t generate_available;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    RecompLauncherCJobFn prepare_generate; /* job 0 */
    RecompLauncherCJobFn rebuild;          /* job 1 */
    int32_t build_after_generate;
    int32_t restart_after_build;
    const char* rebuild_progress_text;
    const char* rebuild_done_text;
    RecompLauncherCJobFn pgo_optimize; /* job 3 */
    const char* pgo_progress_text;
    const char* pgo_done_text;
    RecompLauncherCJobFn fmv_timing; /* job 4; this runtime leaves it null */
    const char* fmv_timing_progress_text;
    const char* fmv_timing_done_text;
    int32_t setup_forced;
    int32_t toolchain_managed; /* zero: the three toolchain callbacks are ignored */
    int (*toolchain_is_ready)(void);
    RecompLauncherCEnsureToolchainFn ensure_toolchain; /* job 2 */
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_wizard; /* a code-generation project was found; zero: the whole group is ignored */
    int (*toolchain_update_available)(char* installed, size_t installed_size, char* latest, size_t latest_size);
    const char* (*toolchain_repair_note)(void);
    const char* extra_tooltip_a;
    const char* extra_tooltip_b;
    const struct RecompLauncherCSettings* defaults; /* the snapshot restored by "restore defaults"; null: none */
    int32_t assist_title_mode;
    const char* assist_description;
    const char* credits_text;
    int32_t assist_offered;
    const char* const* assist_labels;
    int32_t assist_count; /* 0..8 */
    int32_t identity_offered;
    const char* identity_text;
    int32_t shader_presets_offered;
    int32_t fmv_filter_offered;
    const int32_t* assist_default_keys; /* 8 entries */
    const int32_t* assist_default_pad;  /* 8 entries */
    int32_t ff_speed_min;
    int32_t ff_speed_max;
    int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    const RecompLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    RecompLauncherCPersistSetupDiscsFn persist_setup_discs; /* used instead of persist_setup for two discs or more */
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t game_running;
    int32_t open_launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char* const* netplay_view_labels;
    int32_t netplay_view_count; /* 0..16 */
    const char* const* media_file_patterns;
    int32_t media_file_pattern_count;
    const char* media_file_filter_text;
    const char* bios_kind; /* the BIOS the game strictly requires */
    const char* const* bios_file_patterns;
    int32_t bios_file_pattern_count;
    const char* bios_file_filter_text;
    RecompLauncherCBiosVerifyExFn bios_verify_ex; /* preferred over bios_verify when set */
    void* bios_verify_user;
    int32_t persist_by_callback_only; /* write no side files; only call the persist callbacks */
    const char* const* resolution_labels;
    const int32_t* resolution_values;
    int32_t resolution_count;
    const char* resolution_note;
    int32_t render_pipeline_offered;
    RecompLauncherCLobbyViewFn lobby_view_changed;
    RecompLauncherCBiosPrepareFn bios_prepare; /* job 5; used with or without setup_wizard */
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    int32_t assist_pad_index; /* 1-based mask-coded assist binding; outside 1..assist_count none */
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const RecompLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* identify_note;
    RecompLauncherCDescribeUnknownFn describe_unknown;
    void* describe_unknown_user;
    int32_t ff_speed_unit; /* 1..1000, else 1 */
    int32_t media_locked;  /* the medium was chosen before the game started */
    const char* artwork_dir;
    int32_t quick_controls;
    int32_t linear_filter_hidden;
    const struct RecompLauncherCCardOps* card_ops; /* null here */
    int32_t vrr_offered;
    int32_t smooth_motion_hidden;
    int32_t home_tabs;
    int32_t window_maximized;
} RecompLauncherCGameInfo;

/* The host's one door to the launcher, on its main thread after its own SDL_Init: answers the file-picker self-test
 * (RECOMP_UI_PICKER_SELFTEST), performs a netplay hand-off when RECOMP_NETPLAY_LAUNCH names a launch record, or
 * shows the launcher window until the player decides. Result: 0 play (the chosen disc path, possibly "", in
 * `out_path`), 1 quit (the player closed the launcher, the automation script ended or a hand-off failed), 2 no
 * launcher ran (the self-test, or the window could not open; nothing changed), 3 play after a relaunch into a new
 * build (recomp_launcher_relaunch_exe names it; the disc path in `out_path`), 4 regional hand-off (nothing
 * changed). `settings` is read and, on 0, 1 and 3, written back; `info` (may be null: no size file, icon or
 * hand-off, the default theme) is only read; `reserved` is not read; `disc_path` (may be null) is the configured
 * disc; `out_path` is written only when it is non-null and `out_size` non-zero. */
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings, RecompLauncherCGameInfo* info,
                               const char* reserved, const char* disc_path, char* out_path, size_t out_size);
/* Nonzero: SDL outlives the launcher (the host, which goes on to use it, asks for this right after SDL_Init);
 * 0: closing the launcher, or failing to open it, quits SDL. */
void recomp_launcher_set_preserve_sdl(int preserve);
/* Asks an open launcher to close as the window's close does, without the unsaved-card question (nobody may be there
 * to answer it): the run then ends with result 1 once a running job lets it. Any thread, async-signal work aside
 * (one atomic store); a request made while no launcher runs is taken by the next one's first frame. */
void recomp_launcher_request_close(void);
/* Prints "[boot-timing] +%7.1f ms  total %7.1f ms  %s" (a null or empty name as "?") to stderr when start-up timing
 * is on: PSX_LAUNCHER_BOOT_TIMING, or when that is unset or empty VTQ_BOOT_TIMING, not beginning with "0", read at
 * the first mark. The first mark prints +0.0 and 0.0. Main thread. */
void launcher_boot_timing_mark(const char* name);

/* The executable (or, after a scheduled rebuild, the helper job) to start after the launcher ended with its
 * relaunch result: copied into `buffer` (cut to `size`) with result 1; 0, leaving the buffer alone, when the buffer
 * is null, the size 0 or nothing was recorded. */
int recomp_launcher_relaunch_exe(char* buffer, size_t size);
/* What the launcher records as it ends with its relaunch result (at most 511 characters are kept); null or ""
 * forgets the path, as every start of the launcher window does. */
void recomp_launcher_set_relaunch_exe(const char* path);

#ifdef __cplusplus
}
#endif

#endif
