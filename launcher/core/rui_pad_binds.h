/* The gamepad binding store: for one console, which gamepad source drives each input (the base mapping any gamepad
 * uses) and up to 16 remembered gamepads with their own mapping, name and dead zone, kept in an ini file shared with
 * the runtime's reader (input.ini for PSX). The store owns only the "[gamepads]", "[mapping]" and
 * "[mapping.<guid>]" sections; every other line of the file is carried over at each write.
 *
 * Every operation takes the console's spec and the file path first (null path: "input.ini"), finds the spec's store
 * and loads the file when the store holds another one (or none), and writes the whole file after each change.
 * Between loads the store in memory is the authority. Launcher UI thread only; no lock. */
#ifndef TOVRIK_RUI_PAD_BINDS_H
#define TOVRIK_RUI_PAD_BINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  RUI_PAD_MAX_STORES = 4,   /* consoles that can hold a store at once */
  RUI_PAD_MAX_PROFILES = 16,
  RUI_PAD_MAX_INPUTS = 24,  /* inputs beyond this of a spec are never used */
  RUI_PAD_TOKEN_CAP = 48,   /* a source list of at most 47 characters */
  RUI_PAD_GUID_CAP = 40,
  RUI_PAD_NAME_CAP = 64,
};

/* The static description of one console's inputs and file layout. */
typedef struct RuiPadSpec {
  const char* const* keys;      /* input keys as written in the file, lower case */
  const char* const* defaults;  /* default source token of each input; null = unbound */
  uint32_t count;               /* inputs; only the first 24 are used */
  int32_t cardinal_count;       /* inputs of the direction block healed at load */
  uint32_t default_deadzone;    /* percent, of a new profile and of a gamepad without one */
  int32_t key_width;            /* key column of written lines; 0 or less: the longest key, at least 11 */
  const char* seed;             /* written at the top of a file that holds nothing else */
  const char* const* legacy_probe; /* null-terminated line prefixes of the current layout; null = none */
  int32_t cardinal_first;       /* first input of the direction block */
} RuiPadSpec;

/* One remembered gamepad. A source is a token ("a", "dpup", "leftx-") or a comma list of them as the file had it. */
typedef struct RuiPadProfile {
  char guid[RUI_PAD_GUID_CAP]; /* SDL joystick GUID text, the profile key */
  char name[RUI_PAD_NAME_CAP]; /* display name; "" = none */
  uint32_t name_custom;        /* the user chose the name */
  int32_t deadzone;            /* percent 0..100 */
  char sources[RUI_PAD_MAX_INPUTS][RUI_PAD_TOKEN_CAP];
  uint32_t used;
} RuiPadProfile;

/* The image of one file. */
typedef struct RuiPadStore {
  const RuiPadSpec* spec; /* null: a free store */
  char base[RUI_PAD_MAX_INPUTS][RUI_PAD_TOKEN_CAP]; /* "[mapping]" */
  RuiPadProfile profiles[RUI_PAD_MAX_PROFILES];     /* a deleted slot is reused */
  int32_t loaded;
  char path[1024];
} RuiPadStore;

/* Binds (or finds) the spec's store and loads the file again. Null spec: nothing. */
void rui_pad_binds_init(const RuiPadSpec* spec, const char* path);
/* The first source of input `index` for gamepad `guid` into `dst` (cut to dst_len - 1): the profile's when it has
 * one, else the base mapping's, else the spec default, else "(unbound)" (also for an index out of range or no
 * store). Nothing for a null dst or dst_len <= 0. */
void rui_pad_binds_label(const RuiPadSpec* spec, const char* path, const char* guid, int32_t index, char* dst,
                         int32_t dst_len);
/* Stores a captured source in the guid's profile (created from the base mapping if new): kind 1 SDL button `code`,
 * kind 2 SDL axis `code` with "-" for a negative direction else "+", any other kind unbinds. Ignored for an empty
 * guid, an index out of range or a full table. */
void rui_pad_binds_set(const RuiPadSpec* spec, const char* path, const char* guid, int32_t index, int32_t kind,
                       int32_t code, int32_t direction);
/* The guid's profile (created if new) back to the spec defaults (not the base mapping). */
void rui_pad_binds_reset(const RuiPadSpec* spec, const char* path, const char* guid);
/* Ensures the guid has a profile. A non-empty name other than "Gamepad" replaces the display name unless the user
 * chose the current one; a dead zone of 0 or more is stored (at most 100), a negative one keeps the profile's. */
void rui_pad_binds_remember(const RuiPadSpec* spec, const char* path, const char* guid, const char* name,
                            int32_t deadzone);
/* Profile created if new; a non-empty name stored, name_custom = (custom != 0), dead zone = the argument (the spec
 * default when negative) clamped to 0..100. */
void rui_pad_binds_save_profile(const RuiPadSpec* spec, const char* path, const char* guid, const char* name,
                                int32_t custom, int32_t deadzone);
/* Both non-empty: the profile (created if new) takes the name as the user's choice. */
void rui_pad_binds_rename(const RuiPadSpec* spec, const char* path, const char* guid, const char* name);
/* Frees the guid's profile and writes the file; a guid without a profile changes nothing and writes nothing. */
void rui_pad_binds_delete(const RuiPadSpec* spec, const char* path, const char* guid);
/* Used profiles, 0..16. */
int32_t rui_pad_binds_known_count(const RuiPadSpec* spec, const char* path);
/* The i-th used profile in slot order: its guid and its display label (the name unless empty or "Gamepad", else
 * "Controller …" and the guid's last 8 characters for a guid longer than 7, else "Controller"). 1 when there is
 * one, else 0. Either output may be null. */
int32_t rui_pad_binds_known_at(const RuiPadSpec* spec, const char* path, int32_t i, char* guid_out, int32_t guid_len,
                               char* label_out, uint32_t label_len);
/* The profile's display name, "" without a profile or name. */
void rui_pad_binds_name(const RuiPadSpec* spec, const char* path, const char* guid, char* dst, int32_t dst_len);
int32_t rui_pad_binds_name_is_custom(const RuiPadSpec* spec, const char* path, const char* guid);
/* The profile's dead zone (0..100), or the spec default without a profile. */
int32_t rui_pad_binds_deadzone(const RuiPadSpec* spec, const char* path, const char* guid);
/* The folder of `path` (up to its last "/" or "\") followed by `file_name` into `dst`, or `file_name` alone for a
 * path without a folder; "" for an empty file name. Cut to dst_len - 1. */
void rui_pad_binds_sibling_path(const char* path, const char* file_name, char* dst, uint32_t dst_len);

/* A console's store operations are the ones above with its spec: RUI_PAD_DECLARE_WRAPPERS(psx, label) declares
 * rui_psx_pad_binds_init, _label, _set, _reset, _remember, _save_profile, _rename, _delete, _known_count, _known_at,
 * _name, _name_is_custom and _deadzone, each taking the arguments above after the spec; RUI_PAD_DEFINE_WRAPPERS
 * (psx, label, kPsxPadSpec) defines them. The second word names the label operation. */
#define RUI_PAD_DECLARE_WRAPPERS(c, label_word)                                                                     \
  void rui_##c##_pad_binds_init(const char* path);                                                                  \
  void rui_##c##_pad_binds_##label_word(const char* path, const char* guid, int32_t input, char* dst,               \
                                        int32_t dst_len);                                                           \
  void rui_##c##_pad_binds_set(const char* path, const char* guid, int32_t input, int32_t kind, int32_t code,       \
                               int32_t direction);                                                                  \
  void rui_##c##_pad_binds_reset(const char* path, const char* guid);                                               \
  void rui_##c##_pad_binds_remember(const char* path, const char* guid, const char* name, int32_t deadzone);        \
  void rui_##c##_pad_binds_save_profile(const char* path, const char* guid, const char* name, int32_t custom,       \
                                        int32_t deadzone);                                                          \
  void rui_##c##_pad_binds_rename(const char* path, const char* guid, const char* name);                            \
  void rui_##c##_pad_binds_delete(const char* path, const char* guid);                                              \
  int32_t rui_##c##_pad_binds_known_count(const char* path);                                                        \
  int32_t rui_##c##_pad_binds_known_at(const char* path, int32_t i, char* guid_out, int32_t guid_len,               \
                                       char* label_out, uint32_t label_len);                                        \
  void rui_##c##_pad_binds_name(const char* path, const char* guid, char* dst, int32_t dst_len);                    \
  int32_t rui_##c##_pad_binds_name_is_custom(const char* path, const char* guid);                                   \
  int32_t rui_##c##_pad_binds_deadzone(const char* path, const char* guid);

#define RUI_PAD_DEFINE_WRAPPERS(c, label_word, spec)                                                                \
  void rui_##c##_pad_binds_init(const char* path) { rui_pad_binds_init(&spec, path); }                              \
  void rui_##c##_pad_binds_##label_word(const char* path, const char* guid, int32_t input, char* dst,               \
                                        int32_t dst_len) {                                                          \
    rui_pad_binds_label(&spec, path, guid, input, dst, dst_len);                                                    \
  }                                                                                                                 \
  void rui_##c##_pad_binds_set(const char* path, const char* guid, int32_t input, int32_t kind, int32_t code,       \
                               int32_t direction) {                                                                 \
    rui_pad_binds_set(&spec, path, guid, input, kind, code, direction);                                             \
  }                                                                                                                 \
  void rui_##c##_pad_binds_reset(const char* path, const char* guid) { rui_pad_binds_reset(&spec, path, guid); }    \
  void rui_##c##_pad_binds_remember(const char* path, const char* guid, const char* name, int32_t deadzone) {       \
    rui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                      \
  }                                                                                                                 \
  void rui_##c##_pad_binds_save_profile(const char* path, const char* guid, const char* name, int32_t custom,       \
                                        int32_t deadzone) {                                                         \
    rui_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                          \
  }                                                                                                                 \
  void rui_##c##_pad_binds_rename(const char* path, const char* guid, const char* name) {                           \
    rui_pad_binds_rename(&spec, path, guid, name);                                                                  \
  }                                                                                                                 \
  void rui_##c##_pad_binds_delete(const char* path, const char* guid) { rui_pad_binds_delete(&spec, path, guid); }  \
  int32_t rui_##c##_pad_binds_known_count(const char* path) { return rui_pad_binds_known_count(&spec, path); }      \
  int32_t rui_##c##_pad_binds_known_at(const char* path, int32_t i, char* guid_out, int32_t guid_len,               \
                                       char* label_out, uint32_t label_len) {                                       \
    return rui_pad_binds_known_at(&spec, path, i, guid_out, guid_len, label_out, label_len);                        \
  }                                                                                                                 \
  void rui_##c##_pad_binds_name(const char* path, const char* guid, char* dst, int32_t dst_len) {                   \
    rui_pad_binds_name(&spec, path, guid, dst, dst_len);                                                            \
  }                                                                                                                 \
  int32_t rui_##c##_pad_binds_name_is_custom(const char* path, const char* guid) {                                  \
    return rui_pad_binds_name_is_custom(&spec, path, guid);                                                         \
  }                                                                                                                 \
  int32_t rui_##c##_pad_binds_deadzone(const char* path, const char* guid) {                                        \
    return rui_pad_binds_deadzone(&spec, path, guid);                                                               \
  }

#ifdef __cplusplus
}
#endif

#endif
