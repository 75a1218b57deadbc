/* The plugin interface for mod code: every flat function, record and callback type a native plugin uses. Plugins are
 * code linked into the program (built-ins, the title's own plugins, test plugins); they include only this header, from
 * C or C++, and register from a static constructor before main runs. Registration runs on the thread that starts the
 * process; everything else on the main (guest) thread unless a function says otherwise.
 *
 * Conventions: ids and names are NUL-terminated UTF-8 texts; results are 1 for success, 0 for a refusal and -1 where
 * a call that ran nothing must be told apart from a result of 0; a function that fills a caller buffer empties it
 * first; refusals print nothing. Guest addresses compare by physical address (address AND 0x1FFFFFFF).
 *
 * Contents: plugin callbacks; function-entry, filter, guest-function, instruction and memory-address hooks; guest
 * memory and the host-output scope; acting on the console; texture banks; plugin snapshots; live options; HD
 * texture packs and widescreen; session services; commands and counters; function replacements; guest-function
 * overrides; immediate sites and the draw-distance clamp; the title's netplay profile. Render passes, pairs, local
 * views, the frame trace and the head-mounted display are in psx_mod_render.h, included here. */
#ifndef TOVRIK_PSX_MOD_PLUGIN_H
#define TOVRIK_PSX_MOD_PLUGIN_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_mod_render.h"
#include "psx_mod_sites.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plugin callbacks ------------------------------------------------------------------------------------------
 * A plugin id is 1 to 96 bytes of a-z, 0-9, '-', '.' and '_', neither beginning nor ending with '.'; a mod package
 * names it in a [[plugin]] entry. Each kind of callback is stored once per id: a second registration of the same
 * kind is refused and the first stays in use. A null id or callback is refused. */

/* Run when the plugin is activated for a session, when all plugin sessions are reset, once per vblank while the
 * plugin is active, or after a saved state has been restored. */
typedef void (*PsxModPluginCallback)(void);
/* Mixes into `count` stereo frames at `samples` (2 x count signed 16-bit values, left then right), the SPU's mixed
 * output, in place; it sees what earlier plugins of the plan wrote. */
typedef void (*PsxModPcmCallback)(int16_t* samples, uint32_t count);
/* Function-entry hooks and guest functions: the guest context and the guest address. */
typedef void (*PsxModEntryCallback)(CPUState* ctx, uint32_t address);
/* Function-filter hooks: the guest context and the guest address; the result decides whether the function runs. */
typedef int32_t (*PsxModFilterCallback)(CPUState* ctx, uint32_t address);
/* Memory-address hooks: the read-only context, the instruction's address and word, and the address it would
 * access; returns the address to access instead. */
typedef uint32_t (*PsxModMemoryAddressCallback)(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);

int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_session_reset_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmCallback callback);
int psx_mod_register_savestate_plugin(const char* id, PsxModPluginCallback callback);

/* ---- Hooks on guest code -----------------------------------------------------------------------------------------
 * Registered by plugin id from a static constructor; only the plugins of the session plan are active, in tables
 * rebuilt at every activation. Callbacks run on the main thread inside guest execution: they must not throw through
 * guest code and must not hold objects that need destruction across a guest call (a guest exception leaves them by
 * a non-local exit). */

/* Runs `callback` whenever a guest call reaches `address` (matched by physical address; not 0). Earlier plugins of
 * the plan run first; a callback may skip the guest function with psx_mod_finish_function. */
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryCallback callback);
/* As an entry hook; a non-zero result skips the guest function (the guest resumes at ra). */
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterCallback callback);
/* A host function the guest reaches by calling a synthetic address (physical 0x0F000000-0x0FFFFFFF, word aligned,
 * at most 0xBFFFFFFF, one plugin per address). It leaves its results in the guest registers; the guest resumes at
 * ra. */
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryCallback callback);
/* Runs `callback` before the instruction at `address` (word aligned, main RAM) executes while the word there is
 * still `expected_word`. The callback may change registers and memory but never ctx->pc (the process ends). */
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected_word,
                                        PsxModEntryCallback callback);
/* Rewrites the effective address of the load or store `word` at `address`; the result must keep the two low bits
 * of the address it was given. Hooks at one address chain. */
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           PsxModMemoryAddressCallback callback);
/* From an entry hook, with the context it was given: skip the guest function. 1 when recorded, else 0. */
int psx_mod_finish_function(CPUState* ctx);
/* 1 while an entry hook or filter, a guest-function override body or a function replacement runs. */
int psx_mod_function_entry_active(void);
/* A guest-function override owned by a plugin: `name` is "<plugin id>:<what>" (or the plugin id alone), `address`
 * word aligned and not 0 in its low 29 bits, 0 to 4 guard words at `guard`, `cycles` -1 or more. Armed at each
 * activation whose plan holds the plugin. 1 when recorded, 0 for bad arguments or the same name and address again. */
int psx_mod_register_function_override(const char* name, uint32_t address, int (*callback)(CPUState* ctx),
                                       const uint32_t* guard, uint32_t guard_count, int32_t cycles);
/* The title's own netplay hooks (no plugin): 1 when present afterwards, 0 for address 0 or a null callback. They run
 * in netplay sessions, and outside them only when PSX_GAME_FILTER_OFFLINE_PROBE is exactly "1". */
int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryCallback callback);
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterCallback callback);

/* ---- Guest memory and the host-output scope ----------------------------------------------------------------------
 * Plugins reach guest memory only through these. Inside the host-output scope (a "host_output" plugin's hook under
 * a netplay own-view plan) reads are side-effect-free peeks (0 outside RAM, scratchpad and BIOS), writes are
 * dropped and allocations give 0; a "host_output" plugin's other callbacks cannot write either. */
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word store that also marks the word as code written by the host, so compiled code there is checked again. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
int psx_mod_host_output_scope(void);
/* Zeroed memory that lives until the next boot: the mod arena (1 MiB from 0x9F000000) and the GPU-DMA arena (8 MiB
 * from 0x80800000). `alignment` 0 or a power of two up to 4096; 0 when refused or full. */
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

/* ---- Acting on the console ---------------------------------------------------------------------------------------
 * Guest calls, RAM writes, SPU sample banks and private voices, and image uploads to VRAM. Inside the host-output
 * scope every function here that would change guest or device state refuses (0, outputs 0) and changes nothing; the
 * two queries still answer. Main (guest) thread: guest calls re-enter the dispatcher on it. */

/* Calls the guest function at `function` with a0-a3 = `a0`..`a3` and ra = `return_address` and runs it until it
 * returns there; the result is its v0. Every general register, pc, hi and lo are as before afterwards; memory and
 * device effects stay. No state snapshot is taken while it runs. 0 when refused. */
uint32_t psx_mod_call_guest(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
/* As psx_mod_call_guest with guest time frozen: the devices are not serviced and the cycles are counted instead of
 * charged. Within `cycle_limit` (0: no limit) the clock and the CPU's timing fields are put back and *thawed is 0;
 * past it time thaws there and runs on (*thawed 1). Inside another frozen span the call runs charged to it and both
 * outputs are 0. `thawed` and `counted_cycles` may be null. */
uint32_t psx_mod_call_guest_uncharged(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int32_t* thawed);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int32_t* thawed, uint64_t* counted_cycles);
/* Writes `length` bytes into main RAM as CD-ROM DMA does: address and length multiples of 4, the range in RAM,
 * stored through the bus and marked as host-written code; `tag` (an LBA) is recorded when 0 or more. 1 when
 * written. */
int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int32_t tag);
/* Stores `length` bytes at `address` (at most 0xBFFFFFFF, the range within main RAM) with host stores: bytes up to
 * a word boundary, then words, then the remaining bytes. 1 when written. */
int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length);

/* A private voice's registers, laid out as a hardware voice's eight: start and repeat addresses in 8-byte units
 * within the bank. */
typedef struct PsxModSpuVoiceSetup {
  int16_t volume_left, volume_right;
  uint16_t sample_rate, start, adsr_low, adsr_high, adsr_volume, repeat;
} PsxModSpuVoiceSetup;

/* Copies SPU ADPCM data (16 to 524288 bytes, a multiple of 16) into sample bank 1-31. 1 when registered, or when
 * the bank already holds identical bytes; a bank is replaced only by an SPU reset. */
int psx_mod_spu_sample_bank(uint32_t bank, const void* bytes, uint32_t length);
/* Changes with every SPU reset: banks registered under an older epoch are gone. */
uint32_t psx_mod_spu_sample_bank_epoch(void);
/* The next key-on of hardware voice 0-23 reads bank 1-31 (0: sound RAM); the bank must exist. */
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
/* Starts private voice 0-23, mixed beside the 24 hardware voices, on bank 1-31; mode bit 0 noise, bit 1 reverb. */
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const PsxModSpuVoiceSetup* setup, uint32_t mode);
/* Releases the private voices whose bits are set in `mask`. */
void psx_mod_spu_private_voice_stop(uint32_t mask);
/* Both volume registers of private voice 0-23 (register form). */
int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right);
/* Bit n set while private voice n plays. */
uint32_t psx_mod_spu_private_voice_active(void);
/* Copies `count` bytes (a multiple of 4, at most 524288) of guest RAM at `guest_address` (word aligned) into sound RAM
 * at `spu_address` (a multiple of 8 below 0x80000) through the SPU's DMA write port; `stop` non-zero sets the
 * transfer mode back to stopped afterwards. 1 when uploaded. */
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t count, int32_t stop);
/* Uploads a `width` x `height` rectangle of 16-bit pixels from guest RAM at `address` (word aligned) to VRAM at
 * (`x`, `y`) through GP0, as the title's graphics library does. 1 when uploaded. */
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address);

/* ---- Texture banks and texture packets ---------------------------------------------------------------------------
 * Host-held images of 16-bit console pixels, numbered 1-65535, that the OpenGL renderer samples instead of VRAM for
 * a shaded textured triangle (GP0 0x34-0x37) written into texture packet memory: the top bytes of its third and
 * second colour words carry the bank id (high, low; 0 is none). A 40-byte trailer behind the packet ("1PTH" magic,
 * three perspective weights in (0, 1], then x and y of the three vertices within +-2048, as floats) gives precise
 * positions. Elsewhere such a triangle is not drawn. Banks and arenas live until the session is reset. */

/* Defines bank `id` AND 0xFFFF (not 0) of `width` (1-1024) x `height` (1-512) pixels, copied; at most 256 MiB of
 * banks in all. A defined bank is never replaced: 1 only when the size and pixels are identical. */
int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t* pixels);
/* Frees banks `first` .. `first` + `count` - 1 (within 1-65535). */
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
/* Called for a bank asked for but undefined (`key` as asked, its low 16 bits the bank); it is expected to define the
 * bank. Not called again for a bank asked for while it runs. */
typedef void (*PsxModTextureBankResolver)(uint64_t key, int32_t* width, int32_t* height);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
/* Lets the renderer batch bank-textured triangles. */
void psx_mod_set_texture_bank_batching(int32_t on);
/* Zeroed texture packet memory of `size` bytes (40 or more) from the GPU-DMA arena; at most 16 arenas. `alignment`
 * 0 or a power of two up to 4096. The guest address, or 0. */
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);

/* ---- Plugin snapshots --------------------------------------------------------------------------------------------
 * Plugin state carried in savestates: the providers of the plan's packages write one record each (in name order)
 * into the state's plugin section and read it back on restore. Names are package ids: 1 to 96 bytes of a-z, 0-9,
 * '.', '-' and '_', not beginning or ending with '.'. At most 64 providers and guards together. */

typedef struct PSXModSnapshotProvider {
  uint32_t record_version;                               /* not 0; stored with the record, must match on restore */
  uint32_t (*size)(void);                                /* payload bytes the provider will write now */
  int (*write)(void* destination, uint32_t size);        /* 0: failure */
  int (*validate)(const void* payload, uint32_t size);   /* 0: the stored payload is refused */
  void (*read)(const void* payload, uint32_t size);      /* restores from a validated payload */
  int (*ready)(void);                                    /* may be null; 0: no snapshot can be taken now */
} PSXModSnapshotProvider;

/* 1 when registered; a name already registered (provider or guard) is refused. */
int psx_mod_register_snapshot_provider(const char* name, const PSXModSnapshotProvider* provider);
/* A guard names records older states may carry: validated (when `version` is not 0, by `validate`, which must be
 * given exactly then) but never restored; its `ready` (may be null) can hold back snapshots. At most 8 versioned. */
int psx_mod_register_snapshot_guard(const char* name, int (*ready)(void), uint32_t version,
                                    int (*validate)(const void* payload, uint32_t size));
/* Called after every successful restore with the restored state image, while `name` is in the plan. One function
 * under several names is called once per restore. At most 64. */
int psx_mod_register_snapshot_loaded_observer(const char* name, void (*callback)(const void* image, uint32_t length));
/* The savestate code's side. Ready: 1 unless an active registration's ready callback answers 0. The cookie
 * summarises the active providers' names and versions (0 for none); it matches with any set of versioned guards.
 * Capture: 1 with a malloc'ed blob the caller frees (null and size 0 when nothing is active), 0 on failure with
 * nothing allocated. Validate: 1 when the blob parses and every record validates. Read: restores the providers'
 * records of a blob that parses; 0 when it is rejected. */
int psx_mod_snapshot_ready(void);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_capture(uint32_t** blob, uint32_t* size);
int psx_mod_snapshot_validate(const void* blob, uint32_t size);
int psx_mod_snapshot_read(const void* blob, uint32_t size);
void psx_mod_snapshot_notify_loaded(const void* image, uint32_t length);

/* ---- Live options and running-session edits ----------------------------------------------------------------------
 * A plugin that can apply a feature option at once registers an option-changed callback; a live change reaches every
 * such plugin of the feature and, accepted by one, its value wins over the plan's until the game is initialised
 * again. Feature switches and option edits change the player's selection and save it at once; they take effect at
 * the next commit. Every function that fills a buffer empties it first. */

/* Called with the option id and its new value; non-zero accepts the change. */
typedef int (*PsxModOptionChangedCallback)(const char* option, const char* value);
/* Stores the callback of plugin `id` (a later one replaces it). 0 for a null or empty id or a null callback. */
int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedCallback callback);
/* 1 when a plugin of the plan's feature has an option-changed callback. */
int psx_mod_option_live_capable(const char* package, const char* feature);
/* 1 when the plan has plugins of the feature and every one is "host_only" in netplay. */
int psx_mod_option_live_host_only(const char* package, const char* feature);
/* Hands the change to the feature's callbacks: 1 when one accepted it (the value then stays), 0 when nothing changed,
 * -1 during netplay for a feature that is not host-only. */
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
/* The option's value (the live one, else the plan's) with its NUL: 1 when it is not empty and fits `size` bytes. */
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer, uint32_t size);
/* psx_mod_option_value for the feature of the plugin whose callback runs; 0 outside a callback. */
int psx_mod_current_option_value(const char* option, char* buffer, int32_t size);
/* The path (UTF-8) of resource `resource` of the running plugin's feature in the plan. */
int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size);
/* Writes the player's selection to state.toml; 0 (with a line on standard error) when that fails. */
int psx_mod_save_selection(void);
/* Switches a feature of the player's selection, or sets one of its options (a preset choice applies its sets); the
 * selection is saved at once. 1 when changed and saved. */
int psx_mod_feature_enable(const char* package, const char* feature, int32_t enable);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
/* From a plugin callback that turned vsync off: noted for its feature (once per process, with a warning when the
 * feature's manifest does not say so). */
void mod_runtime_note_vsync_forced_off(void);

/* ---- HD texture packs, widescreen and the displayed picture ------------------------------------------------------
 * The widescreen functions forward to the GPU's widescreen engine unchanged. */

/* Opens the folder of resource `resource` of the running plugin's feature as the texture-pack session. 1 when
 * configured; 0 with a line on standard error. */
int psx_mod_set_hd_texture_pack(const char* resource, int32_t replacements, int32_t dumping);
/* Switches dumping of the active texture-pack session; 0 when there is none. */
int psx_mod_set_hd_texture_dump(int32_t on);
/* Opens the active pack again with its switches; 0 (with a line on standard error) on failure. */
int psx_mod_reload_hd_texture_pack(void);
/* Extra guest-screen pixels on each side (0 when widescreen is off or 4:3 is presented). */
int32_t psx_mod_widescreen_x_margin(void);
/* The configured native-wide extra columns per side. */
int32_t psx_mod_widescreen_view_x_margin(void);
/* Sets (enable non-zero) a manual horizontal view anchor, clamped to the extra columns, or clears it. */
void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t anchor);
/* Tags the primitive at guest packet `address` as HUD on side -1, 0 or +1 (the sign of `side`). */
void psx_mod_tag_hud_primitive(uint32_t address, int32_t side);
/* Anchors a HUD primitive (or a projected one) to a screen side. */
void psx_mod_anchor_hud_primitive(uint32_t address, int32_t side);
void psx_mod_anchor_hud_primitive_projected(uint32_t address, int32_t side);
/* Switches GTE screen-XY tracking; 1 when on. */
int32_t psx_mod_set_gte_sxy_tracking(int32_t on);
/* 1 when tracking is on and that screen XY came from the GTE within the last 8 frames. */
int32_t psx_mod_gte_sxy_recent(uint32_t x, uint32_t y);
/* Tags a flat quad packet (GP0 0x28 or 0x2A) as a screen mask, or any quad as a radial one (radius 1 to 64). */
void psx_mod_tag_screen_mask_quad(uint32_t address);
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float radius);
/* Tags (on non-zero) or untags a primitive as world geometry. */
void psx_mod_tag_world_primitive(uint32_t address, int32_t on);
/* Tags a textured-rectangle packet (GP0 0x64-0x67) as a feedback rectangle. */
void psx_mod_tag_feedback_rect(uint32_t address);
void psx_mod_set_adaptive_backdrop_preload(int32_t on);
/* Width and height of the displayed picture (GpuDisplayInfo). */
int32_t psx_mod_display_width(void);
int32_t psx_mod_display_height(void);

/* ---- Session services ------------------------------------------------------------------------------------------ */

/* Asks once per vblank which disc the player's drive should hold: returns a 1-based disc number or 0, and sets
 * *change_now non-zero to change at once. Accepted only from an activation callback outside netplay; null clears
 * the provider from anywhere. */
typedef int (*PsxModDiscRequestProvider)(int* change_now);
void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider);
/* 1 once the title's own code (not the BIOS shell) has started. */
int psx_mod_game_started(void);

/* ---- Disc data of the plugin's package --------------------------------------------------------------------------
 * During its activation callback a plugin may append data sectors behind the disc's last sector and CD audio tracks,
 * from resources of its own package (the bytes are used in place, not copied). The title sees them through the
 * normal disc and CD paths once disc patches are enabled. */

/* One appended audio track: `sector_count` 2352-byte CD-DA sectors at `offset` of the resource `resource_id`, or
 * (resource_id null, offset and sector_count 0) a copy of the disc's own audio track `source_track`. */
typedef struct PsxModCddaTrackSource {
  const char* resource_id;
  uint64_t offset;
  uint32_t sector_count;
  uint32_t source_track;
} PsxModCddaTrackSource;

/* The loaded bytes of the running plugin's resource `resource_id` (its own package and feature). */
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** bytes, uint64_t* size);
/* Appends `sector_count` 2336-byte Mode 2 sectors (subheader copies equal) at `offset` of the resource behind the
 * disc or the extents before; *lba gets the first LBA. Ends by LBA 449850. */
int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* lba);
/* Appends `count` audio tracks (at most 98 in all) in the audio view, where the first starts at LBA 150; each
 * start and length goes into `starts` and `sector_counts`. All or nothing. */
int psx_mod_append_cdda_tracks(const PsxModCddaTrackSource* sources, uint32_t count, uint32_t* starts,
                               uint32_t* sector_counts);
/* The 1-based roster number of the mounted disc, 0 with a single disc. */
int psx_mod_mounted_disc(void);

/* ---- The disc's files as the title will see them ----------------------------------------------------------------
 * Paths are ISO9660 paths ('/' or '\' between directories, letter case ignored, no ";1"). Reads see the appended
 * sectors, the plan's disc changes and the replacements; they fail once the plan's disc guard has failed. */

/* From an activation callback: the file at `path` reads as the `size` bytes at `data` (copied), from Form 1 sectors
 * appended behind the disc (*lba gets the first); the image is not changed. Replacing a file again wins. */
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* lba);
/* The whole file into `buffer` (at least its size); with a null buffer and a length of 0 only its size. *length gets
 * the size on success, 0 otherwise. */
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t buffer_length, uint32_t* length);
/* The file's first sector and size as the title sees them. */
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);

/* ---- Resident CD reads -------------------------------------------------------------------------------------------
 * Finishing the title's CD reads from bytes the plugin holds; the drive accepts only a quiet data stream at `lba` and
 * only bytes equal to the disc's, so the title sees exactly what the disc would give. Refused inside host output. */

/* Completes the pending read of `sector_count` sectors from `lba` at once: `data` holds their 2048-byte user data
 * back to back and goes to guest RAM at `address` (a multiple of 4). */
int psx_mod_resident_cd_read(uint32_t address, const uint8_t* data, uint32_t lba, uint32_t sector_count);
/* Delivers the stream's next sector `lba` now from its 2048 user bytes. */
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data);

/* ---- Commands and counters -------------------------------------------------------------------------------------
 * Commands are named text commands that outside tools run through the debug server ("mod_cmd"); counters count
 * named events for its "mod_counters" listing. Both tables persist for the life of the process. Command
 * registration and lookup take a lock of their own (any thread); a handler runs without it held, so a handler may
 * register commands itself. Counters take no lock: main thread. */

/* Runs a command: `arguments` (never null, at most 1023 bytes from the debug server), the reply buffer and its size
 * in bytes. The reply is a NUL-terminated text; the caller forces the last byte to NUL afterwards. */
typedef int32_t (*PsxModCommandHandler)(const char* arguments, char* reply, uint32_t reply_size);

/* Registers `handler` under `name` (1 to 63 bytes), or replaces the handler of a name already registered. At most
 * 16 names. Returns 1 when registered or replaced, 0 for a null, empty or too long name, a null handler or a full
 * table. */
int psx_mod_register_command(const char* name, PsxModCommandHandler handler);
/* Runs the command `name` with `arguments` (null stands for "") into `reply` of `reply_size` bytes. Returns -1
 * without touching `reply` when it is null or `reply_size` is 0 or less; -1 with an empty reply when no command of
 * that name is registered; otherwise the handler's result, with the reply's last byte set to NUL. */
int32_t psx_mod_run_command(const char* name, const char* arguments, char* reply, int32_t reply_size);

/* Adds `increment` to the counter named `name`, creating it on first use. The name pointer itself is kept (the text
 * is not copied): it must live as long as the process. Equal texts count as one counter, whatever the pointer. At
 * most 128 counters; increments of further names add to the overflow total. A null or empty name is ignored. */
void psx_mod_counter_add(const char* name, uint32_t increment);
/* Copies the first min(in use, capacity) counters' name pointers, totals and vblank of their last change into the
 * three arrays (each of `capacity` entries), the overflow total into `*overflow` when it is given, and returns the
 * number of counters in use, which may exceed `capacity`. */
int32_t psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* last_vblanks, int32_t capacity,
                                  uint64_t* overflow);

/* ---- Function replacements -------------------------------------------------------------------------------------
 * A host function that runs instead of the guest function at an address whenever a call to it passes the dispatcher
 * for RAM code (compiled or interpreted). Up to 64 addresses; the table stays until an entry is removed or the next
 * plugin activation empties it. Main thread. */

/* Takes the guest context and the address as dispatched (unmasked). Non-zero: the call was handled and the guest
 * continues at the return address register ra held when the call was dispatched, whatever the function did to ra.
 * Zero: the guest function runs after all. */
typedef int (*PsxModFunctionReplacement)(CPUState* ctx, uint32_t address);

/* Sets (non-null `function`) or removes (null) the replacement of the function at `address`, keyed by its physical
 * address. Returns 1 when the table holds the requested state afterwards (removing an absent address included), 0
 * for address 0, an unaligned address or a 65th address. */
int psx_mod_set_function_replacement(uint32_t address, PsxModFunctionReplacement function);
void psx_mod_clear_function_replacements(void);
/* The dispatchers' entry: runs the replacement of `address` (physical match, so a misaligned address never matches)
 * and returns 1 with ctx->pc set to the noted ra when it handled the call, else 0. */
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t address);
/* 1 when any replacement is set (psx_mod_try_function_replacement may then act). */
int psx_mod_function_replacements_any(void);
/* Replacement functions running (nested), and its restore after a non-local exit out of one. */
int32_t psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int32_t depth);

/* ---- Guest-function overrides ----------------------------------------------------------------------------------
 * Up to 128 host bodies keyed by the physical address of a guest function's first instruction, each optionally
 * guarded by up to four words that must stand at the start of the function. The dispatchers ask the hook that
 * func_override_install sets (g_psx_func_override_hook) before they run a guest function. Main thread; the table is
 * changed only between guest runs. */

/* A host body: non-zero when it handled the call (the guest resumes at ra). */
typedef int (*FuncOverrideFn)(CPUState* ctx);
/* Runs instead of the body it is given, with its own context pointer. */
typedef int (*FuncOverrideWrapper)(CPUState* ctx, FuncOverrideFn body, void* wrapper_ctx);

/* Adders: `name` may be null (at most 63 bytes kept), `address` in any segment, `cycle_charge` guest cycles charged
 * after a handled call (0 and -1 charge nothing). Return 0 when added, 1 when 128 entries exist, 2 for bad arguments,
 * 3 when an entry of that physical address exists; checked in that order after each adder's own checks (2): a null
 * body or a charge below -1 for all of them. */
int func_override_add(const char* name, uint32_t address, FuncOverrideFn body, int32_t cycle_charge);
/* Guarded by `guard_count` (1 to 4) words at `guard`, which must not be null. Not a package override. */
int func_override_add_guarded(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge);
/* A package override with 0 to 4 guard words (`guard` may be null only for 0). */
int func_override_add_package(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge);
/* As func_override_add_package, run through `wrapper` (not null) with `wrapper_ctx` (not null). */
int func_override_add_package_scoped(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                                     uint32_t guard_count, int32_t cycle_charge, FuncOverrideWrapper wrapper,
                                     void* wrapper_ctx);
/* Installs the hook while any entry exists, else removes it. */
void func_override_install(void);
/* Removes every package override, keeping the others in order; returns how many went. When any went, no body counts
 * as running any more and the hook is installed again as func_override_install does; else the hook is untouched. */
int func_override_reset_package_armed(void);
/* 1 while an override's body runs. */
int func_override_active(void);
/* From inside a body: runs the overridden guest function itself once (a nested call to it is overridden again) with
 * the current ra as return address, and restores ra. Does nothing outside a body. */
void func_override_call_original(CPUState* ctx);
/* Calls the guest function at `target` with `return_address` in ra, then puts the previous ra back. */
void func_override_guest_call(CPUState* ctx, uint32_t target, uint32_t return_address);
int func_override_count(void);
/* Entry `index` in insertion order: the name (cut to name_size - 1 bytes and a NUL), physical address and hits into
 * the outputs that are not null; 1, or 0 for an index out of range. */
int func_override_get(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits);
/* As func_override_get, plus the guard misses, guard count and cycle charge. */
int func_override_get_ex(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits,
                         uint64_t* misses, int32_t* guard_count, int32_t* cycle_charge);

/* ---- Immediate sites and the draw-distance clamp ---------------------------------------------------------------
 * The title's constants a mod may swap: immediate sites grouped in 64 selector slots whose variant a plugin picks
 * during its activation, and register clamps at draw-distance sites switched on as a whole. Sites come from
 * game.toml, installed once at start-up by the host front end; selections and the switch are cleared at every
 * session start. Non-zero selections are refused in netplay sessions. Main thread. */

/* (Whether any immediate or clamp site is live, g_psx_mod_immediate_live and g_psx_draw_distance_clamp_live:
 * psx_mod_sites.h.) */

/* Installs the sites whose selector is below 64 and count 1 to 15 (others dropped silently); a list above 4096
 * keeps the first 4096 with a warning on stderr. Returns the number kept. */
int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);
int psx_mod_immediate_site_count(void);
/* Clears every selector and the session marks. */
void psx_mod_immediate_reset(void);
/* Clears every selector and starts a selection session, a netplay one when `netplay` is non-zero. */
void psx_mod_immediate_begin_session(int netplay);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
/* During activation only: stores `variant` (0 to 15) for `slot` (0 to 63). Returns 1 when stored and sites are
 * installed, 0 when refused or stored with no site installed; a non-zero variant in a netplay session is refused
 * and makes psx_mod_immediate_session_valid answer 0. */
int psx_mod_set_immediate_selector(uint32_t slot, uint32_t variant);
/* The slot's variant; 0 for a slot of 64 or more. */
uint32_t psx_mod_immediate_selector(uint32_t slot);
uint32_t psx_mod_immediate_select(uint32_t slot);
/* 0 when a non-zero selection was refused in this netplay session, else 1. */
int psx_mod_immediate_session_valid(void);
/* The fetched `word` at `address` with the selected immediate of its site, or unchanged. */
uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word);

/* Installs the clamp sites (a list above 256 keeps the first 256 with a warning on stderr); returns the number
 * installed. */
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
/* The installed site at `address` (physical match) expecting `word`, or null. */
const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word);
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

/* ---- The title's netplay profile --------------------------------------------------------------------------------
 * How the title plays in netplay: its simulation plugin, an optional renderer plugin and settings feature, or a
 * loading feature that replaces the disc loader, the display aspects allowed and the engine facilities the session
 * may use. The runtime keeps only the record's address: the record and its texts must outlive the process. Texts
 * are NUL-terminated; null means absent. Registered once, from a static constructor; the readers run on the main
 * thread (the state digest also on the guest thread while a session runs). */
typedef struct PSXModNetplayProfile {
    const char* simulation_plugin;     /* required */
    const char* version;               /* required, 1 to 63 characters */
    int32_t rollback_supported;
    int32_t savestates_supported;
    int32_t netplay_fast_boot;
    uint32_t aspect_mask;              /* bit 0: 4:3, bit 1: 16:9, bit 2: 21:9; at most 7 */
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int32_t requires_texture_banks;    /* only the OpenGL renderer (1) may run, with texture banks */
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
    const char* loading_package;       /* a profile has a settings feature or a loading feature, never both */
    const char* loading_feature;
    const char* loading_plugin;
} PSXModNetplayProfile;

/* 1 when stored (or when this very record is already the profile), 0 when refused or another one is stored. */
int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
/* The profile's version, else `fallback`. */
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
/* 0 only while a profiled session is active and the profile forbids save states. */
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
/* `base` without a profile; else base XOR an FNV-1a of the version, the aspect and the loading choice. */
uint32_t psx_mod_netplay_session_id(uint32_t base);
/* Empty clears (1). Else 64 hexadecimal digits, kept lower-cased, and only with a settings or loading profile. */
int psx_mod_netplay_set_options_identity(const char* identity);
/* `base`: empty or 64 hexadecimal digits (null counts as empty); `out`: 65 bytes. Without a profile the lower-cased
 * base, else the SHA-256 of the profile's identity pieces. 0 for a bad base or a null buffer. */
int psx_mod_netplay_content_identity(const char* base, char* out);
int psx_mod_netplay_set_aspect(uint32_t aspect);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);
/* 1 when (package, feature) is the profile's loading feature. */
int psx_mod_netplay_loading_feature(const char* package_id, const char* feature_id);
void psx_mod_netplay_set_loading(int on);
int psx_mod_netplay_loading(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_MOD_PLUGIN_H */
