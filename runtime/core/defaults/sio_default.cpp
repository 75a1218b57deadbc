// Stand-in for the controller and memory-card port until runtime/input provides it: no pad, no card, no
// transfer ever in progress, so no SIO interrupt. Emulation thread.
#include "core/core_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT uint32_t sio_read(uint32_t) { return 0; }
TOVRIK_DEFAULT void sio_write(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void sio_tick(int) {}
TOVRIK_DEFAULT void sio_advance(uint32_t) {}
TOVRIK_DEFAULT uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
TOVRIK_DEFAULT uint32_t sio_get_seq(void) { return 0; }
TOVRIK_DEFAULT int sio_card_protocol_active(void) { return 0; }
TOVRIK_DEFAULT void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
// No pad is connected: nothing pressed, and the port registers read 0 as sio_read gives them.
TOVRIK_DEFAULT uint16_t sio_get_pad_buttons(void) { return 0xFFFF; }
TOVRIK_DEFAULT uint16_t sio_peek_stat(void) { return 0; }
TOVRIK_DEFAULT uint16_t sio_peek_ctrl(void) { return 0; }
}
