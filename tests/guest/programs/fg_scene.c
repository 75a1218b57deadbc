/* fg_scene.exe (fg_scene.h): clears the buffer, projects every object's faces into an ordering list and sends it. */
#include "fg_scene.h"

#include "gte_list.h"

/* Reads the scene from a fixed RAM address and turns its quads into list nodes at another. Faces
   and fixed quads share one node count and one previous-node pointer, so both loops extend a
   single chain. The results are stored after the send, the done marker last. */
#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 0x1F801810u
#define GP1 0x1F801814u

static void gte_setup(const FgScene* s, const FgSceneObject* o) {
  /* The uint16_t casts stop a negative entry from sign-extending over its neighbour: -4096 must go
     in as 0xF000. */
  const uint32_t r0 = (uint16_t)o->rt[0] | (uint32_t)(uint16_t)o->rt[1] << 16;
  const uint32_t r1 = (uint16_t)o->rt[2] | (uint32_t)(uint16_t)o->rt[3] << 16;
  const uint32_t r2 = (uint16_t)o->rt[4] | (uint32_t)(uint16_t)o->rt[5] << 16;
  const uint32_t r3 = (uint16_t)o->rt[6] | (uint32_t)(uint16_t)o->rt[7] << 16;
  const uint32_t r4 = (uint16_t)o->rt[8];
  __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %2, $2\n ctc2 %3, $3\n ctc2 %4, $4\n"
                   :
                   : "r"(r0), "r"(r1), "r"(r2), "r"(r3), "r"(r4));
  __asm__ volatile("ctc2 %0, $5\n ctc2 %1, $6\n ctc2 %2, $7\n ctc2 %3, $24\n ctc2 %4, $25\n ctc2 %5, $26\n"
                   :
                   : "r"(o->tr[0]), "r"(o->tr[1]), "r"(o->tr[2]), "r"(s->ofx), "r"(s->ofy), "r"(s->h));
}

/* NCLIP of the last three projections. */
static int32_t nclip(void) {
  int32_t m;
  /* The last nop covers the load delay of mfc2, since the next instruction may already use the
     result. */
  __asm__ volatile("nop\n nop\n c2 0x1400006\n nop\n nop\n mfc2 %0, $24\n nop\n" : "=r"(m));
  return m;
}

void guest_main(void) {
  const FgScene* s = (const FgScene*)FG_SCENE_SCENE;
  const uint32_t bx = (uint32_t)s->buffer_x, by = (uint32_t)s->buffer_y;
  REG(GP1) = 0x04000000u; /* no DMA while the frame's set-up goes by hand */
  REG(GP0) = 0xE1000400u; /* drawing to the display allowed */
  REG(GP0) = 0xE3000000u | by << 10 | bx;
  REG(GP0) = 0xE4000000u | (by + 239) << 10 | (bx + 319);
  REG(GP0) = 0xE5000000u | (by & 0x7FF) << 11 | (bx & 0x7FF);
  REG(GP0) = 0x02000000u | (s->clear & 0xFFFFFF);
  REG(GP0) = by << 16 | bx;
  REG(GP0) = 240u << 16 | 320u;

  uint32_t n = 0;
  uint32_t* prev = 0;
  const uint32_t objects = s->objects > FG_SCENE_OBJECTS ? FG_SCENE_OBJECTS : s->objects;
  for (uint32_t i = 0; i < objects; i++) {
    const FgSceneObject* o = &s->object[i];
    gte_setup(s, o);
    for (uint32_t f = o->first_face; f < o->first_face + o->faces && f < FG_SCENE_FACES; f++) {
      const FgSceneFace* q = &s->face[f];
      uint32_t* node = (uint32_t*)(FG_SCENE_LIST + n * FG_SCENE_NODE_BYTES);
      /* Culling has to come before the fourth projection, which would push v0 out of the three
         screen positions NCLIP reads. A culled face leaves n alone, so the next face reuses its
         node. */
      for (int k = 0; k < 3; k++) gte_project_store(s->vertex[q->v[k]], &node[2 + k]);
      if (o->cull && nclip() <= 0) continue;
      gte_project_store(s->vertex[q->v[3]], &node[5]);
      /* Five words follow the header, and 0xFFFFFF ends the list until a later node replaces it. */
      node[0] = 5u << 24 | 0xFFFFFFu;
      node[1] = q->cmd;
      /* Only the low 24 bits change, so the previous node keeps its word count: a node at
         0x80190020 is linked as 0x190020. */
      if (prev) prev[0] = (prev[0] & 0xFF000000u) | ((uint32_t)node & 0xFFFFFFu);
      prev = node;
      n++;
    }
  }
  const uint32_t huds = s->huds > FG_SCENE_HUD ? FG_SCENE_HUD : s->huds;
  for (uint32_t i = 0; i < huds; i++) {
    uint32_t* node = (uint32_t*)(FG_SCENE_LIST + n * FG_SCENE_NODE_BYTES);
    node[0] = 5u << 24 | 0xFFFFFFu;
    node[1] = s->hud[i].cmd;
    for (int k = 0; k < 4; k++) node[2 + k] = s->hud[i].xy[k];
    if (prev) prev[0] = (prev[0] & 0xFF000000u) | ((uint32_t)node & 0xFFFFFFu);
    prev = node;
    n++;
  }
  REG(FG_SCENE_DRAWN) = n;
  /* With no quads no node was written, so nothing is sent and 0 is stored. */
  REG(FG_SCENE_CHCR) = n ? gpu_send_list(FG_SCENE_LIST) : 0;
  REG(FG_SCENE_DONE) = GUEST_DONE_MAGIC;
}
