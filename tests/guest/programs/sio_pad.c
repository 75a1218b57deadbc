/* Guest test program: installs its own interrupt handler, unmasks interrupt 7 and polls pad 1 through the SIO0
   registers (01 42 00 00 00), then sends the address byte to the empty port 2. Each byte waits for its reply,
   then long enough for an acknowledge interrupt. Results: guest_results.h. */
#include <stdint.h>

#include "guest_results.h"

#define SIO_DATA (*(volatile uint8_t*)0x1F801040u)
#define SIO_STAT (*(volatile uint16_t*)0x1F801044u)
#define SIO_MODE (*(volatile uint16_t*)0x1F801048u)
#define SIO_CTRL (*(volatile uint16_t*)0x1F80104Au)
#define SIO_BAUD (*(volatile uint16_t*)0x1F80104Eu)
#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define RESULT(addr) (*(volatile uint32_t*)(addr))

extern const uint32_t sio_pad_handler[], sio_pad_handler_end[];

static void install_handler(void) {
  volatile uint32_t* dst = (volatile uint32_t*)0x80000080u;
  for (const uint32_t* src = sio_pad_handler; src != sio_pad_handler_end; ++src) *dst++ = *src;
}

/* One byte: its reply once the port has it, and a wait that outlasts the 170-cycle acknowledge delay. */
static uint32_t exchange(uint8_t byte) {
  uint32_t irqs = RESULT(GUEST_SIO_IRQ_COUNT);
  SIO_DATA = byte;
  while (!(SIO_STAT & 2)) {
  }
  uint32_t reply = SIO_DATA;
  for (volatile int i = 0; i < 400 && RESULT(GUEST_SIO_IRQ_COUNT) == irqs; ++i) {
  }
  return reply;
}

void guest_main(void) {
  static const uint8_t poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  RESULT(GUEST_SIO_IRQ_COUNT) = 0;
  __asm__ volatile("mtc0 $zero, $12\n\tnop");
  install_handler();
  I_STAT = 0;
  I_MASK = 0x80;
  __asm__ volatile("li $t0, 0x401\n\tmtc0 $t0, $12\n\tnop" ::: "t0"); /* IEc and the hardware interrupt line */

  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = 0x1003; /* port 1: transmit enable, select, acknowledge interrupts */
  for (int i = 0; i < 5; ++i) RESULT(GUEST_SIO_REPLIES + 4 * i) = exchange(poll[i]);
  SIO_CTRL = 0;
  RESULT(GUEST_SIO_P1_IRQS) = RESULT(GUEST_SIO_IRQ_COUNT);

  SIO_CTRL = 0x3003; /* port 2 */
  RESULT(GUEST_SIO_P2_REPLY) = exchange(0x01);
  SIO_CTRL = 0;
  RESULT(GUEST_SIO_P2_IRQS) = RESULT(GUEST_SIO_IRQ_COUNT) - RESULT(GUEST_SIO_P1_IRQS);

  __asm__ volatile("mtc0 $zero, $12\n\tnop");
  RESULT(GUEST_SIO_DONE) = GUEST_DONE_MAGIC;
}
