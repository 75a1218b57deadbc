/* The program heap, run in place from the ROM: InitHeap (A0h 39h) hands the kernel a block of RAM, malloc, free,
 * calloc and realloc (A0h 33h, 34h, 37h, 38h) carve it. First fit over an address-ordered list of free blocks,
 * neighbours merged on free; every block starts 8-byte aligned with an 8-byte header, so every pointer handed out
 * is 8-byte aligned. Guest code. */
#include "kernel.h"

/* A block: its whole size in bytes (a multiple of 8) with bit 0 set while it is in use, then the next free block
 * (while free) or a check word (while in use). */
typedef struct Block {
    uint32_t size;
    struct Block* next;
} Block;

#define IN_USE 1u
#define USED_MARK 0x4B484550u /* what free looks for before it trusts a pointer */

static Block* s_free;
static uint32_t s_lo, s_hi; /* the heap's bounds */

void k_init_heap(uint32_t addr, uint32_t size) {
    const uint32_t lo = (addr + 7u) & ~7u;
    const uint32_t hi = (addr + size) & ~7u;
    s_free = 0;
    s_lo = s_hi = 0;
    if (!addr || addr + size < addr || hi <= lo || hi - lo < 2 * sizeof(Block)) return;
    s_lo = lo;
    s_hi = hi;
    s_free = (Block*)lo;
    s_free->size = hi - lo;
    s_free->next = 0;
}

void* k_malloc(uint32_t n) {
    if (n > 0x7FFFFFF0u) return 0;
    const uint32_t want = ((n + 7u) & ~7u) + sizeof(Block);
    for (Block **at = &s_free, *b = s_free; b; at = &b->next, b = b->next) {
        if (b->size < want) continue;
        if (b->size - want >= 2 * sizeof(Block)) {
            Block* rest = (Block*)((uint8_t*)b + want);
            rest->size = b->size - want;
            rest->next = b->next;
            *at = rest;
            b->size = want;
        } else {
            *at = b->next;
        }
        b->size |= IN_USE;
        b->next = (Block*)USED_MARK;
        return b + 1;
    }
    return 0;
}

/* A pointer malloc never handed out (or one freed already) is left alone. */
void k_free(void* p) {
    Block* b = (Block*)p - 1;
    if (!p || FN(b) < s_lo || FN(b) >= s_hi || (FN(p) & 7) || !(b->size & IN_USE) ||
        b->next != (Block*)USED_MARK)
        return;
    b->size &= ~IN_USE;
    Block** at = &s_free;
    while (*at && *at < b) at = &(*at)->next;
    b->next = *at;
    *at = b;
    if (b->next && (uint8_t*)b + b->size == (uint8_t*)b->next) {
        b->size += b->next->size;
        b->next = b->next->next;
    }
    if (at != &s_free) {
        Block* prev = (Block*)((uint8_t*)at - sizeof(uint32_t)); /* `at` is the previous block's next field */
        if ((uint8_t*)prev + prev->size == (uint8_t*)b) {
            prev->size += b->size;
            prev->next = b->next;
        }
    }
}

void* k_calloc(uint32_t count, uint32_t size) {
    if (size && count > 0xFFFFFFFFu / size) return 0;
    void* p = k_malloc(count * size);
    if (p) k_memset(p, 0, count * size);
    return p;
}

void* k_realloc(void* p, uint32_t n) {
    if (!p) return k_malloc(n);
    if (n == 0) {
        k_free(p);
        return 0;
    }
    Block* b = (Block*)p - 1;
    if (FN(b) < s_lo || FN(b) >= s_hi || !(b->size & IN_USE) || b->next != (Block*)USED_MARK) return 0;
    const uint32_t have = (b->size & ~IN_USE) - sizeof(Block);
    if (n <= have) return p;
    void* q = k_malloc(n);
    if (!q) return 0; /* the old block stays the caller's */
    k_memcpy(q, p, have);
    k_free(p);
    return q;
}
