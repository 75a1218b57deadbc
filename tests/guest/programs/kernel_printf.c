/* Guest program run by our kernel: printf (A0h 3Fh) on every case of kernel_printf_cases.h, each printed as
   "[output] count" on a line of its own (the float cases as "[output] count | taken 5", the int after the format
   showing that nothing was taken for the conversion); the console's own forms; then putchar and puts. Results: its TTY. */
#include "kernel_printf_cases.h"
#include "kprog.h"

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

int main(void) {
    for (uint32_t i = 0; i < COUNT(k_printf_int_cases); ++i) {
        const PrintfIntCase* c = &k_printf_int_cases[i];
        printf("[");
        const int n = printf(c->fmt, c->a, c->b, c->c);
        printf("] %d\n", n);
    }
    for (uint32_t i = 0; i < COUNT(k_printf_string_cases); ++i) {
        const PrintfStringCase* c = &k_printf_string_cases[i];
        printf("[");
        int n;
        if (strchr(c->fmt, '*'))
            n = printf(c->fmt, c->width, c->s);
        else
            n = printf(c->fmt, c->s, c->s);
        printf("] %d\n", n);
    }
    for (uint32_t i = 0; i < COUNT(k_printf_pointer_cases); ++i) {
        printf("[");
        const int n = printf(k_printf_pointer_cases[i].fmt, k_printf_pointer_cases[i].p);
        printf("] %d\n", n);
    }
    for (uint32_t i = 0; i < COUNT(k_printf_long_cases); ++i) {
        printf("[");
        const int n = printf(k_printf_long_cases[i].fmt, k_printf_long_cases[i].v);
        printf("] %d\n", n);
    }
    for (uint32_t i = 0; i < COUNT(k_printf_float_cases); ++i) {
        printf("[");
        const int n = printf(k_printf_float_cases[i], 5);
        printf("] %d\n", n);
    }
    for (uint32_t i = 0; i < COUNT(k_printf_console_cases); ++i) {
        const PrintfIntCase* c = &k_printf_console_cases[i];
        printf("[");
        const int n = strchr(c->fmt, 's') ? printf(c->fmt, "ab") : printf(c->fmt, c->a);
        printf("] %d\n", n);
    }
    putchar('p');
    putchar('c');
    putchar('\n');
    puts("puts adds a line feed");
    puts(0);
    return printf("%s\n", "the end");
}
