/* gte_quads.exe (gte_quads.h): each vertex goes through RTPS and its SXY2 is stored by SWC2 into the packet word
   the GPU will read, so the precise-geometry shadow of that word is the GTE's own; then one linked-list DMA sends
   every packet, the first quad first. */
#include "gte_quads.h"

#include "gte_list.h"

#define REG(a) (*(volatile uint32_t*)(a))

static void gte_setup(const GteQuad* q) {
  const uint32_t one = 0x1000, h = q->h;
  const int32_t ofx = q->ofx, ofy = q->ofy;
  __asm__ volatile(
      "ctc2 %0, $0\n ctc2 $zero, $1\n ctc2 %0, $2\n ctc2 $zero, $3\n ctc2 %0, $4\n"
      "ctc2 $zero, $5\n ctc2 $zero, $6\n ctc2 $zero, $7\n ctc2 %1, $24\n ctc2 %2, $25\n ctc2 %3, $26\n"
      :
      : "r"(one), "r"(ofx), "r"(ofy), "r"(h));
}

void guest_main(void) {
  const GteQuadsScene* s = (const GteQuadsScene*)GTE_QUADS_SCENE;
  uint32_t n = s->count > GTE_QUADS_MAX ? GTE_QUADS_MAX : s->count;
  for (uint32_t i = 0; i < n; i++) {
    const GteQuad* q = &s->quads[i];
    uint32_t* node = (uint32_t*)(GTE_QUADS_LIST + i * GTE_QUADS_NODE_BYTES);
    const int textured = (q->cmd >> 24) == 0x2C || (q->cmd >> 24) == 0x2D;
    const uint32_t words = textured ? 9u : 5u;
    const uint32_t next = i + 1 < n ? ((GTE_QUADS_LIST + (i + 1) * GTE_QUADS_NODE_BYTES) & 0xFFFFFFu) : 0xFFFFFFu;
    node[0] = (words << 24) | next;
    node[1] = q->cmd;
    gte_setup(q);
    for (int k = 0; k < 4; k++) {
      uint32_t* pos = &node[2 + (textured ? 2 * k : k)];
      gte_project_store(q->v[k], pos);
      if (textured) pos[1] = q->tex[k];
    }
  }
  REG(GTE_QUADS_CHCR) = gpu_send_list(GTE_QUADS_LIST);
  REG(GTE_QUADS_DONE) = GUEST_DONE_MAGIC;
}
