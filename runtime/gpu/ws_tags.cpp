// Primitive tags: the marks that mods, generated sprite code and the UI prepass put on GPU packets by guest
// address (HUD anchors, backdrops, masks, repeats, roles, screen and sprite tags), their content guards, the
// lookups the decoder makes for the executing command, and the backdrop classification. Emulation thread only.
//
// Index: guard · guest words · tables · tagging · lookups · classification · GTE positions · linked-list rank
#include <cmath>
#include <cstring>

#include "gpu/ws_internal.h"

namespace ws {
TagTables g_tags;
// Goes up with each new mark in the ws_tags table, so that tagged_entry can tell that its kept
// answer may be out of date.
uint32_t g_tags_gen = 0;
// Goes up when an anchor-form table is written or cleared. Marks in the background, reveal and
// mask tables raise it too, which merely makes the HUD memo look up again.
uint32_t g_hud_gen = 0;

namespace {
constexpr uint64_t kFnvPrime = 0x100000001B3ull, kGuardSeed = 0x14650FB0739D0383ull;

// One guard per word count of the executing command: a packet is looked up several times (tags, roles, the UI
// item, the backdrop class), and comparing the words with the cached copy is far cheaper than hashing them again.
struct GuardCache {
  uint32_t valid;
  uint32_t words[16];
  uint64_t hash;
};
GuardCache s_guard_cache[17];

// One cell for each position in a field of 1024 by 512: the low 15 bits of the frame that last
// projected there, with the top bit set. Zero means that nothing has been noted.
uint16_t s_gte_sxy[524288];
int s_gte_sxy_tracking = 0;
int32_t s_ll_rank = -1;
uint32_t s_bdg_src_frame = 0xFFFFFFFFu;

// Packet addresses are word aligned, so the two low bits carry nothing. Key 0x00100010 with mask
// 0xFFF gives slot 4, and keys 16 KiB apart share a home slot.
inline uint32_t home(uint32_t key, uint32_t mask) { return (key >> 2) & mask; }

// The slot a new mark for `key` takes: the first of the eight probe slots that is unused or holds the key; when
// all hold other keys, the last of h+1..h+7 that is at least three frames old, else the home slot.
template <class E, class Unused>
E* insert_slot(E* t, uint32_t mask, uint32_t key, int window, Unused unused) {
  const uint32_t h = home(key, mask);
  for (int i = 0; i < window; ++i) {
    E& e = t[(h + i) & mask];
    // The functions here clear whole tables and not single slots, so no gap opens in front of a
    // stored key and the first unused slot can end the search.
    if (unused(e) || e.key == key) return &e;
  }
  int victim = 0;
  for (int i = 1; i < window; ++i)
    if (now() - t[(h + i) & mask].stamp >= 3u) victim = i;
  return &t[(h + victim) & mask];
}

AnchorEntry* anchor_table(int table) {
  switch (table) {
    case WS_TABLE_HUD:
      return g_tags.hud;
    case WS_TABLE_BACKGROUND:
      return g_tags.background;
    case WS_TABLE_REVEAL_CLEAR:
      return g_tags.reveal_clear;
    case WS_TABLE_SCREEN_MASK:
      return g_tags.screen_mask;
    default:
      return nullptr;
  }
}

bool wide_native() { return ld(g_ws_mode) == 2 && wider(); }
// The upper bound keeps addr + 4, the first command word, from wrapping to zero.
bool addr_ok(uint32_t addr) { return (addr & 3) == 0 && addr < 0xFFFFFFFCu; }

// Reads the packet after the header at `addr`; the opcode, or -1 when the words cannot be read.
int read_tag_packet(uint32_t addr, uint32_t* words, int* count) {
  if (!addr_ok(addr)) return -1;
  // count stays untouched on failure, so callers start it at 0 and may test it without looking at
  // the opcode first.
  const int n = packet_words(addr + 4, words);
  if (n <= 0) return -1;
  *count = n;
  return (int)(words[0] >> 24);
}

AnchorEntry* anchor_insert(AnchorEntry* t, uint32_t key) {
  return insert_slot(t, 0xFFF, key, 8, [](const AnchorEntry& e) { return e.used == 0; });
}

// Stores an anchor-form mark for the packet at header `addr` (key from its first command word).
bool anchor_store(AnchorEntry* t, uint32_t addr, const uint32_t* words, int n, int8_t side, uint8_t projected) {
  // Keyed on the command word, which is the address that gp0_cmd_source_addr holds when the packet
  // executes: for a header at 0x80010000 the key comes from 0x80010004.
  const uint32_t key = psx_gpu_packet_key(addr + 4);
  if (key == 0) return false;
  AnchorEntry* e = anchor_insert(t, key);
  g_hud_gen++;
  e->key = key;
  e->stamp = now();
  e->side = side;
  e->used = 1;
  e->projected = projected;
  e->guard_count = (uint32_t)n;
  e->guard_hash = packet_guard(words, (uint32_t)n);
  return true;
}

bool rect_tag_store(RectTagEntry* t, uint32_t addr, const uint32_t* words, int n, int32_t value) {
  const uint32_t key = psx_gpu_packet_key(addr + 4);
  if (key == 0) return false;
  RectTagEntry* e = insert_slot(t, 0xFF, key, 8, [](const RectTagEntry& x) { return x.used == 0; });
  e->key = key;
  e->stamp = now();
  e->value = value;
  e->used = 1;
  e->guard_count = (uint32_t)n;
  e->guard_hash = packet_guard(words, (uint32_t)n);
  return true;
}

void hud_tag(uint32_t addr, int side, uint8_t projected) {
  WsTagStats& st_ = ws_hud_tag_stats;
  st_.tag_calls++;
  st_.last_tag_frame = now();
  uint32_t words[16];
  int n = 0;
  if (!(wide_native() || squashing()) || read_tag_packet(addr, words, &n) < 0 ||
      !anchor_store(g_tags.hud, addr, words, n,
                    (int8_t)(side > 0   ? 1
                             : side < 0 ? -1
                                        : 0),
                    projected))
    st_.tag_rejected++;
}

// The key and guard check of the executing command for the anchor-form lookups.
bool cmd_source_ok() {
  // A source of -1 means that the command has no guest address to look up. The limit of 12 words
  // is tighter than the 16 that a mark can cover.
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  const uint32_t n = g_gpu.gp0_words_needed;
  return src != -1 && n >= 1 && n <= 12 && ((uint32_t)src & 3) == 0 && guest_range_ok((uint32_t)src, 4);
}

bool guard_matches(uint32_t count, uint64_t hash) {
  const uint32_t n = g_gpu.gp0_words_needed;
  return count == n && hash == cmd_guard(n);
}

// The ws_tags entry of the executing command that psx_ws_prim_is_tagged accepts, or null.
const TagEntry* tagged_entry_lookup(int mode, int32_t src);

// The decoder asks several times per command whether it is tagged; the answer depends only on the packet (its
// address, length and guard), the frame, the mode and the ws_tags table, so it is kept until one of them changes.
struct TaggedMemo {
  bool valid;
  int32_t src;
  uint32_t count, frame, tags_gen;
  int mode;
  uint64_t guard;
  const TagEntry* entry;
};
TaggedMemo s_tagged_memo;

const TagEntry* tagged_entry() {
  const int mode = ld(g_ws_mode);
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (mode == 0 || src == -1) return nullptr;
  const uint32_t n = g_gpu.gp0_words_needed;
  // Taken on every query because the words at one address can be rewritten within a frame, which
  // the address and frame number alone would not show.
  const uint64_t guard = cmd_guard(n);
  TaggedMemo& m = s_tagged_memo;
  if (m.valid && m.src == src && m.count == n && m.frame == now() && m.tags_gen == g_tags_gen && m.mode == mode &&
      m.guard == guard)
    return m.entry;
  m = TaggedMemo{true, src, n, now(), g_tags_gen, mode, guard, tagged_entry_lookup(mode, src)};
  return m.entry;
}

const TagEntry* tagged_entry_lookup(int mode, int32_t src) {
  const uint32_t key = psx_gpu_packet_key((uint32_t)src - 4);
  // Zero is the key of an empty slot, so looking it up could match slots that hold no mark.
  if (key) {
    const uint32_t h = home(key, 0xFFF);
    for (int i = 0; i < 8; ++i) {
      const TagEntry& e = g_tags.tags[(h + i) & 0xFFF];
      if (e.key != key || !fresh(e.stamp)) continue;
      // A sprite tag (kind 0) is taken in any nonzero mode and without a guard; a screen tag (kind
      // 1) counts only in mode 1 and with unchanged words.
      if (e.kind == 0) return &e;
      if (mode == 1 && e.kind == 1 && guard_matches(e.guard_count, e.guard_hash)) return &e;
    }
  }
  // Second try with the address of the command word itself, for sprite tags made with that address
  // rather than the header's. Screen tags are not accepted here.
  const uint32_t key2 = psx_gpu_packet_key((uint32_t)src);
  if (key2) {
    const uint32_t h = home(key2, 0xFFF);
    for (int i = 0; i < 8; ++i) {
      const TagEntry& e = g_tags.tags[(h + i) & 0xFFF];
      if (e.key == key2 && e.kind == 0 && fresh(e.stamp)) return &e;
    }
  }
  return nullptr;
}

// Opcodes 0x20 to 0x3F have 1 in the top three bits, and bit 26 is the texture flag: 0x2C passes,
// 0x28 lacks the flag and 0x64 is a rectangle.
bool textured_polygon(uint32_t w) { return (w >> 29) == 1 && (w & (1u << 26)); }
}  // namespace

// ---- Guard ------------------------------------------------------------------------------------------------------
uint64_t packet_guard(const uint32_t* words, uint32_t count) {
  uint64_t h = kGuardSeed;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    for (int b = 0; b < 4; ++b) {
      h ^= (w >> (8 * b)) & 0xFF;
      h *= kFnvPrime;
    }
  }
  h ^= count;
  h *= kFnvPrime;
  return h;
}

uint64_t cmd_guard(uint32_t count) {
  // Longer commands are hashed on their first 16 words only, which is why the lookups compare the
  // word count as well.
  if (count > 16) count = 16;
  GuardCache& c = s_guard_cache[count];
  const uint32_t* words = g_gpu.gp0_cmd_buf;
  // Asked several times per command: a word loop (at most 16) answers the repeat faster than a library call.
  uint32_t diff = c.valid ? 0u : 1u;
  // diff ends at zero only when all the words agree. Starting it at 1 for an unfilled cache stops
  // a command of all-zero words from matching the zeroed entry and returning a hash that was never
  // worked out.
  for (uint32_t i = 0; i < count; ++i) diff |= c.words[i] ^ words[i];
  if (diff == 0) return c.hash;
  for (uint32_t i = 0; i < count; ++i) c.words[i] = words[i];
  c.hash = packet_guard(words, count);
  c.valid = 1;
  return c.hash;
}

// ---- Guest words --------------------------------------------------------------------------------------------
bool guest_range_ok(uint32_t addr, uint32_t bytes) {
  // Dropping the segment bits maps 0x80010000 and 0xA0010000 to the same RAM offset. The size is
  // compared with the room left instead of being added to the address, so the sum cannot overflow.
  // With 2 MiB of RAM, 4 bytes at 0x1FFFFC pass, while 8 bytes there fall through to the DMA
  // memory test.
  const uint32_t phys = addr & 0x1FFFFFFF;
  if (phys < g_psx_ram_size && bytes <= g_psx_ram_size - phys) return true;
  return psx_mod_gpu_dma_memory_contains(addr, bytes) != 0;
}

int packet_words(uint32_t addr, uint32_t* out) {
  if ((addr & 3) || !guest_range_ok(addr, 4)) return 0;
  const uint32_t first = psx_read_word(addr);
  // As a signed number this refuses both ends at once: opcodes below 0x20 are too small and those
  // from 0x80 up are negative.
  if ((int32_t)first < 0x20000000) return 0;
  const int n = gp0_command_word_count((uint8_t)(first >> 24));
  // The length follows from the opcode, so the whole packet is range checked before more of it is
  // read. out must have room for 16 words.
  if (n < 1 || n > 16 || !guest_range_ok(addr, 4u * (uint32_t)n)) return 0;
  out[0] = first;
  for (int i = 1; i < n; ++i) out[i] = psx_read_word(addr + 4u * (uint32_t)i);
  return n;
}

// ---- Tables -----------------------------------------------------------------------------------------------------
void tags_clear_resettable() {
  g_hud_gen++;
  std::memset(g_tags.hud, 0, sizeof g_tags.hud);
  std::memset(g_tags.background, 0, sizeof g_tags.background);
  std::memset(g_tags.reveal_clear, 0, sizeof g_tags.reveal_clear);
  std::memset(g_tags.screen_mask, 0, sizeof g_tags.screen_mask);
  for (RadialEntry& e : g_tags.radial) e.used = 0;
  std::memset(g_tags.repeat, 0, sizeof g_tags.repeat);
  std::memset(g_tags.feedback, 0, sizeof g_tags.feedback);
}

// Gives 1 for a live match, 0 when the key is absent, -1 when the mark is too old and -2 when the
// packet has changed. side and projected are written only with 1. The guard is taken from the
// executing command, so key and count must be that command's.
int anchor_lookup(const AnchorEntry* t, uint32_t key, uint32_t count, int8_t* side, uint8_t* projected) {
  const uint32_t h = home(key, 0xFFF);
  for (int i = 0; i < 8; ++i) {
    const AnchorEntry& e = t[(h + i) & 0xFFF];
    if (!e.used || e.key != key) continue;
    if (!fresh(e.stamp)) return -1;
    if (e.guard_count != count || count > 16 || e.guard_hash != cmd_guard(count)) return -2;
    if (side) *side = e.side;
    if (projected) *projected = e.projected;
    return 1;
  }
  return 0;
}

}  // namespace ws

using namespace ws;

extern "C" {
WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

// ---- Switches ---------------------------------------------------------------------------------------------------
void gpu_ws_set_nw_hud_corners(int on) { st(g_cfg.nw_hud_corners, on != 0); }
void gpu_ws_set_nw_hud_tag_rects(int on) { st(g_cfg.nw_hud_tag_rects, on != 0); }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
  g_cfg.nw_left_hud_lo = lo & 0x1FFFFFFF;
  g_cfg.nw_left_hud_hi = hi & 0x1FFFFFFF;
}
void gpu_ws_set_nw_backdrop(int on) { st(g_cfg.nw_backdrop, on != 0); }
void gpu_ws_set_nw_flat_backdrop(int on) { st(g_cfg.nw_flat_backdrop, on != 0); }
int gpu_ws_nw_flat_backdrop_enabled(void) { return ld(g_cfg.nw_flat_backdrop); }
void gpu_ws_set_nw_phase_backdrop(int on) { st(g_cfg.nw_phase_backdrop, on != 0); }
void gpu_ws_set_nw_textured_edges(int on, int percent) {
  st(g_cfg.nw_textured_edges, on != 0);
  st(g_cfg.tex_edge_pct, percent);
}

// ---- Tagging ----------------------------------------------------------------------------------------------------
void gpu_ws_tag_hud_prim(uint32_t addr, int side) { hud_tag(addr, side, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side) { hud_tag(addr, side, 1); }

void gpu_ws_tag_background_prim(uint32_t addr) {
  WsTagStats& s = ws_background_tag_stats;
  s.tag_calls++;
  s.last_tag_frame = now();
  uint32_t words[16];
  int n = 0;
  const int op = wide_native() ? read_tag_packet(addr, words, &n) : -1;
  // Bit 25 is the semi-transparency flag, so polygon 0x2C passes and 0x2E is refused. Of the
  // rectangles, just the opaque textured ones of variable size, 0x64 and 0x65, are taken.
  const bool opaque_poly = op >= 0x20 && op <= 0x3F && !(words[0] & (1u << 25));
  if (op < 0 || !(opaque_poly || op == 0x64 || op == 0x65) || !anchor_store(g_tags.background, addr, words, n, 0, 0)) {
    s.tag_rejected++;
    return;
  }
  // Stays set until scene_reset; background_tag_frame is what tells whether marks are still
  // arriving.
  g_scene.background_tags_used = 1;
  g_scene.background_tag_frame = now();
}

void gpu_ws_tag_black_reveal_rect(uint32_t addr) {
  uint32_t words[16];
  int n = 0;
  const int op = wide_native() ? read_tag_packet(addr, words, &n) : -1;
  if (op == 0x64 || op == 0x65) anchor_store(g_tags.reveal_clear, addr, words, n, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t addr, int period) {
  // A period of at least 1 also keeps the stored value apart from the 0 that the lookup returns
  // for no mark.
  if (ld(g_ws_mode) != 2 || period < 1 || period > 4096 || !wider()) return;
  uint32_t words[16];
  int n = 0;
  const int op = read_tag_packet(addr, words, &n);
  if (op != 0x64 && op != 0x65) return;
  const int w = (int)(words[3] & 0xFFFF), h = (int)(words[3] >> 16), u = (int)(words[2] & 0xFF);
  // The source must stay inside a row of 256 texels: u = 192 with w = 64 ends exactly at 256 and
  // passes, while w = 65 is refused.
  if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return;
  rect_tag_store(g_tags.repeat, addr, words, n, period);
}

void gpu_ws_tag_feedback_rect(uint32_t addr) {
  uint32_t words[16];
  int n = 0;
  const int op = wide_native() ? read_tag_packet(addr, words, &n) : -1;
  if (op >= 0x64 && op <= 0x67) rect_tag_store(g_tags.feedback, addr, words, n, 1);
}

void gpu_ws_tag_screen_mask_quad(uint32_t addr) {
  uint32_t words[16];
  int n = 0;
  const int op = wide_native() ? read_tag_packet(addr, words, &n) : -1;
  if (n == 5 && (op == 0x28 || op == 0x2A)) anchor_store(g_tags.screen_mask, addr, words, n, 0, 0);
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale) {
  // Comparisons with NaN are false, so the range test alone would let a NaN scale through.
  if (!wide_native() || !std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
  uint32_t words[16];
  int n = 0;
  const int op = read_tag_packet(addr, words, &n);
  if (!((n == 5 && (op == 0x28 || op == 0x2A)) || (n == 8 && (op == 0x38 || op == 0x3A)))) return;
  const uint32_t key = psx_gpu_packet_key(addr + 4);
  if (key == 0) return;
  RadialEntry* e = insert_slot(g_tags.radial, 0xFFF, key, 8, [](const RadialEntry& x) { return x.used == 0; });
  // The base part is replaced as a whole, leaving scale to be set next. No generation changes,
  // because ws_radial_lookup reads the table on each call.
  static_cast<AnchorEntry&>(*e) = AnchorEntry{key, now(), 0, 1, 0, (uint32_t)n, packet_guard(words, (uint32_t)n)};
  e->scale = scale;
}

// The common body of the screen tags; the entry written, or null when refused.
static TagEntry* ws_tag_screen_packet(uint32_t addr, int anchor_x, int period, int width) {
  if (ld(g_ws_mode) == 0) return nullptr;
  uint32_t words[16];
  int n = 0;
  if (read_tag_packet(addr, words, &n) < 0) return nullptr;
  // Keyed on the header address, unlike the anchor-form marks; the lookups therefore subtract 4
  // from the source address.
  const uint32_t key = psx_gpu_packet_key(addr);
  if (key == 0) return nullptr;
  TagEntry* e = insert_slot(g_tags.tags, 0xFFF, key, 8, [](const TagEntry& x) { return x.key == 0; });
  g_tags_gen++;
  *e = TagEntry{key, now(), anchor_x, period, width, 1, (uint32_t)n, packet_guard(words, (uint32_t)n), 0, 0, 0, 0};
  return e;
}

void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x) { ws_tag_screen_packet(addr, anchor_x, 0, 0); }
void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int width) {
  // Repeats may leave gaps but may not overlap: width 64 with period 96 passes, and with period 48
  // it is refused. Screen tags that do not tile store 0 for both.
  if (width < 1 || width > 256 || period < width || period > 4096) return;
  ws_tag_screen_packet(addr, anchor_x, period, width);
}
void gpu_ws_tag_stretched_prim(uint32_t addr, int src_left, int src_right, int target_left, int target_right) {
  if (src_left >= src_right) return;
  TagEntry* e = ws_tag_screen_packet(addr, target_left, 0, 0);
  if (!e) return;
  e->src_left = src_left;
  e->src_right = src_right;
  e->target_left = target_left;
  e->target_right = target_right;
}

void psx_ws_sprite_tag(CPUState* cpu) {
  const uint32_t anchor = (uint32_t)ld(g_cfg.anchor_addr);
  if (!cpu || ld(g_ws_mode) == 0 || anchor == 0) return;
  const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
  if (key == 0) return;
  TagEntry* e = insert_slot(g_tags.tags, 0xFFF, key, 8, [](const TagEntry& x) { return x.key == 0; });
  g_tags_gen++;
  const uint32_t word = cpu->read_word ? cpu->read_word(anchor) : psx_read_word(anchor);
  // Sprite tags carry no guard: the guard fields keep whatever the slot held.
  e->key = key;
  e->stamp = now();
  // The low half is a signed coordinate: 0x0000FFF0 gives -16.
  e->anchor_x = (int16_t)(word & 0xFFFF);
  e->tile_period = e->tile_width = 0;
  e->kind = 0;
  e->src_left = e->src_right = e->target_left = e->target_right = 0;
  // Read by ws_game_mode, whose last test accepts a sprite tag for this frame and the next two.
  g_scene.last_tag = now();
}

static RoleEntry* role_slot(uint32_t addr, uint32_t* key_out) {
  const uint32_t key = psx_gpu_packet_key(addr);
  if (key == 0) return nullptr;
  *key_out = key;
  // The window of four must match the four slots that ws_tagged_world_primitive and
  // ws_tagged_hud_side probe; a mark placed further on would not be found.
  return insert_slot(g_tags.roles, 0xFFF, key, 4, [](const RoleEntry& x) { return x.key == 0; });
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int side) {
  uint32_t key;
  RoleEntry* e = role_slot(addr, &key);
  if (!e) return;
  // Worked out before the key and stamp are overwritten. HUD side and world flag share one slot,
  // so marks of both kinds made in one frame are kept together, while a world flag left from an
  // earlier frame or another key is cleared.
  const bool same = e->key == key && e->stamp == now();
  e->key = key;
  e->stamp = now();
  e->hud_side = (int8_t)(side > 0 ? 1 : side < 0 ? -1 : 0);
  if (!same) e->world = 0;
}

void gpu_ws_tag_world_primitive(uint32_t addr, int world) {
  uint32_t key;
  RoleEntry* e = role_slot(addr, &key);
  if (!e) return;
  const bool same = e->key == key && e->stamp == now();
  e->key = key;
  e->stamp = now();
  e->world = world != 0;
  if (!same) e->hud_side = 0;
}

// ---- Lookups ----------------------------------------------------------------------------------------------------
int ws_hud_anchor_lookup_result_ex(int table, uint32_t key, uint32_t count, int* side, int* projected) {
  const AnchorEntry* t = anchor_table(table);
  if (!t) return 0;
  int8_t s = 0;
  uint8_t p = 0;
  const int r = anchor_lookup(t, key, count, &s, &p);
  if (r == 1) {
    if (side) *side = s;
    if (projected) *projected = p;
  }
  return r;
}

// The explicit-anchor lookup of one packet, kept while the packet, the frame and the HUD table stay the same
// (the statistics still count every query).
struct HudMemo {
  bool valid;
  int32_t src;
  uint32_t count, frame, gen;
  uint64_t guard;
  int result;
  int8_t side;
  uint8_t projected;
};
static HudMemo s_hud_memo;

bool ws_explicit_hud_anchor_ex(int* side, int* projected) {
  if (!cmd_source_ok()) return false;
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  const uint32_t n = g_gpu.gp0_words_needed;
  const uint64_t guard = cmd_guard(n);
  HudMemo& m = s_hud_memo;
  if (!(m.valid && m.src == src && m.count == n && m.frame == now() && m.gen == g_hud_gen && m.guard == guard)) {
    int8_t ms = 0;
    uint8_t mp = 0;
    const int mr = anchor_lookup(g_tags.hud, psx_gpu_packet_key((uint32_t)src), n, &ms, &mp);
    m = HudMemo{true, src, n, now(), g_hud_gen, guard, mr, ms, mp};
  }
  const int8_t s = m.side;
  const uint8_t p = m.projected;
  const int r = m.result;
  WsTagStats& st_ = ws_hud_tag_stats;
  // Hits, stale marks and changed packets are counted even when the answer came from the memo; a
  // result of 0 is not counted.
  if (r == 1) {
    st_.hit++;
    st_.last_hit_frame = now();
    if (side) *side = s;
    if (projected) *projected = p;
    return true;
  }
  if (r == -1) st_.stale++;
  if (r == -2) st_.guard_mismatch++;
  return false;
}

int ws_radial_lookup(uint32_t key, uint32_t count, float* scale) {
  const uint32_t h = home(key, 0xFFF);
  for (int i = 0; i < 8; ++i) {
    const RadialEntry& e = g_tags.radial[(h + i) & 0xFFF];
    if (!e.used || e.key != key) continue;
    if (!fresh(e.stamp) || e.guard_count != count || count > 16 || e.guard_hash != cmd_guard(count)) return 0;
    if (scale) *scale = e.scale;
    return 1;
  }
  return 0;
}

int ws_repeat_rect_tag_lookup(int feedback, uint32_t key_address, uint32_t count) {
  const RectTagEntry* t = feedback ? g_tags.feedback : g_tags.repeat;
  const uint32_t key = key_address & 0x1FFFFFFF;
  const uint32_t h = home(key, 0xFF);
  for (int i = 0; i < 8; ++i) {
    const RectTagEntry& e = t[(h + i) & 0xFF];
    if (!e.used || e.key != key) continue;
    if (!fresh(e.stamp) || e.guard_count != count || count > 16 || e.guard_hash != cmd_guard(count)) return 0;
    return e.value;
  }
  return 0;
}

bool psx_ws_prim_is_tagged(void) { return tagged_entry() != nullptr; }

const TagEntry* ws_screen_tag_entry(void) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (ld(g_ws_mode) != 1 || !squashing() || src == -1 || gpu_ws_present_native_43()) return nullptr;
  const uint32_t key = psx_gpu_packet_key((uint32_t)src - 4);
  if (!key) return nullptr;
  const uint32_t h = home(key, 0xFFF);
  for (int i = 0; i < 8; ++i) {
    const TagEntry& e = g_tags.tags[(h + i) & 0xFFF];
    if (e.key == key && e.kind == 1 && fresh(e.stamp) && guard_matches(e.guard_count, e.guard_hash)) return &e;
  }
  return nullptr;
}

bool ws_tagged_anchor(int32_t* out) {
  if (!squashing() || gpu_ws_present_native_43() || g_gpu.gp0_cmd_source_addr == -1) return false;
  // An explicit HUD anchor takes precedence over the tag. This query also adds to the HUD
  // statistics.
  if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return false;
  const TagEntry* e = tagged_entry();
  if (!e) return false;
  if (out) *out = e->anchor_x;
  return true;
}

bool ws_tagged_world_primitive(void) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (src == -1) return false;
  const uint32_t key = psx_gpu_packet_key((uint32_t)src - 4);
  if (!key) return false;
  const uint32_t h = home(key, 0xFFF);
  for (int i = 0; i < 4; ++i) {
    const RoleEntry& e = g_tags.roles[(h + i) & 0xFFF];
    if (e.key == key && fresh(e.stamp)) return e.world != 0;
  }
  return false;
}

// The HUD side of the executing command's role mark: -1, 0 or +1; 0 also when unmarked.
int ws_tagged_hud_side(void) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (src == -1) return 0;
  const uint32_t key = psx_gpu_packet_key((uint32_t)src - 4);
  if (!key) return 0;
  const uint32_t h = home(key, 0xFFF);
  for (int i = 0; i < 4; ++i) {
    const RoleEntry& e = g_tags.roles[(h + i) & 0xFFF];
    if (e.key == key && fresh(e.stamp)) return e.hud_side;
  }
  return 0;
}

bool gpu_ws_background_stretch_active(void) {
  return g_scene.background_tags_used && fresh(g_scene.background_tag_frame) && ld(g_ws_mode) == 2 &&
         !gpu_ws_present_native_43();
}

// Unlike the stretch test above, this does not ask for fresh marks: one accepted background mark
// keeps it true in wide native mode until the scene is reset.
bool gpu_ws_background_requires_full_composite(void) {
  return ld(g_ws_mode) == 2 && wider() &&
         (ld(g_cfg.nw_phase_backdrop) || g_scene.background_tags_used || ld(g_cfg.nw_flat_backdrop));
}

int gpu_ws_display_width(void) { return ws_disp_w(); }

// ---- Classification -----------------------------------------------------------------------------------------
uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;
// The debug server's backdrop gate: mode 1..8 answers the classification alone (see psx_ws_prim_in_backdrop).
int g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t g_dbg_match_n = 0, g_dbg_match_tagged = 0;
static uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;

uint32_t psx_ws_dbg_gate_frame_snapshot(void) {
  g_dbg_match_n = s_dbg_match_n;
  g_dbg_match_tagged = s_dbg_match_tagged;
  s_dbg_match_n = s_dbg_match_tagged = 0;
  return g_dbg_match_tagged;
}

void ws_bg_phase_note(int opcode) {
  if (opcode < 0x30 || opcode > 0x3F) return;
  const uint32_t f = now();
  if (g_scene.bg_phase_frame != f) {
    g_scene.bg_phase_frame = f;
    g_scene.bg_phase_over = 0;
  }
  g_scene.bg_phase_over = 1;
  g_scene.last_3d = f;
}

// Gives 0 for no backdrop, 1 for backdrop and 2 for a textured polygon while textured edges are
// on. The first test that decides wins: background mark, debug gate, world role, textured edges,
// drawing phase, then the ws_tags mark.
int psx_ws_prim_in_backdrop(void) {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  const uint32_t n = g_gpu.gp0_words_needed;
  const bool native43 = gpu_ws_present_native_43();
  if (g_scene.background_tags_used && ld(g_ws_mode) == 2 && !native43 && fresh(g_scene.background_tag_frame) &&
      n >= 1 && n <= 12 && src != -1 && ((uint32_t)src & 3) == 0 && ((uint32_t)src & 0x1FFFFFFF) < 0x200000) {
    const int r = anchor_lookup(g_tags.background, (uint32_t)src & 0x1FFFFFFF, n, nullptr, nullptr);
    WsTagStats& s = ws_background_tag_stats;
    if (r == 1) {
      s.hit++;
      s.last_hit_frame = now();
      return 1;
    }
    if (r == -2) s.guard_mismatch++;
    if (r == -1) s.stale++;
  }
  if (src != -1) {
    const uint32_t a = (uint32_t)src;
    // The first command of a frame restarts the address range: lo takes its address, and hi starts
    // at 0 so that the test below raises it.
    if (s_bdg_src_frame != now()) {
      s_bdg_src_frame = now();
      g_bdg_src_lo = a;
      g_bdg_src_hi = 0;
    }
    if (a < g_bdg_src_lo) g_bdg_src_lo = a;
    if (a > g_bdg_src_hi) g_bdg_src_hi = a;
  }
  // With a mode from 1 to 8 set, nothing after the switch is reached; a matching background mark
  // has already returned 1 above.
  const int dbg = g_dbg_mode;
  if (dbg >= 1 && dbg <= 8) {
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint8_t op = (uint8_t)(w[0] >> 24);
    const bool textured = textured_polygon(w[0]) || (op >= 0x64 && op <= 0x67);
    const bool tagged = psx_ws_prim_is_tagged();
    const uint32_t a = (uint32_t)src & 0x1FFFFFFF;
    bool hit = false;
    switch (dbg) {
      case 1:
        hit = src != -1 && g_dbg_lo < g_dbg_hi && a >= g_dbg_lo && a <= g_dbg_hi;
        break;
      case 2:
        hit = textured && (w[2] >> 16) == g_dbg_clut;
        break;
      case 3:
        hit = textured && ((w[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF);
        break;
      case 4:
        hit = tagged;
        break;
      case 5:
        hit = textured && !tagged;
        break;
      case 6:
        hit = textured;
        break;
      case 7:
        hit = true;
        break;
      default:
        hit = !textured;
        break;
    }
    if (hit) {
      s_dbg_match_n++;
      if (tagged) s_dbg_match_tagged++;
    }
    return hit ? 1 : 0;
  }
  if (ws_tagged_world_primitive()) return 0;
  if (ld(g_cfg.nw_textured_edges) && textured_polygon(g_gpu.gp0_cmd_buf[0])) return 2;
  // Until the first shaded polygon (0x30 to 0x3F) of the frame, untagged drawing counts as
  // backdrop too. The phase is restarted here in case no command has been noted yet in this frame.
  if (ld(g_cfg.nw_phase_backdrop)) {
    const uint32_t f = now();
    if (g_scene.bg_phase_frame != f) {
      g_scene.bg_phase_frame = f;
      g_scene.bg_phase_over = 0;
      return 1;
    }
    if (!g_scene.bg_phase_over) return 1;
  }
  // A tag means backdrop only before the frame's first shaded polygon; after it, tagged drawing
  // gives 0 as well.
  if (g_scene.bg_phase_over && g_scene.bg_phase_frame == now()) return 0;
  return psx_ws_prim_is_tagged() ? 1 : 0;
}

// ---- GTE screen positions -------------------------------------------------------------------------------------
int gpu_ws_set_gte_sxy_tracking(int on) {
  s_gte_sxy_tracking = on != 0;
  return s_gte_sxy_tracking;
}

// Keeps 10 bits of x and 9 bits of y; the exclusive or then moves the origin to the middle, so
// that negative positions come before it. (0, 0) lands on row 256, column 512, and (-1, -1) on row
// 255, column 511. Positions 1024 apart in x or 512 apart in y share a cell.
static inline uint32_t sxy_index(uint32_t x, uint32_t y) { return (((y << 10) & 0x7FFFF) | (x & 0x3FF)) ^ 0x40200; }

void gpu_ws_note_gte_sxy(uint32_t sx, uint32_t sy) {
  if (!s_gte_sxy_tracking || !squashing() || gpu_ws_present_native_43()) return;
  // The top bit keeps the cell from being zero when the low 15 bits of the frame number are.
  s_gte_sxy[sxy_index(sx, sy)] = (uint16_t)((now() & 0x7FFF) | 0x8000);
}

bool gpu_ws_gte_sxy_recent(int x, int y) {
  if (!s_gte_sxy_tracking) return false;
  const uint16_t c = s_gte_sxy[sxy_index((uint32_t)x, (uint32_t)y)];
  // The mask drops the marker bit and lets the count wrap: a note at frame 0x7FFE is stored as
  // 0xFFFE, and at frame 0x8003 the age comes out as 5.
  return c != 0 && ((now() - c) & 0x7FFF) <= 8;
}

// ---- Linked-list rank and the split screen ----------------------------------------------------------------------
void gpu_ws_begin_linked_list(void) { s_ll_rank = -1; }
void gpu_ws_end_linked_list(void) { s_ll_rank = -1; }
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_ll_rank = rank; }
int32_t gpu_ws_linked_list_rank(void) { return s_ll_rank; }

bool gpu_last_frame_vertical_split_screen(void) {
  if (!split_recent()) return false;
  return gate_absent(g_lv_gate) || gate_matches(g_lv_gate);
}

bool gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
  const bool on = gpu_last_frame_vertical_split_screen();
  if (active) *active = on;
  // The ages are written even when the split is not showing; null pointers are skipped.
  if (left_age) *left_age = g_split_recent_left_age;
  if (right_age) *right_age = g_split_recent_right_age;
  return on;
}

}  // extern "C"
