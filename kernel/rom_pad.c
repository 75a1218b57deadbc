/* The pads, run in place from the ROM: InitPAD, StartPAD and StopPAD (B0h 12h-14h) and the poll of both ports that
 * the vertical-blank interrupt runs while the pads are started. A port's buffer gets byte 0 0x00 when a pad answered
 * (0xFF without one), then the pad's identifier, its button bytes (active low) and its analog bytes, as many as the
 * buffer holds. The poll talks to SIO0 directly, with its acknowledge interrupt off. Called through the B0h vector
 * and by kernel_interrupt. Guest code. */
#include "kernel.h"

#define SIO_DATA K_IO8(0x1F801040u)
#define SIO_STAT K_IO16(0x1F801044u)
#define SIO_MODE K_IO16(0x1F801048u)
#define SIO_CTRL K_IO16(0x1F80104Au)
#define SIO_BAUD K_IO16(0x1F80104Eu)

/* A reply takes one byte time (1088 cycles); its acknowledge follows 170 cycles later and shows on two STAT reads.
 * The polls below outlast both by far, so that a pad that answers is never taken for an empty port. */
#define SIO_REPLY_POLLS 4000u
#define SIO_ACK_POLLS 400u

static uint8_t* s_buf[2];
static uint32_t s_size[2];

uint32_t kernel_init_pad(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2) {
    s_buf[0] = buf1;
    s_size[0] = buf1 ? size1 : 0;
    s_buf[1] = buf2;
    s_size[1] = buf2 ? size2 : 0;
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t i = 0; i < s_size[p]; ++i) s_buf[p][i] = 0xFF;
    SIO_MODE = 0x000D; /* 8 bits, divide by 64 */
    SIO_BAUD = 0x0088;
    return 1;
}

uint32_t kernel_start_pad(void) {
    kernel_pads_started = 1;
    K_I_MASK |= 1u;
    return 1;
}

uint32_t kernel_stop_pad(void) {
    kernel_pads_started = 0;
    return 1;
}

/* One byte out and its reply in; *acked whether the pad acknowledged it (it has more to say). */
static uint8_t exchange(uint8_t out, int wait_ack, int* acked) {
    *acked = 0;
    SIO_DATA = out;
    uint32_t n = 0;
    while (!(SIO_STAT & 2u) && n < SIO_REPLY_POLLS) ++n;
    const uint8_t in = SIO_DATA;
    if (!wait_ack) return in;
    for (n = 0; n < SIO_ACK_POLLS; ++n) {
        if (SIO_STAT & 0x80u) {
            *acked = 1;
            SIO_CTRL = SIO_CTRL | 0x10u; /* the acknowledge taken */
            break;
        }
    }
    return in;
}

static void poll_port(uint32_t port) {
    uint8_t* b = s_buf[port];
    const uint32_t size = s_size[port];
    uint8_t reply[2 + 32];
    uint32_t got = 0;
    int acked;
    SIO_CTRL = (uint16_t)(0x0003u | (port << 13)); /* transmit, select the port */
    exchange(0x01, 1, &acked);
    if (acked) {
        const uint8_t id = exchange(0x42, 1, &acked);
        reply[got++] = id;
        if (acked) {
            exchange(0x00, 1, &acked); /* 0x5A */
            const uint32_t data = (id & 0x0Fu) ? 2u * (id & 0x0Fu) : 32u;
            for (uint32_t i = 0; acked && i < data && got < sizeof reply; ++i)
                reply[got++] = exchange(0x00, i + 1 < data, &acked);
        }
    }
    SIO_CTRL = 0;
    if (!size) return;
    b[0] = got >= 3 ? 0x00 : 0xFF;
    for (uint32_t i = 0; i + 1 < size; ++i) b[i + 1] = got >= 3 && i < got ? reply[i] : 0xFF;
}

void kernel_pad_poll(void) {
    for (uint32_t port = 0; port < 2; ++port) poll_port(port);
}
