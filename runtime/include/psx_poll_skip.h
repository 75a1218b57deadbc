/* Poll loops of linked generated code run ahead to their next device event. A loop whose every iteration reads one
 * device register, perhaps stores one value that changes nothing, and otherwise does register arithmetic and
 * branches, reads the same value until a device event comes due: its iterations until then differ only in the
 * registers its arithmetic moves. At the loop's back edge generated code runs those iterations on the registers
 * alone (no access, charge or safe point), up to the count the runtime allows and no further than the loop would
 * go, and the runtime charges them as they would have run; the iteration that meets the event, or leaves the
 * loop, runs for real. Owned by the core (poll_skip.cpp). Emulation thread only. */
#ifndef TOVRIK_PSX_POLL_SKIP_H
#define TOVRIK_PSX_POLL_SKIP_H

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a load of `width` bytes at guest address addr gives while the device stays where it is, when such loads
 * change nothing but counts: 1 and *value, else 0. */
int psx_poll_skip_peek(CPUState* ctx, uint32_t addr, uint32_t width, uint32_t* value);

/* How many iterations of the loop may run from its back edge (whose safe point's resume PC is head; its other
 * blocks lie above head, the highest at last) now, without their device accesses: each takes `cycles` over
 * `edges` safe points, makes ram_stores stores to RAM, loads the device register at load_addr by load_width bytes
 * once (none when load_width is 0) and stores store_value by store_width bytes at store_addr once (none when 0),
 * its last device access `post` cycles before its end. 0 when none may. */
uint32_t psx_poll_skip_allow(CPUState* ctx, uint32_t head, uint32_t last, uint32_t load_addr, uint32_t load_width,
                             uint32_t store_addr, uint32_t store_width, uint32_t store_value, uint32_t ram_stores,
                             uint32_t cycles, uint32_t edges, uint32_t post);

/* Charges n (at most the allowed count) of those iterations as they would have run, after generated code ran
 * their arithmetic and RAM accesses. */
void psx_poll_skip_commit(CPUState* ctx, uint32_t n);

/* RAM words and halfwords at an offset the block view gave. */
static inline uint32_t psx_inl_poll_ram_word(const uint8_t* ram, int64_t m) {
    uint32_t v;
    memcpy(&v, ram + m, 4);
    return v;
}
static inline uint32_t psx_inl_poll_ram_half(const uint8_t* ram, int64_t m) {
    uint16_t v;
    memcpy(&v, ram + m, 2);
    return v;
}

#ifdef __cplusplus
}
#endif

#endif
