/* Differential corpus: the C library as an SDK example uses it, through the kernel's A0h calls: a word list built
   with strtok-like scanning (strchr, strspn, strcspn), sorted by an insertion sort on strcmp into nodes from
   malloc, joined with strcat and searched with strstr; numbers with strtol and atoi, memory with memcpy, memmove,
   memset, memcmp, and InitHeap, calloc and realloc; rand after srand; a setjmp/longjmp unwind; printf of it all; and the
   result drawn as a bar per word. Results: its TTY and VRAM. */
#include "corpus.h"

static const char k_text[] =
    "the quick brown fox jumps over the lazy dog while forty two blue whales sing in the deep cold sea";

typedef struct Word {
    struct Word* next;
    char text[16];
} Word;

static KJmpBuf s_jump;
static uint8_t s_heap[32768] __attribute__((aligned(8)));

static void unwind(int depth) {
    if (depth == 0) longjmp(s_jump, 7);
    unwind(depth - 1);
}

int main(void) {
    InitHeap(s_heap, sizeof s_heap);
    /* Words: scan, copy, sort into a list. */
    Word* head = 0;
    uint32_t count = 0;
    const char* p = k_text;
    while (*p) {
        p += strspn(p, " ");
        const uint32_t n = strcspn(p, " ");
        if (!n) break;
        Word* w = (Word*)malloc(sizeof(Word));
        memset(w, 0, sizeof *w);
        strncpy(w->text, p, n < 15 ? n : 15);
        Word** at = &head;
        while (*at && strcmp((*at)->text, w->text) < 0) at = &(*at)->next;
        w->next = *at;
        *at = w;
        ++count;
        p += n;
    }
    char joined[256];
    joined[0] = 0;
    for (Word* w = head; w; w = w->next) {
        if (joined[0]) strcat(joined, ",");
        strcat(joined, w->text);
    }
    printf("%u words, sorted: %s\n", count, joined);
    printf("strlen %u, 'whales' at %d, last 'the' at %d, no 'zebra': %s\n", strlen(joined),
           (int)(strstr(joined, "whales") - joined), (int)(strrchr(k_text, 't') - k_text),
           strstr(joined, "zebra") ? "found" : "none");

    /* Numbers. */
    char* end;
    const int32_t a = strtol("  -1234xyz", &end, 10);
    const uint32_t b = strtoul("0x7fffffff", 0, 16), c = strtoul("777", 0, 8);
    printf("strtol %d (rest \"%s\"), strtoul %x %o, atoi %d, abs %d\n", a, end, b, c, atoi("99 bottles"), abs(-17));

    /* Memory. */
    uint8_t block[64];
    for (uint32_t i = 0; i < sizeof block; ++i) block[i] = (uint8_t)(i * 7u);
    memmove(block + 4, block, 32);
    uint8_t* copy = (uint8_t*)calloc(16, 4);
    memcpy(copy, block, 64);
    copy = (uint8_t*)realloc(copy, 128);
    memset(copy + 64, 0xA5, 64);
    printf("memcmp %d, checksum %08x, toupper %c%c\n", memcmp(copy, block, 64),
           corpus_fnv(CORPUS_FNV_SEED, copy, 128), toupper('q'), tolower('Z'));
    free(copy);

    /* Pseudo-random numbers, twice from the same seed. */
    srand(1234);
    uint32_t first = 0;
    for (int i = 0; i < 10; ++i) first = first * 31u + (uint32_t)rand();
    srand(1234);
    uint32_t again = 0;
    for (int i = 0; i < 10; ++i) again = again * 31u + (uint32_t)rand();
    printf("rand after srand(1234): %08x, the same again: %s\n", first, first == again ? "yes" : "no");

    /* A non-local exit from deep calls. */
    const int got = setjmp(s_jump);
    if (got == 0) unwind(12);
    printf("longjmp came back with %d\n", got);

    /* The words as bars: length by height, sorted order across. */
    static CorpusFrame frame;
    corpus_init(&frame);
    corpus_begin(&frame);
    corpus_env(0, 0);
    uint32_t x = 8;
    for (Word* w = head; w; w = w->next) {
        uint32_t* r = corpus_packet(&frame, 1, 3);
        r[1] = 0x60000000u | ((uint32_t)(w->text[0] - 'a') * 9u << 8) | 0x3000C0u;
        r[2] = ((220u - 20u * strlen(w->text)) << 16) | x;
        r[3] = ((20u * strlen(w->text)) << 16) | 10u;
        x += 14;
    }
    corpus_draw_and_wait(&frame);
    while (head) {
        Word* n = head->next;
        free(head);
        head = n;
    }
    printf("the end\n");
    return 0;
}
