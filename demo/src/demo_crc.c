/* The checksum thread: a second thread (OpenThread, ChangeThread) computes the CRC-32 of a buffer and ends by
 * returning from its function, which hands the processor back to the thread that switched to it. Called by the
 * main loop once. Guest code; the thread runs while the main thread waits in ChangeThread. */
#include "demo.h"

static const uint8_t* s_data;
static uint32_t s_size;
static volatile uint32_t s_crc;
static volatile uint32_t s_ran;
static uint32_t s_stack[256] __attribute__((aligned(8)));

/* The standard CRC-32 (reflected polynomial 0xEDB88320, register preset and result inverted), bit by bit: the
 * thread's work is meant to be small and plain. */
static void crc_thread(void) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < s_size; ++i) {
        c ^= s_data[i];
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    s_crc = ~c;
    s_ran = 1;
}

uint32_t demo_crc_in_thread(const uint8_t* data, uint32_t n) {
    s_data = data;
    s_size = n;
    s_ran = 0;
    const uint32_t handle = OpenThread(crc_thread, (uint32_t)&s_stack[256 - 4], 0);
    if (handle == 0xFFFFFFFFu) {
        printf("demo: OpenThread failed\n");
        return 0;
    }
    ChangeThread(handle);
    CloseThread(handle);
    if (!s_ran) printf("demo: the checksum thread did not run\n");
    return s_crc;
}
