// The snapshot ring: a bounded set of machine images keyed by tick (a frame number), for rewind and rollback. The
// ring does not know what an image is: producers and consumers are callbacks. Captures write into a buffer the ring
// lends (the spare), and the buffer of the slot a capture takes becomes the next spare, so that in steady state
// capturing allocates nothing. Called by rewind at the interrupt safe point and by its browser. Guest thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapSlot {
    uint32_t used;      // 0/1
    uint32_t tick;
    uint8_t* data;      // heap, owned by the ring
    uint64_t length;    // bytes of the image
    uint64_t capacity;  // bytes of the buffer
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot* slots;  // [depth]
    uint32_t depth;
    uint32_t used;
    uint32_t cursor;     // where the search for a free slot starts
    RbeSnapSlot spare;   // buffer and capacity lent to the next capture; used, tick and length stay 0
} RbeSnapRing;

// Writes an image into *data (of *capacity bytes; both may be null/0 and may be replaced by a larger buffer, which
// must be left describing what it holds) and its length into *out_length; non-zero on success.
typedef int (*RbeSnapCaptureFn)(void* user, uint32_t tick, uint8_t** data, uint64_t* capacity, uint64_t* out_length);
// Hands back a new heap buffer and its length; non-zero on success.
typedef int (*RbeSnapSaveFn)(void* user, uint32_t tick, uint8_t** out, uint64_t* out_length);
// Takes the image held for the tick; its result is the load's.
typedef int (*RbeSnapLoadFn)(void* user, uint32_t tick, const uint8_t* data, uint64_t length);

typedef struct RbeSnapSaveOps {
    RbeSnapSaveFn save;
    void* user;
} RbeSnapSaveOps;
typedef struct RbeSnapLoadOps {
    RbeSnapLoadFn load;
    void* user;
} RbeSnapLoadOps;

// Depth 0 becomes 40, depths above 512 become 512; null when memory fails.
RbeSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);  // null is ignored
// Frees every buffer and the spare; every slot, the spare, used and cursor become 0.
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
// The image held for the tick (the ring keeps it) and its length; null and 0 when none.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_length);
// 1 when the producer's image was taken in; a failure changes nothing and keeps the spare for the next attempt.
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn producer, void* user);
// 1 when placed; the ring takes `data` (a heap buffer) and frees it when it cannot place it.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, uint64_t length);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, RbeSnapSaveOps ops);
// The consumer's result for the image held for the tick; 0 when the tick is not held.
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, RbeSnapLoadOps ops);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
// Frees every image whose tick is greater than `tick`; how many.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);  // 0 when empty
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);  // 0 when empty

// Captures an uncompressed boot-state image of the machine (with `ctx` as the CPU) at `tick` into the spare buffer.
int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, CPUState* ctx, uint32_t bios_identity, uint32_t entry_pc);

#ifdef __cplusplus
}
#endif
