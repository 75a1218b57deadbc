// The recorded-frame history of frame generation: primitive lists, the FNV-1a keys, command storage and the
// rotation at each guest frame flip. Storage only grows and is reused across frames. Render thread only.
#include <stdlib.h>
#include <string.h>

#include "present/fg_geometry.h"

// Every growth of the history goes through here, so a test can make one fail.
static void* (*s_realloc)(void*, size_t) = realloc;
// Null restores realloc. A replacement must return blocks that free() accepts, because the two
// free functions below release them with plain free.
void fg_frames_alloc_hook(void* (*fn)(void*, size_t)) { s_realloc = fn ? fn : realloc; }

void fg_prims_reset(FgPrimList* list) { list->count = 0; }

void fg_prims_free(FgPrimList* list) {
  free(list->items);
  list->items = nullptr;
  list->count = 0;
  list->capacity = 0;
}

// Makes room for one more element of a u32-counted array: `first` elements first, then doubling. 0 when the
// allocation fails or the count would pass 32 bits; the array is then unchanged.
static int fg_grow(void** items, uint32_t count, uint32_t* capacity, uint32_t first, size_t elem) {
  if (count < *capacity) return 1;
  const uint64_t cap = *capacity ? (uint64_t)*capacity * 2 : first;
  if (cap > UINT32_MAX) return 0;
  void* p = s_realloc(*items, (size_t)cap * elem);
  if (!p) return 0;
  *items = p;
  *capacity = (uint32_t)cap;
  return 1;
}

// The element is copied in, so `prim` must not point into this same list: growth may move the
// items before the copy is made.
int fg_prims_add(FgPrimList* list, const FgPrim* prim) {
  if (!fg_grow((void**)&list->items, list->count, &list->capacity, 1024, sizeof(FgPrim))) return 0;
  list->items[list->count++] = *prim;
  return 1;
}

// Takes each word's bytes lowest first, whatever the host byte order. Passing an earlier hash as
// the seed continues it over more words.
uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count) {
  uint32_t h = seed;
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * 16777619u;
  return h;
}

// Overwrites the pointers without freeing them, so a history that already owns storage must go
// through fg_history_free. The three roles start on distinct slots whose frames are empty and not
// valid; -1 means no pending frame.
void fg_history_init(FgHistory* h) {
  memset(h, 0, sizeof *h);
  h->current = 2;
  h->newer = 1;
  h->older = 0;
  h->pending_newer = h->pending_older = -1;
}

void fg_history_free(FgHistory* h) {
  for (FgRecordedFrame& f : h->frames) {
    free(f.cmd_bytes);
    free(f.cmd_offsets);
    free(f.cmd_to_prim);
    fg_prims_free(&f.prims);
  }
  fg_history_init(h);
}

// Appends one record: opcode, sub, unpadded length, payload, then zeros up to a multiple of four.
// A 5-byte payload takes 8 + 8 = 16 bytes, the last three zero.
int fg_frame_append(FgRecordedFrame* f, uint16_t opcode, uint16_t sub, const void* payload, uint32_t len) {
  uint64_t need = f->bytes_used + 8 + ((uint64_t)len + 3) / 4 * 4;
  if (need > UINT32_MAX) return 0;  // offsets are 32-bit
  if (need > f->byte_capacity) {
    uint64_t cap = f->byte_capacity ? f->byte_capacity : (1u << 20);
    while (cap < need) cap *= 2;
    void* p = s_realloc(f->cmd_bytes, cap);
    if (!p) return 0;
    f->cmd_bytes = (uint8_t*)p;
    f->byte_capacity = cap;
  }
  // Both arrays are grown before anything is written, so a failure leaves the count and the used
  // bytes as they were.
  if (!fg_grow((void**)&f->cmd_offsets, f->cmd_count, &f->offset_capacity, 8192, sizeof(uint32_t))) return 0;
  uint8_t* at = f->cmd_bytes + f->bytes_used;
  memcpy(at, &opcode, 2);
  memcpy(at + 2, &sub, 2);
  memcpy(at + 4, &len, 4);
  if (len) memcpy(at + 8, payload, len);
  memset(at + 8 + len, 0, (size_t)(need - f->bytes_used - 8 - len));
  f->cmd_offsets[f->cmd_count++] = (uint32_t)f->bytes_used;
  f->bytes_used = need;
  return 1;
}

// Builds the closed frame's primitives from the raw records; 0 leaves the frame invalid.
static int fg_build_prims(FgRecordedFrame* f, const FgRotateInput* in) {
  if (f->cmd_count > f->map_capacity) {
    void* p = s_realloc(f->cmd_to_prim, (size_t)f->cmd_count * sizeof(int32_t));
    if (!p) return 0;
    f->cmd_to_prim = (int32_t*)p;
    f->map_capacity = f->cmd_count;
  }
  // -1 marks a command with no primitive on the display.
  for (uint32_t i = 0; i < f->cmd_count; ++i) f->cmd_to_prim[i] = -1;
  fg_prims_reset(&f->prims);
  const int32_t dx = in->display[0], dy = in->display[1], dw = in->display[2], dh = in->display[3];
  for (uint32_t r = 0; r < in->raw_count; ++r) {
    const FgRawPrim& raw = in->raw[r];
    // The area's right and bottom edges are inclusive, the display's exclusive: with dx 0 and dw
    // 320, an area starting at 319 is kept and one starting at 320 is dropped.
    if (!(raw.area[2] >= dx && raw.area[0] < dx + dw && raw.area[3] >= dy && raw.area[1] < dy + dh)) continue;
    FgPrim p;
    uint32_t rel[4] = {(uint32_t)(raw.area[0] - dx), (uint32_t)(raw.area[1] - dy), (uint32_t)(raw.area[2] - dx),
                       (uint32_t)(raw.area[3] - dy)};
    p.cmd_index = raw.cmd_index;
    p.prim_key = fg_hash(raw.content_hash, rel, 4);
    // Hashes the display-relative rectangle alone, so equal rectangles share a view even if the
    // display origin differs between frames.
    p.view_key = fg_hash(0x811C9DC5u, rel, 4);
    // The cast through int32_t brings back the sign of areas that begin left of or above the
    // display: -8 is stored as 4294967288 and becomes -8.0.
    for (int k = 0; k < 4; ++k) p.area[k] = (float)(int32_t)rel[k];
    for (int v = 0; v < 3; ++v) {
      p.src[v] = raw.src[v];
      p.sx[v] = raw.sx[v] - (float)dx;
      p.sy[v] = raw.sy[v] - (float)dy;
      p.dist[v] = raw.dist[v];
      p.depth[v] = raw.depth[v];
    }
    memcpy(p.view, raw.view, sizeof p.view);
    if (!fg_prims_add(&f->prims, &p)) return 0;
    // When several primitives name the same command, the last one kept wins.
    if (raw.cmd_index < f->cmd_count) f->cmd_to_prim[raw.cmd_index] = (int32_t)(f->prims.count - 1);
  }
  return 1;
}

// Closes the recording frame, shifts the roles and picks a slot for the next recording. A frame
// that is partial or failed to build still becomes `newer`, so readers must check `valid`.
int fg_history_rotate(FgHistory* h, const FgRotateInput* in) {
  FgRecordedFrame* cur = &h->frames[h->current];
  cur->valid = 1;
  memcpy(cur->display, in->display, sizeof cur->display);
  cur->wide_width = in->wide_width;
  cur->wide_offset = in->wide_offset;
  cur->output_scale = in->output_scale;
  if (!fg_build_prims(cur, in)) cur->valid = 0;
  if (in->partial) cur->valid = 0;

  // `older` must take over the slot before `newer` is overwritten. From the initial 2, 1, 0 this
  // gives newer 2 and older 1, and slot 0 records next.
  h->older = h->newer;
  h->newer = h->current;
  int result = 0, next = -1;
  const bool pending = h->pending_newer >= 0 || h->pending_older >= 0;
  for (int i = 0; i < FG_HISTORY && next < 0; ++i)
    if (i != h->newer && i != h->older && (!pending || (i != h->pending_newer && i != h->pending_older))) next = i;
  // The pending pair holds every remaining slot, so it is given up to keep recording; the flush is
  // counted only if some of its output was not yet shown. The second search needs FG_HISTORY to be
  // at least 3.
  if (next < 0) {
    result |= FG_ROTATE_ENDED_PENDING;
    if (!in->pending_all_shown) {
      result |= FG_ROTATE_FLUSHED;
      ++h->flushed;
    }
    h->pending_newer = h->pending_older = -1;
    for (int i = 0; i < FG_HISTORY && next < 0; ++i)
      if (i != h->newer && i != h->older) next = i;
  }
  h->current = next;
  FgRecordedFrame* n = &h->frames[next];
  n->bytes_used = 0;
  n->cmd_count = 0;
  n->valid = 0;
  fg_prims_reset(&n->prims);
  memcpy(n->draw_state, in->next_state, sizeof n->draw_state);
  return result;
}
