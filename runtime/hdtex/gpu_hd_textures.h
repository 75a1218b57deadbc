// The texture-pack front end as the launcher sees it: whether a folder the player picked is an installed
// DuckStation-style pack for the running game. Called by the mod runtime's texture install check on its own
// thread; it opens its own pack and shares nothing.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when `folder` (UTF-8) is, or holds up to four levels down exactly one, compatible pack for `game_id` whose
// every replacement image parses, fits the limits, decodes and scales evenly: `result` then holds the pack's
// absolute folder. Otherwise 0. `result` starts cleared; one message for the player is always written to
// `message` (cut to fit; nothing when it is null or its size 0).
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* result, size_t result_size,
                                     char* message, size_t message_size);

#ifdef __cplusplus
}
#endif
