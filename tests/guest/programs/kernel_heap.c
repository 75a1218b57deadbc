/* Guest program run by our kernel: the heap (InitHeap, malloc, free, calloc, realloc: A0h 33h-39h) over a block of
   its own BSS, each finding printed. Results: its TTY. */
#include "kprog.h"

static uint8_t s_arena[16384] __attribute__((aligned(8)));

static uint32_t offset(const void* p) { return p ? (uint32_t)((const uint8_t*)p - s_arena) : 0xFFFFFFFFu; }

int main(void) {
    printf("before InitHeap %u\n", (uint32_t)malloc(16));
    InitHeap(s_arena + 3, 8000); /* an odd start: blocks are aligned all the same */
    uint8_t* p = (uint8_t*)malloc(10);
    uint8_t* q = (uint8_t*)malloc(100);
    uint8_t* r = (uint8_t*)malloc(1000);
    printf("aligned %u %u %u, in order %d\n", (uint32_t)p & 7, (uint32_t)q & 7, (uint32_t)r & 7, p < q && q < r);
    for (int i = 0; i < 10; ++i) p[i] = (uint8_t)(i + 1);
    free(q);
    uint8_t* q2 = (uint8_t*)malloc(50);
    printf("reuses the freed block %d\n", q2 == q);
    memset(q2, 0x77, 50);
    free(q2);
    uint8_t* c = (uint8_t*)calloc(10, 10);
    uint32_t sum = 0;
    for (int i = 0; i < 100; ++i) sum += c[i];
    printf("calloc zeroed %d, over the old block %d\n", sum == 0, c == q);
    uint8_t* p2 = (uint8_t*)realloc(p, 500);
    printf("realloc kept %d %d %d\n", p2[0], p2[5], p2[9]);
    printf("too big %u, calloc overflow %u\n", (uint32_t)malloc(100000), (uint32_t)calloc(0x10000, 0x10000));
    free(p2);
    free(c);
    free(r);
    free(0);
    free(s_arena + 100); /* never handed out: left alone */
    uint32_t n = 0;
    uint8_t* blocks[64];
    while (n < 64 && (blocks[n] = (uint8_t*)malloc(256)) != 0) ++n;
    printf("256-byte blocks until exhausted %u\n", n);
    for (uint32_t i = 0; i < n; i += 2) free(blocks[i]);
    for (uint32_t i = 1; i < n; i += 2) free(blocks[i]);
    uint8_t* whole = (uint8_t*)malloc(7000);
    printf("merged again %d at %u\n", whole != 0, offset(whole));
    printf("realloc null %d, realloc to 0 %u\n", realloc(0, 16) != 0, (uint32_t)realloc(whole, 0));
    InitHeap(s_arena, 12);
    printf("a heap too small %u\n", (uint32_t)malloc(1));
    return 0;
}
