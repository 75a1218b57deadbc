/* The patch-site records of game.toml's [[mod_immediate.sites]] and [[draw_distance.clamp]] tables as the host
 * front end hands them to the mod runtime, which installs them once at start-up; the interpreter reads the clamp
 * record the runtime finds for a fetched instruction. Included from C and C++. Main (guest) thread. */
#ifndef TOVRIK_PSX_MOD_SITES_H
#define TOVRIK_PSX_MOD_SITES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An instruction whose 16-bit immediate can be swapped: variant k (1 to `count`, at most 15) of selector slot
 * `selector` (0 to 63) runs the word with its low half replaced by values[k - 1]; variant 0 runs it as written. */
typedef struct PSXModImmediateSite {
    uint32_t address;     /* guest address as given; installed as its physical address */
    uint32_t instruction; /* the instruction word the site expects */
    uint32_t selector;
    uint32_t count;
    uint16_t values[15];
} PSXModImmediateSite;

/* An instruction that reads general register `reg` (1 to 31), which is clamped to at most `max` (signed) before
 * the instruction runs while the clamp is on and the site lies in the title's code. */
typedef struct PSXDrawDistanceClampSite {
    uint32_t address;     /* guest address as given; installed as its physical address */
    uint32_t instruction; /* the instruction word the site expects */
    uint32_t reg;
    int32_t max;
} PSXDrawDistanceClampSite;

/* 1 while at least one immediate site is installed and one selector is non-zero; 1 while the clamp is on and a clamp
 * site is installed. Written by the mod runtime (defined with the machine's hook tables), read by the interpreter on
 * every fetched word. */
extern int g_psx_mod_immediate_live;
extern int g_psx_draw_distance_clamp_live;

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_MOD_SITES_H */
