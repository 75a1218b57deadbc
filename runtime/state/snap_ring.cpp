// The snapshot ring: slot choice by tick, buffer swapping with the spare, drops and the boot-state capture
// producer. Called by rewind (capture, peek, drops) and its tests. Guest thread only.
#include "state/snap_ring.h"

#include <cstdlib>

#include "state/boot_state.h"

namespace {

// Keeps machine images in a fixed array of slots searched linearly by tick, so slot order says
// nothing about age. An image enters by capture, where a producer fills the spare buffer, or by
// store, which adopts a finished heap buffer; both ask choose_slot where to put it. Buffers move
// by pointer, without copying the image. The used count must match the slots marked used, since
// choose_slot relies on it to tell a full ring from one with room.
constexpr uint32_t kDefaultDepth = 40, kMaxDepth = 512;

int find_tick(const RbeSnapRing* ring, uint32_t tick) {
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return int(i);
    return -1;
}

// The slot a new image for `tick` goes to: the one holding the tick, else a free one from the cursor on, else the
// oldest (the highest index among equal oldest). Moves the cursor past a free or evicted choice.
uint32_t choose_slot(RbeSnapRing* ring, uint32_t tick) {
    const int same = find_tick(ring, tick);
    // An image for a tick already held replaces the old one in place, which keeps ticks unique in
    // the ring and leaves the cursor where it was.
    if (same >= 0) return uint32_t(same);
    uint32_t chosen = 0;
    if (ring->used < ring->depth) {
        for (uint32_t k = 0; k < ring->depth; ++k) {
            // The search wraps: with depth 4, cursor 3 and slot 3 taken, k = 1 gives (3 + 1) % 4 =
            // 0, so a hole behind the cursor is still found.
            const uint32_t i = (ring->cursor + k) % ring->depth;
            if (!ring->slots[i].used) {
                chosen = i;
                break;
            }
        }
    } else {
        uint32_t best = ring->slots[0].tick;
        for (uint32_t i = 0; i < ring->depth; ++i)
            if (ring->slots[i].tick <= best) {
                best = ring->slots[i].tick;
                chosen = i;
            }
    }
    // The slot's contents and the used count are left for the caller, which still needs the old
    // buffer and used flag.
    ring->cursor = (chosen + 1) % ring->depth;
    return chosen;
}

void free_slot(RbeSnapSlot* s) {
    std::free(s->data);
    *s = RbeSnapSlot{};
}

struct CaptureArgs {
    CPUState* ctx;
    uint32_t bios, entry;
};

int capture_producer(void* user, uint32_t, uint8_t** data, uint64_t* capacity, uint64_t* out_length) {
    const CaptureArgs* a = static_cast<const CaptureArgs*>(user);
    // The raw capture takes size_t where the ring keeps uint64_t, hence the local copies. Capacity
    // is written back even after a failure, because the buffer may have been replaced by then.
    size_t cap = size_t(*capacity), length = 0;
    const int ok = boot_state_capture_raw(a->ctx, a->bios, a->entry, data, &cap, &length);
    *capacity = cap;
    if (ok) *out_length = length;
    return ok;
}

}  // namespace

extern "C" {

RbeSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kDefaultDepth;
    if (depth > kMaxDepth) depth = kMaxDepth;
    RbeSnapRing* ring = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!ring) return nullptr;
    ring->slots = static_cast<RbeSnapSlot*>(std::calloc(depth, sizeof(RbeSnapSlot)));
    if (!ring->slots) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i) free_slot(&ring->slots[i]);
    free_slot(&ring->spare);
    ring->used = 0;
    ring->cursor = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->depth : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->used : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return ring && find_tick(ring, tick) >= 0; }

const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_length) {
    const int i = ring ? find_tick(ring, tick) : -1;
    if (out_length) *out_length = i >= 0 ? ring->slots[i].length : 0;
    return i >= 0 ? ring->slots[i].data : nullptr;
}

int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn producer, void* user) {
    if (!ring || !producer) return 0;
    RbeSnapSlot& spare = ring->spare;
    uint64_t length = 0;
    // The producer runs before a slot is chosen, so a failed capture evicts nothing.
    const int ok = producer(user, tick, &spare.data, &spare.capacity, &length);
    if (!ok || !spare.data || length == 0 || length > spare.capacity) {
        spare.length = 0;
        if (!spare.data) spare.capacity = 0;
        return 0;
    }
    RbeSnapSlot& slot = ring->slots[choose_slot(ring, tick)];
    // The old slot is copied first because its buffer becomes the spare. With depth 3 and new
    // ticks, captures 1 to 3 fill empty slots and leave a null spare; the 4th evicts the oldest
    // and hands its buffer on, so the 5th has one to reuse.
    const RbeSnapSlot old = slot;
    slot = RbeSnapSlot{1, tick, spare.data, length, spare.capacity};
    spare = RbeSnapSlot{0, 0, old.data, 0, old.data ? old.capacity : 0};
    if (!old.used) ++ring->used;
    return 1;
}

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, uint64_t length) {
    if (!ring || !data || length == 0) {
        // Ownership passed to the ring with the call, so a rejected buffer is freed even when the
        // ring itself is null.
        std::free(data);
        return 0;
    }
    RbeSnapSlot& slot = ring->slots[choose_slot(ring, tick)];
    if (!slot.used) ++ring->used;
    // Unlike in capture, the replaced buffer is freed and the spare stays untouched. Capacity
    // becomes the length, the one size known for this buffer.
    std::free(slot.data);
    slot = RbeSnapSlot{1, tick, data, length, length};
    return 1;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, RbeSnapSaveOps ops) {
    if (!ring || !ops.save) return 0;
    uint8_t* data = nullptr;
    uint64_t length = 0;
    if (!ops.save(ops.user, tick, &data, &length)) {
        std::free(data);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, data, length);
}

int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, RbeSnapLoadOps ops) {
    const int i = ring && ops.load ? find_tick(ring, tick) : -1;
    if (i < 0) return 0;
    return ops.load(ops.user, tick, ring->slots[i].data, ring->slots[i].length);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    const int i = ring ? find_tick(ring, tick) : -1;
    if (i < 0) return 0;
    free_slot(&ring->slots[i]);
    if (ring->used) --ring->used;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > tick) {
            free_slot(&ring->slots[i]);
            if (ring->used) --ring->used;
            ++n;
        }
    return n;
}

uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    // Tick 0 is a valid key, so a flag rather than t == 0 marks the first find.
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->slots[i].used && (!any || ring->slots[i].tick < t)) {
            t = ring->slots[i].tick;
            any = true;
        }
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    // A result of 0 can also mean that tick 0 is the newest held; the count tells the two apart.
    uint32_t t = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > t) t = ring->slots[i].tick;
    return t;
}

int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, CPUState* ctx, uint32_t bios_identity,
                          uint32_t entry_pc) {
    if (!ring || !ctx) return 0;
    // The arguments can live on the stack because capture calls the producer before it returns and
    // keeps no pointer to them.
    CaptureArgs args{ctx, bios_identity, entry_pc};
    return rbe_snap_ring_capture(ring, tick, capture_producer, &args);
}

}  // extern "C"
