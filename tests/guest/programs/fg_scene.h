/* fg_scene.exe: one frame of a small 3-D scene as a title draws it. Each object's model vertices go through the
   GTE (RTPS with the object's rotation and translation, camera and object combined), back faces are culled with
   NCLIP, and each flat quad's screen positions are stored by SWC2 straight into the packets of an ordering list;
   screen-fixed quads (the HUD) carry their vertices as they are. The frame is cleared, then the list goes to the GPU
   by DMA in linked-list mode, objects in order, the HUD last. The test writes the scene before each run; the results
   follow it. Plain C. */
#ifndef FG_SCENE_H
#define FG_SCENE_H
#include <stdint.h>

#include "guest_results.h"

#define FG_SCENE_OBJECTS  4
#define FG_SCENE_VERTICES 128
#define FG_SCENE_FACES    128
#define FG_SCENE_HUD      2

/* One object: its rotation (4.12, row by row) and translation, which take a model vertex to camera space, and the
   range of faces it draws. Faces name model vertices of the shared table. */
typedef struct {
  int16_t rt[9];
  int16_t cull; /* back faces (NCLIP <= 0) are not drawn */
  int32_t tr[3];
  uint32_t first_face, faces;
} FgSceneObject;

/* One flat quad: four vertex indices (v0 v1 v2 v3, the quad's triangles v0 v1 v2 and v1 v2 v3) and the GP0 command
   word (0x28 with its colour). */
typedef struct {
  uint8_t v[4];
  uint32_t cmd;
} FgSceneFace;

/* A screen-fixed quad: its command word and its four corners as GP0 vertex words (y << 16 | x). */
typedef struct {
  uint32_t cmd;
  uint32_t xy[4];
} FgSceneHud;

typedef struct {
  int32_t ofx, ofy; /* the GTE's screen offset, 16.16 */
  uint32_t h;       /* projection distance */
  int32_t buffer_x, buffer_y; /* the buffer drawn into: drawing area, offset and the clear */
  uint32_t clear;   /* clear colour, 0x00BBGGRR */
  uint32_t objects, huds;
  FgSceneObject object[FG_SCENE_OBJECTS];
  int16_t vertex[FG_SCENE_VERTICES][4];
  FgSceneFace face[FG_SCENE_FACES];
  FgSceneHud hud[FG_SCENE_HUD];
} FgScene;

#define FG_SCENE_SCENE       0x80180000u                 /* the FgScene the test writes */
#define FG_SCENE_LIST        0x80190000u                 /* the ordering list the program builds */
#define FG_SCENE_NODE_BYTES  0x20u                       /* one list node per quad, this far apart */
#define FG_SCENE_DRAWN       (GUEST_RESULT_BASE + 0x00u) /* quads sent */
#define FG_SCENE_CHCR        (GUEST_RESULT_BASE + 0x04u) /* channel 2's control word after the wait */
#define FG_SCENE_DONE        (GUEST_RESULT_BASE + 0x08u) /* GUEST_DONE_MAGIC at the end */

#endif
