/* The players the lobby's player chose to ignore (chat hidden) or block (hidden everywhere, and the matchmaker asked
 * not to pair them): a process-wide list of up to 512 entries kept in moderation.ini in the views' folder. Players
 * are known by the lobby server's opaque account id, compared byte for byte; the name stored beside it is a label
 * for whoever reads the file and is never matched on. Every change is written at once (atomically). UI thread;
 * nothing is locked. */
#ifndef TOVRIK_RECOMP_MODERATION_H
#define TOVRIK_RECOMP_MODERATION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RECOMP_MODERATION_MAX = 512, RECOMP_MODERATION_IGNORED = 1, RECOMP_MODERATION_BLOCKED = 2 };

typedef struct RecompModerationEntry {
    char id[40];    /* account id, at most 39 bytes */
    char label[64]; /* the player's last known name, at most 63 bytes */
    int32_t level;  /* 1 ignored, 2 blocked */
} RecompModerationEntry;

/* Empties the list and reads "<folder>/moderation.ini" ("." when the folder is null or empty) when it exists:
 * sections [ignored] and [blocked] of "id = label" lines (comments "#" and ";"; a key of 40 bytes or more, or an
 * empty one, is skipped; at most 512 entries). An id listed more than once is one entry with the stricter level
 * and the first label given. A line counts up to its 511th character; the rest of a longer one is dropped, with a
 * warning on standard error unless it is a comment. Saving is refused until this has run. */
void recomp_moderation_load(const char* folder);
/* Rewrites the file in its canonical form (header, the ignored, the blocked): 0, or -1 before any load or when it
 * cannot be written (the list stays in memory). */
int recomp_moderation_save(void);
/* Level of the first entry with the id; 0 for none, a null or an empty id. */
int recomp_moderation_level(const char* id);
/* 1 when the id has any entry (blocked players count as ignored). */
int recomp_moderation_is_ignored(const char* id);
/* 1 when the first entry with the id is blocked. */
int recomp_moderation_is_blocked(const char* id);
/* Sets the id's level and saves: a new id (cut to 39 bytes) is added unless the list is full; a non-empty label
 * (cut to 63 bytes, line breaks turned into spaces) replaces the stored one; level 0 removes the first entry (the
 * last entry takes its place). An id the file could not give back as itself (holding "=", CR or LF, beginning
 * with "#", ";" or "[", or with blanks at either end) is refused, as are null and empty ids. */
void recomp_moderation_set(const char* id, const char* label, int level);
int recomp_moderation_count(void);
/* Copies entry `index` (cut to the buffers; a null buffer or a size of 0 skips that copy; `level` may be null):
 * 1, or 0 for an index outside 0 .. count - 1. */
int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level);
/* Writes the blocked ids joined by ";" into `buffer` as far as whole ids fit with the NUL (a null buffer writes
 * nothing) and answers the length of the complete list. */
size_t recomp_moderation_blocked_list(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
