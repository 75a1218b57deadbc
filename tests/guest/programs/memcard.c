/* Guest test program: reads frame 64 (the first frame of block 1) of memory card 1 through SIO0 with interrupt 7,
   then writes frame 64 with GUEST_MC_WRITE_BYTE(i). Results: guest_results.h. */
#include "sio_guest.h"

#define FRAME 64u

void guest_main(void) {
  sio_guest_start();

  SIO_CTRL = 0x1003;
  static const uint8_t head[10] = {0x81, 0x52, 0x00, 0x00, FRAME >> 8, FRAME & 0xFF, 0x00, 0x00, 0x00, 0x00};
  /* Stays 1 only if the replies to the last two header bytes repeat the frame number, 0x00 then
     0x40. */
  uint32_t ok = 1;
  for (int i = 0; i < 10; ++i) {
    uint32_t r = sio_guest_exchange(head[i]);
    if (i == 1) RESULT(GUEST_MC_FLAG) = r;
    if (i == 8 && r != (FRAME >> 8)) ok = 0;
    if (i == 9 && r != (FRAME & 0xFF)) ok = 0;
  }
  for (int i = 0; i < 128; ++i) *(volatile uint8_t*)(GUEST_MC_READ_DATA + i) = (uint8_t)sio_guest_exchange(0x00);
  /* The received checksum is stored as it came; nothing here compares it with the data. */
  RESULT(GUEST_MC_READ_CHECKSUM) = sio_guest_exchange(0x00);
  RESULT(GUEST_MC_READ_END) = sio_guest_exchange(0x00);
  RESULT(GUEST_MC_READ_HEAD_OK) = ok;
  SIO_CTRL = 0;

  SIO_CTRL = 0x1003;
  static const uint8_t whead[6] = {0x81, 0x57, 0x00, 0x00, FRAME >> 8, FRAME & 0xFF};
  for (int i = 0; i < 6; ++i) sio_guest_exchange(whead[i]);
  /* The checksum is the XOR of both frame number bytes and the 128 data bytes, so it starts at
     0x40. */
  uint8_t sum = (FRAME >> 8) ^ (FRAME & 0xFF);
  for (int i = 0; i < 128; ++i) {
    sum ^= GUEST_MC_WRITE_BYTE(i);
    sio_guest_exchange(GUEST_MC_WRITE_BYTE(i));
  }
  /* The replies to the checksum and the next two bytes are dropped; the third zero's reply is the
     one kept. */
  sio_guest_exchange(sum);
  sio_guest_exchange(0x00);
  sio_guest_exchange(0x00);
  RESULT(GUEST_MC_WRITE_END) = sio_guest_exchange(0x00);
  SIO_CTRL = 0;

  RESULT(GUEST_MC_IRQS) = RESULT(GUEST_SIO_IRQ_COUNT);
  sio_guest_stop();
  /* Stored last, so that whoever sees it finds the other results in place. */
  RESULT(GUEST_MC_DONE) = GUEST_DONE_MAGIC;
}
