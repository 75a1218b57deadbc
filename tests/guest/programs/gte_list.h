/* What the guest programs that draw like a title share: a vertex projected by the GTE with its screen position
   stored by SWC2 into a GPU packet, and an ordering list sent to GP0 by DMA channel 2 in linked-list mode. Guest
   only. */
#ifndef GTE_LIST_H
#define GTE_LIST_H
#include <stdint.h>

#define GTE_LIST_REG(a) (*(volatile uint32_t*)(a))

/* RTPS (sf) of one vertex (x, y, z), SXY2 stored at `to`, so the precise-geometry shadow of that word is the
   GTE's own. */
static inline void gte_project_store(const int16_t* v, uint32_t* to) {
  const uint32_t xy = (uint16_t)v[0] | ((uint32_t)(uint16_t)v[1] << 16), z = (uint16_t)v[2];
  __asm__ volatile(
      "mtc2 %0, $0\n mtc2 %1, $1\n nop\n nop\n"
      "c2 0x80001\n"
      "swc2 $14, 0(%2)\n"
      :
      : "r"(xy), "r"(z), "r"(to)
      : "memory");
}

/* Sends the ordering list at `list` and waits for channel 2; its control word after the wait. */
static inline uint32_t gpu_send_list(uint32_t list) {
  GTE_LIST_REG(0x1F8010F0u) |= 1u << 11; /* DPCR: channel 2 on */
  GTE_LIST_REG(0x1F801814u) = 0x04000002u; /* GP1: DMA direction CPU to GP0 */
  GTE_LIST_REG(0x1F8010A0u) = list & 0xFFFFFFu;
  GTE_LIST_REG(0x1F8010A4u) = 0;
  GTE_LIST_REG(0x1F8010A8u) = 0x01000401u; /* from RAM, linked-list mode, start */
  for (int i = 0; i < 1000000 && (GTE_LIST_REG(0x1F8010A8u) & (1u << 24)); i++) {
  }
  return GTE_LIST_REG(0x1F8010A8u);
}

#endif
