/* Differential corpus: self-modifying code as titles write it. Routines assembled into a RAM buffer and called
   after FlushCache, rewritten and called again; an immediate patched in a loop body ahead of its own execution;
   and a routine of the program's own text (compiled into the title) overwritten in place, called, and restored.
   Each result printed, and drawn as a tile whose colour is the result. Results: its TTY and VRAM. */
#include "corpus.h"

uint32_t patch_me(uint32_t a0);

#define ADDIU(rt, rs, imm) (0x24000000u | ((rs) << 21) | ((rt) << 16) | ((uint32_t)(imm) & 0xFFFFu))
#define ADDU(rd, rs, rt) (((rs) << 21) | ((rt) << 16) | ((rd) << 11) | 0x21u)
#define SLL(rd, rt, sa) (((rt) << 16) | ((rd) << 11) | ((sa) << 6))
#define JR_RA 0x03E00008u
#define NOP 0u
#define V0 2u
#define A0 4u

static uint32_t s_code[64] __attribute__((aligned(16)));

typedef uint32_t (*Fn)(uint32_t);

static uint32_t call(uint32_t a0) {
    FlushCache();
    return ((Fn)s_code)(a0);
}

int main(void) {
    static CorpusFrame frame;
    corpus_init(&frame);
    corpus_begin(&frame);
    corpus_env(0, 0);
    uint32_t results[8], n = 0;

    /* v0 = a0 + 5 */
    s_code[0] = ADDIU(V0, A0, 5);
    s_code[1] = JR_RA;
    s_code[2] = NOP;
    results[n++] = call(10);
    /* rewritten: v0 = (a0 << 3) + a0 */
    s_code[0] = SLL(V0, A0, 3);
    s_code[1] = ADDU(V0, V0, A0);
    s_code[2] = JR_RA;
    s_code[3] = NOP;
    results[n++] = call(10);
    /* a loop of 6 rounds adding an immediate that each round patches for the next: 1 + 2 + ... + 6 */
    s_code[0] = ADDIU(V0, 0, 0);
    s_code[1] = ADDIU(V0, V0, 1);   /* patched */
    s_code[2] = JR_RA;
    s_code[3] = NOP;
    uint32_t total = 0;
    for (uint32_t k = 1; k <= 6; ++k) {
        s_code[1] = ADDIU(V0, V0, k);
        total += call(0);
    }
    results[n++] = total;
    /* the program's own routine: as compiled, overwritten, restored */
    results[n++] = patch_me(40);
    volatile uint32_t* own = (volatile uint32_t*)patch_me;
    const uint32_t saved = own[0];
    own[0] = ADDIU(V0, A0, 100);
    FlushCache();
    results[n++] = patch_me(40);
    own[0] = saved;
    FlushCache();
    results[n++] = patch_me(40);

    for (uint32_t i = 0; i < n; ++i) {
        printf("result %u: %u\n", i, results[i]);
        uint32_t* t = corpus_packet(&frame, 1, 3);
        t[1] = 0x60000000u | ((results[i] * 0x1F3Du) & 0x00FFFFFFu);
        t[2] = (40u << 16) | (16u + 36u * i);
        t[3] = (32u << 16) | 32u;
    }
    corpus_draw_and_wait(&frame);
    printf("the end\n");
    return 0;
}
