/* gte_quads.exe: quads projected by the GTE one vertex at a time, their screen positions stored with SWC2 straight
   into the packets of an ordering list, which the program then sends by DMA channel 2 in linked-list mode, as a
   title draws its 3D. The test writes the scene before the run; the results follow it. Plain C. */
#ifndef GTE_QUADS_H
#define GTE_QUADS_H
#include <stdint.h>

#include "guest_results.h"

#define GTE_QUADS_MAX 4

/* One quad: the GTE's screen offset (16.16) and projection distance, the GP0 command word (0x28 flat quad or 0x2C
   textured quad, with its colour), the texture words of the four vertices (textured only: the palette in the first,
   the texture page in the second, as GP0 takes them) and the four vertices in camera space (x, y, z, unused). The
   rotation is the identity and the translation zero, so a vertex lands at offset + x * h / z. */
typedef struct {
  int32_t ofx, ofy;
  uint32_t h;
  uint32_t cmd;
  uint32_t tex[4];
  int16_t v[4][4];
} GteQuad;

typedef struct {
  uint32_t count; /* quads, in the order they are sent */
  GteQuad quads[GTE_QUADS_MAX];
} GteQuadsScene;

#define GTE_QUADS_SCENE        0x80180000u                 /* the GteQuadsScene the test writes */
#define GTE_QUADS_LIST         0x80190000u                 /* the ordering list the program builds */
#define GTE_QUADS_NODE_BYTES   0x40u                       /* one list node per quad, this far apart */
#define GTE_QUADS_CHCR         (GUEST_RESULT_BASE + 0x00u) /* channel 2's control word after the wait */
#define GTE_QUADS_DONE         (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC at the end */

#endif
