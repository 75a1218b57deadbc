/* Guest program run by our kernel: the C library's strings, characters, numbers, memory functions, rand and
   setjmp/longjmp (A0h 0Ch-30h), each result printed on a line of its own. Results: its TTY. */
#include "kprog.h"

/* Standard C fixes only the sign of a comparison result, so reducing it to -1, 0 or 1 keeps the
   printed text independent of the magnitude returned. */
static int sign(int v) { return v < 0 ? -1 : v > 0; }

static void numbers(void) {
    static const struct {
        const char* text;
        /* Base 0 takes the base from the prefix, so "077" is octal 63 here, while "77" needs its
           explicit 8. The long decimals sit on either side of the signed and unsigned 32-bit
           limits. */
        int base;
    } cases[] = {{"  -123abc", 10}, {"0x1F", 0},  {"0x1f", 16}, {"077", 0},      {"77", 8},  {"zz", 36},
                 {"+42", 10},       {"0xg", 0},   {"x", 10},    {"2147483647", 10}, {"2147483648", 10},
                 {"-2147483648", 10}, {"-2147483649", 10}, {"4294967295", 10}, {"4294967296", 10}, {"-1", 10}};
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char* end_l;
        char* end_u;
        /* Each parse gets its own end pointer, so the line also shows where the two stop
           differently. */
        const int32_t l = strtol(cases[i].text, &end_l, cases[i].base);
        const uint32_t u = strtoul(cases[i].text, &end_u, cases[i].base);
        printf("strtol '%s' %d: %d rest '%s'; strtoul %u rest '%s'\n", cases[i].text, cases[i].base, l, end_l, u,
               end_u);
    }
    printf("atoi %d %d %d atol %d\n", atoi("  56xyz"), atoi("-7"), atoi(""), atol("123456789"));
    printf("abs %d %d labs %d\n", abs(-5), abs(5), labs(-2147483647));
}

static void strings(void) {
    char buf[64];
    printf("strlen %u %u %u\n", strlen("hello"), strlen(""), strlen(0));
    strcpy(buf, "abc");
    strcat(buf, "def");
    printf("strcat %s\n", buf);
    /* At most two characters are taken, then a terminator is added: "abcdef" becomes "abcdefgh". */
    strncat(buf, "ghijk", 2);
    printf("strncat %s\n", buf);
    printf("strcmp %d %d %d %d\n", sign(strcmp("abc", "abd")), sign(strcmp("b", "a")), strcmp("x", "x"),
           sign(strcmp("ab", "abc")));
    printf("strncmp %d %d\n", strncmp("abcX", "abcY", 3), sign(strncmp("abcX", "abcY", 4)));
    /* The '#' fill (0x23) makes untouched bytes visible: strncpy writes x, y and three zeros of
       padding, and bytes 5 and 6 of the dump stay 23. */
    memset(buf, '#', 8);
    strncpy(buf, "xy", 5);
    kprog_hex("strncpy", (const uint8_t*)buf, 7);
    const char* dots = "a.b.c";
    printf("strchr %s strrchr %s index %s rindex %s\n", strchr(dots, '.'), strrchr(dots, '.'), index(dots, 'b'),
           rindex(dots, 'a'));
    /* Searching for 0 matches the terminator itself, at offset 5 of "a.b.c". */
    printf("strchr nul at %d, missing %s\n", (int)(strchr(dots, 0) - dots), strchr(dots, 'z') ? "found" : "null");
    printf("strstr %s %s %s\n", strstr("haystack", "st"), strstr("abc", "x") ? "found" : "null", strstr("abc", ""));
    printf("strspn %u strcspn %u strpbrk %s\n", strspn("aabbc", "ab"), strcspn("abc;d", ";"), strpbrk("abc;d", ";,"));
    printf("toupper %c%c tolower %c%c\n", toupper('a'), toupper('!'), tolower('Q'), tolower('5'));
    printf("null strcpy %u strcat %u strcmp %d %d\n", (uint32_t)strcpy(0, "x"), (uint32_t)strcat(buf, 0),
           sign(strcmp(0, "a")), strcmp(0, 0));
}

static void memory(void) {
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = (uint8_t)i;
    memcpy(b, a, 16);
    printf("memcpy %d\n", memcmp(a, b, 16));
    /* The destination overlaps the source from above, so a plain ascending copy would overwrite
       a[2] before reading it. The dump should be 00 01, then 00 to 07, then 0a 0b. */
    memmove(a + 2, a, 8);
    kprog_hex("memmove up", a, 12);
    memmove(a, a + 4, 8);
    kprog_hex("memmove down", a, 12);
    memset(a, 0xAB, 5);
    kprog_hex("memset", a, 6);
    printf("memcmp %d %d\n", sign(memcmp("abc", "abd", 3)), memcmp("abc", "abd", 2));
    const char* m = (const char*)memchr("hello", 'l', 5);
    printf("memchr %s %s\n", m, memchr("hello", 'z', 5) ? "found" : "null");
    bcopy("wxyz", b, 4);
    /* b[4] still holds 4 from the first memcpy, which shows that bzero stopped after two bytes. */
    bzero(b + 2, 2);
    kprog_hex("bcopy bzero", b, 5);
    printf("bcmp %d %d\n", bcmp("same", "same", 4), bcmp("same", "sane", 4) != 0);
    uint32_t big[64];
    for (int i = 0; i < 64; ++i) big[i] = 0x01010101u * (uint32_t)i;
    uint32_t copy[64];
    memcpy(copy, big, sizeof big);
    /* Offsets 1 and 3 can't both be word-aligned at any step, and 101 leaves a tail of one byte. */
    printf("memcpy words %d, odd offsets %d\n", memcmp(copy, big, sizeof big),
           memcmp(memcpy((uint8_t*)copy + 1, (uint8_t*)big + 3, 101), (uint8_t*)big + 3, 101));
}

static KJmpBuf s_jump;

/* The jump leaves this frame for that of control(), which must still be active. */
static void jump_back(int v) { longjmp(s_jump, v); }

static void control(void) {
    srand(1);
    const int r0 = rand();
    const int r1 = rand();
    const int r2 = rand();
    srand(1);
    printf("rand %d %d %d again %d\n", r0, r1, r2, rand());
    /* Without volatile, a local changed between setjmp and longjmp has an indeterminate value
       afterwards. */
    volatile int passes = 0;
    /* Reached twice: v is 0 at first, then 7 from jump_back, so passes ends at 2. */
    const int v = setjmp(s_jump);
    ++passes;
    if (v == 0) jump_back(7);
    printf("setjmp %d after %d passes\n", v, passes);
}

int main(void) {
    strings();
    numbers();
    memory();
    control();
    return 0;
}
