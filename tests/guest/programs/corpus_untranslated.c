/* Differential corpus: words a title's compiled code has no entry for. A call whose return lands on a COP0 form
   the code generator does not translate, a COP0 operation with no function in the middle of a routine, and a call
   into that routine after the word (where no block of its body starts): each runs as the console runs it, and the
   results are printed and drawn. Results: its TTY and VRAM. */
#include "corpus.h"

uint32_t around_cfc0(void);
uint32_t around_cop0(uint32_t a0);
extern const uint32_t after_cop0[];

typedef uint32_t (*Fn)(uint32_t);

/* How far after_cop0 lies into its routine, read at run time: an address built in place would name a function of
   its own to the code generator, and the call would land on compiled code. */
static volatile uint32_t s_after_offset;

int main(void) {
    static CorpusFrame frame;
    corpus_init(&frame);
    corpus_begin(&frame);
    corpus_env(0, 0);
    uint32_t r[3];
    r[0] = around_cfc0();
    r[1] = around_cop0(10);
    s_after_offset = (uint32_t)after_cop0 - (uint32_t)around_cop0;
    Fn mid = (Fn)((uint32_t)around_cop0 + s_after_offset);
    r[2] = mid(40);
    printf("a return onto an untranslated word: %u\n", r[0]);
    printf("a COP0 operation with no function: %u\n", r[1]);
    printf("a call after it, inside the routine: %u\n", r[2]);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t* t = corpus_packet(&frame, 1, 3);
        t[1] = 0x60000000u | ((r[i] * 0x30507u) & 0x00FFFFFFu);
        t[2] = (60u << 16) | (40u + 80u * i);
        t[3] = (64u << 16) | 64u;
    }
    corpus_draw_and_wait(&frame);
    printf("the end\n");
    return 0;
}
