/* What the SIO0 guest programs share: the port's registers, their own interrupt handler (sio_pad_irq.S,
   copied to 0x80000080, counting itself at GUEST_SIO_IRQ_COUNT) and one byte exchanged with interrupt 7. */
#ifndef TOVRIK_SIO_GUEST_H
#define TOVRIK_SIO_GUEST_H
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

/* The handler in place, interrupt 7 alone unmasked, interrupts on; the port set up as the BIOS leaves it. */
static void sio_guest_start(void) {
  RESULT(GUEST_SIO_IRQ_COUNT) = 0;
  __asm__ volatile("mtc0 $zero, $12\n\tnop");
  volatile uint32_t* dst = (volatile uint32_t*)0x80000080u;
  for (const uint32_t* src = sio_pad_handler; src != sio_pad_handler_end; ++src) *dst++ = *src;
  I_STAT = 0;
  I_MASK = 0x80;
  __asm__ volatile("li $t0, 0x401\n\tmtc0 $t0, $12\n\tnop" ::: "t0"); /* IEc and the hardware interrupt line */
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
}

static void sio_guest_stop(void) { __asm__ volatile("mtc0 $zero, $12\n\tnop"); }

/* One byte: its reply once the port has it, and a wait that outlasts the 170-cycle acknowledge delay. */
static uint32_t sio_guest_exchange(uint8_t byte) {
  uint32_t irqs = RESULT(GUEST_SIO_IRQ_COUNT);
  SIO_DATA = byte;
  while (!(SIO_STAT & 2)) {
  }
  uint32_t reply = SIO_DATA;
  for (volatile int i = 0; i < 400 && RESULT(GUEST_SIO_IRQ_COUNT) == irqs; ++i) {
  }
  return reply;
}

#endif
