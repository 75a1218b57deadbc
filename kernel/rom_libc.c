/* The kernel's C library, run in place from the ROM: strtoul, strtol, abs, atoi (A0h 0Ch-11h), the str*, to*, b*
 * and mem* functions (A0h 15h-2Eh), rand and srand (2Fh, 30h), and the few helpers the kernel's own sources use.
 * Called through the A0h vector and by the other kernel sources. Guest code.
 *
 * A null pointer where a string or a buffer belongs is taken as the empty string (or nothing to do) and gives 0, as
 * the console's kernel does; lengths are unsigned 32-bit. */
#include "kernel.h"

/* ---- ctype --------------------------------------------------------------------------------------------------------- */
int k_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int k_tolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = k_toupper(c);
    return c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
}

/* ---- Numbers ------------------------------------------------------------------------------------------------------ */
/* The magnitude strtol and strtoul read: as the C library does (leading space, a sign, base 0 picks 16 for 0x, 8
 * for a leading 0, else 10); *overflow when it does not fit 32 bits; *end after the last digit (s without any). */
static uint32_t parse_number(const char* s, const char** end, int base, int* negative, int* overflow) {
    const char* p = s;
    *negative = *overflow = 0;
    *end = s;
    if (!s || base < 0 || base == 1 || base > 36) return 0;
    while (is_space(*p)) ++p;
    if (*p == '-' || *p == '+') *negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    uint32_t v = 0;
    const char* first = p;
    for (int d; (d = digit_value(*p)) < base; ++p) {
        if (v > (0xFFFFFFFFu - (uint32_t)d) / (uint32_t)base) *overflow = 1;
        v = v * (uint32_t)base + (uint32_t)d;
    }
    if (p != first) *end = p;
    return v;
}

uint32_t k_strtoul(const char* s, char** end, int base) {
    const char* e;
    int negative, overflow;
    uint32_t v = parse_number(s, &e, base, &negative, &overflow);
    if (end) *end = (char*)e;
    if (overflow) return 0xFFFFFFFFu;
    return negative ? 0u - v : v;
}

int32_t k_strtol(const char* s, char** end, int base) {
    const char* e;
    int negative, overflow;
    uint32_t v = parse_number(s, &e, base, &negative, &overflow);
    if (end) *end = (char*)e;
    if (negative) return overflow || v > 0x80000000u ? (int32_t)0x80000000u : (int32_t)(0u - v);
    return overflow || v > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)v;
}

int32_t k_abs(int32_t v) { return v < 0 ? -v : v; }
int32_t k_atoi(const char* s) { return k_strtol(s, 0, 10); }

int k_strtol_checked(const char* s, uint32_t base, uint32_t* out) {
    char* end;
    if (!s || !*s) return 0;
    const uint32_t v = k_strtoul(s, &end, (int)base);
    if (end == s || *end) return 0;
    *out = v;
    return 1;
}

/* ---- Strings ---------------------------------------------------------------------------------------------------- */
uint32_t k_strlen(const char* s) {
    uint32_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

char* k_strcpy(char* d, const char* s) {
    if (!d || !s) return 0;
    char* r = d;
    while ((*d++ = *s++) != 0) {
    }
    return r;
}

char* k_strncpy(char* d, const char* s, uint32_t n) {
    if (!d || !s) return 0;
    uint32_t i = 0;
    for (; i < n && s[i]; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}

char* k_strcat(char* d, const char* s) {
    if (!d || !s) return 0;
    k_strcpy(d + k_strlen(d), s);
    return d;
}

char* k_strncat(char* d, const char* s, uint32_t n) {
    if (!d || !s) return 0;
    char* p = d + k_strlen(d);
    while (n-- && *s) *p++ = *s++;
    *p = 0;
    return d;
}

/* Null sorts before every string. */
int k_strncmp(const char* a, const char* b, uint32_t n) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (uint8_t)*a - (uint8_t)*b;
        if (!*a) break;
    }
    return 0;
}

int k_strcmp(const char* a, const char* b) { return k_strncmp(a, b, 0xFFFFFFFFu); }

int k_strcasecmp_n(const char* a, const char* b, uint32_t n) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    for (; n; --n, ++a, ++b) {
        const int x = k_toupper((uint8_t)*a), y = k_toupper((uint8_t)*b);
        if (x != y) return x - y;
        if (!x) break;
    }
    return 0;
}

char* k_strchr(const char* s, int c) {
    if (!s) return 0;
    for (;; ++s) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

char* k_strrchr(const char* s, int c) {
    if (!s) return 0;
    const char* found = 0;
    for (;; ++s) {
        if (*s == (char)c) found = s;
        if (!*s) return (char*)found;
    }
}

uint32_t k_strspn(const char* s, const char* set) {
    uint32_t n = 0;
    if (s && set)
        while (s[n] && k_strchr(set, s[n])) ++n;
    return n;
}

uint32_t k_strcspn(const char* s, const char* set) {
    uint32_t n = 0;
    if (s && set)
        while (s[n] && !k_strchr(set, s[n])) ++n;
    return n;
}

char* k_strpbrk(const char* s, const char* set) {
    if (!s || !set) return 0;
    s += k_strcspn(s, set);
    return *s ? (char*)s : 0;
}

char* k_strstr(const char* s, const char* sub) {
    if (!s || !sub) return 0;
    const uint32_t n = k_strlen(sub);
    for (; *s; ++s)
        if (k_strncmp(s, sub, n) == 0) return (char*)s;
    return n == 0 ? (char*)s : 0;
}

/* ---- Memory ----------------------------------------------------------------------------------------------------- */
/* Words when both ends are aligned: the copy a program's loader makes of a whole image. */
void* k_memcpy(void* d, const void* s, uint32_t n) {
    if (!d || !s) return 0;
    uint8_t* dp = (uint8_t*)d;
    const uint8_t* sp = (const uint8_t*)s;
    if (((FN(dp) | FN(sp)) & 3) == 0) {
        for (; n >= 16; n -= 16, dp += 16, sp += 16) {
            const uint32_t a = ((const uint32_t*)sp)[0], b = ((const uint32_t*)sp)[1];
            const uint32_t c = ((const uint32_t*)sp)[2], e = ((const uint32_t*)sp)[3];
            ((uint32_t*)dp)[0] = a;
            ((uint32_t*)dp)[1] = b;
            ((uint32_t*)dp)[2] = c;
            ((uint32_t*)dp)[3] = e;
        }
        for (; n >= 4; n -= 4, dp += 4, sp += 4) *(uint32_t*)dp = *(const uint32_t*)sp;
    }
    while (n--) *dp++ = *sp++;
    return d;
}

void* k_memmove(void* d, const void* s, uint32_t n) {
    if (!d || !s) return 0;
    uint8_t* dp = (uint8_t*)d;
    const uint8_t* sp = (const uint8_t*)s;
    if (dp <= sp || dp >= sp + n) return k_memcpy(d, s, n);
    while (n--) dp[n] = sp[n];
    return d;
}

void* k_memset(void* d, int c, uint32_t n) {
    if (!d) return 0;
    uint8_t* p = (uint8_t*)d;
    const uint8_t b = (uint8_t)c;
    for (; n && (FN(p) & 3); --n) *p++ = b;
    const uint32_t w = b * 0x01010101u;
    for (; n >= 4; n -= 4, p += 4) *(uint32_t*)p = w;
    while (n--) *p++ = b;
    return d;
}

int k_memcmp(const void* a, const void* b, uint32_t n) {
    if (!a || !b) return 0;
    const uint8_t *x = (const uint8_t*)a, *y = (const uint8_t*)b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

void* k_memchr(const void* s, int c, uint32_t n) {
    if (!s) return 0;
    const uint8_t* p = (const uint8_t*)s;
    for (; n; --n, ++p)
        if (*p == (uint8_t)c) return (void*)p;
    return 0;
}

void k_bcopy(const void* s, void* d, uint32_t n) { k_memmove(d, s, n); }
void k_bzero(void* d, uint32_t n) { k_memset(d, 0, n); }
int k_bcmp(const void* a, const void* b, uint32_t n) { return k_memcmp(a, b, n); }

/* ---- rand ----------------------------------------------------------------------------------------------------------- */
static uint32_t s_seed = 1;

int k_rand(void) {
    s_seed = s_seed * 0x41C64E6Du + 0x3039u;
    return (int)((s_seed >> 16) & 0x7FFFu);
}

void k_srand(uint32_t seed) { s_seed = seed; }
