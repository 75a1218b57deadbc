/* Guest program run by our kernel: 8-bit reads of the pad and serial ports. Each register is stored whole (16 bits)
   with a value of its defined bits, and each of its two bytes read back on its own: the byte lane of the register,
   as the console's 16-bit devices answer a byte read. Each register the kernel uses is put back. Results: its
   TTY. */
#include "kprog.h"

#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

typedef struct Row {
    const char* name;
    uint32_t address;
    uint16_t value;
} Row;

int main(void) {
    const Row rows[] = {
        {"JOY_MODE", 0x1F801048u, 0x010D},  /* 8-bit characters, reload factor 1, clock polarity */
        {"JOY_CTRL", 0x1F80104Au, 0x2002},  /* /JOY output on, the second slot */
        {"JOY_BAUD", 0x1F80104Eu, 0x1288},
        {"SIO_MODE", 0x1F801058u, 0x0078},  /* 8-bit characters, odd parity off, one stop bit */
        {"SIO_CTRL", 0x1F80105Au, 0x0325},  /* transmit and receive on, RTS, receive interrupt after 8 bytes */
        {"SIO_BAUD", 0x1F80105Eu, 0x12DC},
    };
    uint16_t saved[sizeof rows / sizeof rows[0]];
    for (uint32_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) saved[i] = REG16(rows[i].address);
    for (uint32_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row* r = &rows[i];
        REG16(r->address) = r->value;
        const uint32_t lo = REG8(r->address), hi = REG8(r->address + 1);
        printf("%s stored 0x%04x: byte 0x%08x reads 0x%02x, byte 0x%08x reads 0x%02x\n", r->name, r->value,
               r->address, lo, r->address + 1, hi);
    }
    for (uint32_t i = sizeof rows / sizeof rows[0]; i-- > 0;) REG16(rows[i].address) = saved[i];
    printf("the end\n");
    return 0;
}
