/* Guest test program: installs its own interrupt handler, unmasks interrupt 7 and polls pad 1 through the SIO0
   registers (01 42 00 00 00), then sends the address byte to the empty port 2. Results: guest_results.h. */
#include "sio_guest.h"

void guest_main(void) {
  static const uint8_t poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  sio_guest_start();
  SIO_CTRL = 0x1003; /* port 1: transmit enable, select, acknowledge interrupts */
  for (int i = 0; i < 5; ++i) RESULT(GUEST_SIO_REPLIES + 4 * i) = sio_guest_exchange(poll[i]);
  SIO_CTRL = 0;
  RESULT(GUEST_SIO_P1_IRQS) = RESULT(GUEST_SIO_IRQ_COUNT);

  SIO_CTRL = 0x3003; /* port 2 */
  RESULT(GUEST_SIO_P2_REPLY) = sio_guest_exchange(0x01);
  SIO_CTRL = 0;
  RESULT(GUEST_SIO_P2_IRQS) = RESULT(GUEST_SIO_IRQ_COUNT) - RESULT(GUEST_SIO_P1_IRQS);

  sio_guest_stop();
  RESULT(GUEST_SIO_DONE) = GUEST_DONE_MAGIC;
}
