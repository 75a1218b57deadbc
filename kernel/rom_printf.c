/* The kernel's TTY and formatted output, run in place from the ROM: putchar (A0h 3Ch, B0h 3Dh), puts (A0h 3Eh,
 * B0h 3Fh), printf (A0h 3Fh) and the kernel's own messages, all through the expansion-2 DUART's transmit
 * register; the default of A0h function 0x40 (an exception no handler takes) and the report of unfilled call
 * slots. Called through the call vectors, by the other kernel sources and by the window's unfilled stubs. Guest
 * code. */
#include "kernel.h"

/* The DUART's channel A transmit holding register: a byte stored here is sent. The kernel never polls the status:
 * the runtime takes every byte at once. */
#define K_TTY_TX K_IO8(0x1F802023u)

void kernel_tty_write(const void* src, uint32_t n) {
    const uint8_t* p = (const uint8_t*)src;
    while (n--) K_TTY_TX = *p++;
}

int kernel_putchar(int c) {
    K_TTY_TX = (uint8_t)c;
    return c & 0xFF;
}

int kernel_puts(const char* s) {
    if (!s) s = "<NULL>";
    while (*s) K_TTY_TX = (uint8_t)*s++;
    K_TTY_TX = '\n';
    return 0;
}

/* ---- printf -----------------------------------------------------------------------------------------------------
 * d i u x X o c s p %, the flags - 0 # space + (before the width, and but for 0 after it too, as the console's
 * printf takes them), width and precision (with *), the lengths h, hh and l; as the C library prints them. Anything else (the floating-point conversions among them) is printed as it stands and
 * takes no argument. */
enum { F_LEFT = 1, F_ZERO = 2, F_ALT = 4, F_SPACE = 8, F_PLUS = 16 };

static void pad(char c, int n, int* count) {
    for (; n > 0; --n, ++*count) K_TTY_TX = (uint8_t)c;
}

static void out(const char* s, int n, int* count) {
    for (int i = 0; i < n; ++i) K_TTY_TX = (uint8_t)s[i];
    *count += n;
}

/* A string field: `n` bytes of `s` in `width`. */
static void field(const char* s, int n, int width, int flags, int* count) {
    if (!(flags & F_LEFT)) pad(' ', width - n, count);
    out(s, n, count);
    if (flags & F_LEFT) pad(' ', width - n, count);
}

static void integer(uint32_t v, int negative, char conv, int flags, int width, int prec, int* count) {
    char digits[12];
    int n = 0;
    const uint32_t base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint32_t x = v; x; x /= base) digits[n++] = set[x % base];
    if (prec < 0 && n == 0) digits[n++] = '0'; /* no precision: zero prints one digit */
    int zeros = prec > n ? prec - n : 0;
    if (conv == 'o' && (flags & F_ALT) && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    char prefix[2];
    int np = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[np++] = '-';
        else if (flags & F_PLUS)
            prefix[np++] = '+';
        else if (flags & F_SPACE)
            prefix[np++] = ' ';
    } else if ((conv == 'x' || conv == 'X') && (flags & F_ALT) && v) {
        prefix[np++] = '0';
        prefix[np++] = conv;
    } else if (conv == 'p') {
        prefix[np++] = '0';
        prefix[np++] = 'x';
    }
    const int len = np + zeros + n;
    if ((flags & F_ZERO) && !(flags & F_LEFT) && prec < 0 && width > len) zeros += width - len;
    const int total = np + zeros + n;
    if (!(flags & F_LEFT)) pad(' ', width - total, count);
    out(prefix, np, count);
    pad('0', zeros, count);
    for (int i = n - 1; i >= 0; --i, ++*count) K_TTY_TX = (uint8_t)digits[i];
    if (flags & F_LEFT) pad(' ', width - total, count);
}

int kernel_vprintf(const char* fmt, va_list ap) {
    int count = 0;
    if (!fmt) return 0;
    while (*fmt) {
        if (*fmt != '%') {
            K_TTY_TX = (uint8_t)*fmt++;
            ++count;
            continue;
        }
        const char* spec = fmt++;
        int flags = 0;
        for (;; ++fmt) {
            if (*fmt == '-') flags |= F_LEFT;
            else if (*fmt == '0') flags |= F_ZERO;
            else if (*fmt == '#') flags |= F_ALT;
            else if (*fmt == ' ') flags |= F_SPACE;
            else if (*fmt == '+') flags |= F_PLUS;
            else break;
        }
        int width = 0, prec = -1;
        if (*fmt == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                flags |= F_LEFT;
                width = -width;
            }
            ++fmt;
        } else {
            while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        }
        /* The console's printf takes flags after the width too ("%2-d"). */
        for (;; ++fmt) {
            if (*fmt == '-') flags |= F_LEFT;
            else if (*fmt == '#') flags |= F_ALT;
            else if (*fmt == ' ') flags |= F_SPACE;
            else if (*fmt == '+') flags |= F_PLUS;
            else break;
        }
        if (*fmt == '.') {
            ++fmt;
            prec = 0;
            if (*fmt == '*') {
                prec = va_arg(ap, int);
                if (prec < 0) prec = -1;
                ++fmt;
            } else {
                while (*fmt >= '0' && *fmt <= '9') prec = prec * 10 + (*fmt++ - '0');
            }
        }
        int half = 0;
        if (*fmt == 'h') {
            half = 1;
            if (*++fmt == 'h') {
                half = 2;
                ++fmt;
            }
        } else if (*fmt == 'l') {
            ++fmt; /* long is 32 bits */
        }
        const char conv = *fmt;
        if (!conv) {
            out(spec, (int)(fmt - spec), &count);
            break;
        }
        ++fmt;
        switch (conv) {
        case 'd':
        case 'i': {
            int32_t v = va_arg(ap, int32_t);
            if (half == 1) v = (int16_t)v;
            if (half == 2) v = (int8_t)v;
            integer(v < 0 ? 0u - (uint32_t)v : (uint32_t)v, v < 0, conv, flags, width, prec, &count);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint32_t v = va_arg(ap, uint32_t);
            if (half == 1) v = (uint16_t)v;
            if (half == 2) v = (uint8_t)v;
            integer(v, 0, conv, flags, width, prec, &count);
            break;
        }
        case 'p': {
            const uint32_t v = va_arg(ap, uint32_t);
            if (v)
                integer(v, 0, 'p', flags & (F_LEFT | F_ZERO), width, prec, &count);
            else
                field("(nil)", 5, width, flags, &count);
            break;
        }
        case 'c': {
            const char c = (char)va_arg(ap, int);
            field(&c, 1, width, flags, &count);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s) s = prec < 0 || prec >= 6 ? "(null)" : "";
            int n = 0;
            while (s[n] && (prec < 0 || n < prec)) ++n;
            field(s, n, width, flags, &count);
            break;
        }
        case '%':
            K_TTY_TX = '%';
            ++count;
            break;
        default:
            out(spec, (int)(fmt - spec), &count);
            break;
        }
    }
    return count;
}

int kernel_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = kernel_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

/* ---- A0h function 0x40 and unfilled slots ------------------------------------------------------------------------- */
/* An exception no handler takes (an address error, a BREAK the guest did not expect): nothing can resume it, so
 * the run ends after one TTY line, by a jump to 0 (the end of guest control). A program may store its own handler
 * in the table's slot. */
void kernel_unresolved_exception(uint32_t exc_code) {
    const uint32_t tcb = *(volatile uint32_t*)K_WORD(K_PCB_PTR);
    const uint32_t epc = *(volatile uint32_t*)(tcb + K_TCB_EPC);
    kernel_printf("kernel: unresolved exception %u at 0x%08X\n", exc_code, epc);
    __asm__ volatile("jr $zero\n\tnop");
    __builtin_unreachable();
}

/* One bit per function number of each table: a program that calls an unfilled slot in a loop is told once. */
static uint32_t s_reported_a0[K_A0_COUNT / 32], s_reported_b0[K_B0_COUNT / 32], s_reported_c0[1];
static uint32_t s_reported_beyond[3];

uint32_t kernel_not_implemented(uint32_t vector, uint32_t number) {
    const uint32_t which = vector == 0xA0 ? 0 : vector == 0xB0 ? 1 : 2;
    const uint32_t count = which == 0 ? K_A0_COUNT : which == 1 ? K_B0_COUNT : K_C0_COUNT;
    uint32_t* bits = which == 0 ? s_reported_a0 : which == 1 ? s_reported_b0 : s_reported_c0;
    uint32_t* word = number < count ? &bits[number / 32] : &s_reported_beyond[which];
    const uint32_t bit = number < count ? 1u << (number % 32) : 1u;
    if (!(*word & bit)) {
        *word |= bit;
        kernel_printf("kernel: %02Xh call 0x%02X not implemented\n", vector, number);
    }
    return 0;
}
