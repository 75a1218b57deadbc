// Ordering-table UI prepass: before a linked-list transfer runs, walks the guest's ordering table, records every
// node, takes the drawing commands of the last-drawn slot (plus backing panels and enclosed parts) as the title's
// 2D interface, groups them and anchors each group; then validates the list node by node while it executes.
// Emulation thread only (DMA and GP0 run on it).
//
// Index: state · candidate index · grouping · the pass · validation · queries
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "gpu/ws_internal.h"

namespace ws {
// The result of the latest pass. A count of 0 switches everything off: the queries find nothing
// and the validators return at once, so dropping a pass only means zeroing its counts.
Prepass g_ui;

namespace {
// Indices into Prepass::reject. Not all of them mean a loss: kNotAxis counts quads that stay
// candidates with shape 1, and kBacking and kEnclosed count elements added to the interface.
enum { kOpcode, kNotAxis, kDegenerate, kTooBig, kCap, kRank, kStale, kBacking, kEnclosed };

// Candidate index: source key -> first candidate with that key. Open addressing, 4096 slots (twice the cap).
constexpr int kIndexSlots = 4096;
// A negative slot is empty. Candidate numbers stay below 2048, so they fit in 16 bits.
int16_t s_index[kIndexSlots];
// Clearing this flag discards the index without wiping the table; only a rebuild sets it again.
bool s_index_valid = false;
// Per candidate: 0 dropped, 1 kept by slot or as backing, 2 kept as an enclosed part.
uint8_t s_retained[kUiMaxItems];
uint32_t s_uf[kUiMaxItems];
WsUiGroupRecord s_records[kUiMaxItems];

// The shift by 20 leaves the top 12 bits, 0 to 4095, so it has to change together with
// kIndexSlots.
inline uint32_t index_home(uint32_t key) { return (key * 0x9E3779B1u) >> 20; }

void index_drop() { s_index_valid = false; }

// Linear probing that ends at the first empty slot. This holds because entries are never removed
// singly; the table is rebuilt as a whole.
int index_find(uint32_t key) {
  if (!s_index_valid) return -1;
  for (uint32_t h = index_home(key), i = 0; i < kIndexSlots; ++i, h = (h + 1) & (kIndexSlots - 1)) {
    const int16_t v = s_index[h];
    if (v < 0) return -1;
    if (g_ui.items[v].source_key == key) return v;
  }
  return -1;
}

// Discards the whole pass, not just the offending entry, since one changed word means the guest
// list is no longer the one that was read. Reasons: 1 command contents, 2 unknown node, 3 header,
// 4 word count, 5 node contents. The stale_why counts survive the next pass, while reject is
// cleared by it.
void declare_stale(int reason, uint32_t key) {
  g_ui.stale_why[reason]++;
  g_ui.stale_addr = key;
  g_ui.count = g_ui.node_count = 0;
  g_ui.gen++;
  g_ui.rank = 0xFFFF;
  g_ui.dense = 0;
  g_ui.reject[kStale]++;
  index_drop();
}

uint32_t list_word(uint32_t addr) { return psx_read_word(psx_mod_gpu_dma_resolve_address(addr)); }

// Root lookup with path halving: each step points an entry at its grandparent, which keeps chains
// short without recursion.
uint32_t uf_find(uint32_t* p, uint32_t i) {
  while (p[i] != i) {
    p[i] = p[p[i]];
    i = p[i];
  }
  return i;
}

// Touching ranges give 0 as well, so callers that need a true overlap test it separately. Example:
// [0, 10) against [14, 20) gives 14 - 10 = 4.
int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {  // [a0, a1) against [b0, b1); 0 when they overlap
  const int32_t g = std::max(a0, b0) - std::min(a1, b1);
  return g > 0 ? g : 0;
}

// Picks the left edge, middle or right edge by the third of the width in which the span's centre
// lies; v is six times the centre, which avoids fractions. With width 320, span 10 to 60 gives 210
// < 640, so 0; span 130 to 190 gives 960 <= 1280, so 160. In place, the span's own middle is the
// anchor.
int32_t anchor_of_span(int32_t a, int32_t b, int width, int in_place) {
  if (in_place) return a + (b - a) / 2;
  const int64_t v = 3 * (int64_t)a + 3 * (int64_t)b;
  return v < 2 * (int64_t)width ? 0 : v <= 4 * (int64_t)width ? width / 2 : width;
}

struct Box {
  int32_t x0, y0, x1, y1;
};
Box box_of(const UiItem& it) { return {it.x, it.y, it.x + it.w, it.y + it.h}; }
// Shared edges count as enclosed, whereas overlaps() below needs at least one common pixel.
bool encloses(const Box& a, const Box& b) { return a.x0 <= b.x0 && a.y0 <= b.y0 && a.x1 >= b.x1 && a.y1 >= b.y1; }
bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
// Flat quads, shaded quads and variable-size rectangles without texture: the commands accepted as
// a panel behind other elements.
bool untextured_panel(uint8_t op) {
  return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

bool native_split_showing() {
  return ld(g_ws_local_viewport) && ld(g_cfg.lv_native) && gpu_last_frame_vertical_split_screen();
}

// Finds the box of one drawing command; false when it is no candidate (the reason is counted).
bool command_box(const uint32_t* w, Box* b, uint8_t* shape) {
  const uint8_t op = (uint8_t)(w[0] >> 24);
  int32_t xs[4], ys[4];
  if ((op >= 0x20 && op <= 0x3F)) {
    const int n = (op & 8) ? 4 : 3;
    // Words per vertex: the position, plus a colour when shaded, plus texture coordinates when
    // textured. The first colour shares the command word, so positions start at w[1]. Example: 3Ch
    // has stride 3 and positions at words 1, 4, 7 and 10.
    const int stride = 1 + ((op & 0x10) ? 1 : 0) + ((op & 4) ? 1 : 0);
    for (int i = 0; i < n; ++i) {
      xs[i] = gpu_vertex_x(w[1 + i * stride]);
      ys[i] = gpu_vertex_y(w[1 + i * stride]);
    }
    *b = {xs[0], ys[0], xs[0], ys[0]};
    for (int i = 1; i < n; ++i) {
      b->x0 = std::min(b->x0, xs[i]);
      b->x1 = std::max(b->x1, xs[i]);
      b->y0 = std::min(b->y0, ys[i]);
      b->y1 = std::max(b->y1, ys[i]);
    }
    *shape = 1;
    // Triangles and skewed quads keep shape 1. They remain candidates, but retain_and_compact
    // keeps them only when axis-aligned elements surround them.
    if (n == 4) {
      if (ws_axis_aligned_quad(xs, ys))
        *shape = 0;
      else
        g_ui.reject[kNotAxis]++;
    }
    return true;
  }
  if (op >= 0x60 && op <= 0x7F) {
    const int32_t x = gpu_vertex_x(w[1]), y = gpu_vertex_y(w[1]);
    static const int kSize[4] = {0, 1, 8, 16};
    int32_t bw = kSize[(op >> 3) & 3], bh = bw;
    if (bw == 0) {
      // The size word follows the texture word when there is one. Oversized values differ by form:
      // a width of 400h masks to 0 and is rejected below when textured, but is limited to 1023
      // when untextured.
      if (op & 4) {
        bw = (int32_t)(w[3] & 0x3FF);
        bh = (int32_t)((w[3] >> 16) & 0x1FF);
      } else {
        bw = std::min<int32_t>((int32_t)(w[2] & 0xFFFF), 1023);
        bh = std::min<int32_t>((int32_t)(w[2] >> 16), 511);
      }
    }
    if (bw == 0 || bh == 0) {
      g_ui.reject[kDegenerate]++;
      return false;
    }
    *b = {x, y, x + bw, y + bh};
    *shape = 0;
    return true;
  }
  g_ui.reject[kOpcode]++;
  return false;
}

// For textured commands the key mixes the palette word with, for polygons, the texture page bits
// held in the second vertex's texture word. Pieces cut from the same texture and palette thus
// share a key. Untextured polygons give 0, and the caller mixes in the height band and command
// family.
uint32_t group_key_of(const uint32_t* w) {
  const uint8_t op = (uint8_t)(w[0] >> 24);
  const bool poly = op < 0x60;
  const bool textured = (op & 4) != 0;
  uint32_t key = 0;
  if (!(poly && !textured)) {
    key = (w[2] >> 16) * 0x9E3779B1u;
    if (poly) {
      const int stride = 1 + ((op & 0x10) ? 1 : 0) + 1;
      key ^= (w[1 + stride + 1] >> 5) & 0xFF800;
    }
  }
  return key;
}

struct PassView {
  int W, B, H, dw, dh, dx;
};

// Reduces the candidates to the interface: the axis-aligned ones of the last-drawn slot, their
// backing from the nearest lower slot, and odd shapes lying within them. Survivors are moved to
// the front in their original order, so any index built earlier is invalid afterwards.
void retain_and_compact(const PassView& v) {
  Prepass& p = g_ui;
  const int n = p.count;
  const uint16_t ui = p.rank;
  std::memset(s_retained, 0, (size_t)n);
  // The highest slot below the interface slot that holds an axis-aligned candidate. Only this one
  // slot is searched for backing.
  int u = -1;
  for (int i = 0; i < n; ++i) {
    const UiItem& it = p.items[i];
    if (it.shape != 0) continue;
    if (it.rank == ui)
      s_retained[i] = 1;
    else if (it.rank < ui && (int)it.rank > u)
      u = it.rank;
  }
  if (u >= 0) {
    // Repeats until a round adds nothing, because an element taken as backing can itself justify
    // another one that was already passed over.
    for (bool grew = true; grew;) {
      grew = false;
      for (int i = 0; i < n; ++i) {
        const UiItem& c = p.items[i];
        if (s_retained[i] || c.shape != 0 || c.rank != (uint16_t)u) continue;
        const Box cb = box_of(c);
        const bool panel = untextured_panel(c.opcode);
        // For a 320x240 view, small means at most 80x60. Small elements may also join by stacking:
        // columns overlap and the vertical gap is at most 4. Everything larger must be an
        // untextured panel that encloses a kept element.
        const bool small = c.w <= v.W / 4 && c.h <= v.H / 4;
        bool take = false;
        for (int j = 0; j < n && !take; ++j) {
          if (!s_retained[j] || j == i) continue;
          const Box rb = box_of(p.items[j]);
          const bool enc = panel && encloses(cb, rb);
          if (c.w > v.W / 4)
            take = enc;
          else if (small)
            take = enc || (gap(cb.x0, cb.x1, rb.x0, rb.x1) == 0 && cb.x0 < rb.x1 && rb.x0 < cb.x1 &&
                           gap(cb.y0, cb.y1, rb.y0, rb.y1) <= 4);
          else
            take = enc;
        }
        if (take) {
          s_retained[i] = 1;
          p.reject[kBacking]++;
          grew = true;
        }
      }
    }
  }
  // Tests an odd shape against the bounding box of all kept axis-aligned elements it overlaps, so
  // a shape lying across two neighbouring panels still qualifies. Shapes accepted here do not
  // support others, which makes the result independent of order.
  for (int i = 0; i < n; ++i) {
    const UiItem& c = p.items[i];
    if (s_retained[i] || c.shape == 0 || c.rank != ui) continue;
    const Box cb = box_of(c);
    bool any = false;
    Box un{0, 0, 0, 0};
    for (int j = 0; j < n; ++j) {
      if (!s_retained[j] || p.items[j].shape != 0) continue;
      const Box rb = box_of(p.items[j]);
      if (!overlaps(rb, cb)) continue;
      un = any ? Box{std::min(un.x0, rb.x0), std::min(un.y0, rb.y0), std::max(un.x1, rb.x1), std::max(un.y1, rb.y1)}
               : rb;
      any = true;
    }
    if (any && encloses(un, cb)) {
      s_retained[i] = 2;
      p.reject[kEnclosed]++;
    }
  }
  // Compacts in place; out never passes i, so no unread item is overwritten. The first eight
  // dropped items are noted for diagnostics.
  int out = 0;
  for (int i = 0; i < n; ++i) {
    if (s_retained[i]) {
      if (out != i) p.items[out] = p.items[i];
      p.items[out].root = (uint32_t)out;
      ++out;
      continue;
    }
    if (p.rankdrop_count < 8) {
      const UiItem& c = p.items[i];
      p.rankdrop[p.rankdrop_count++] = {c.x, c.y, c.w, c.h, c.rank, c.opcode};
    }
    p.reject[kRank]++;
  }
  p.count = out;
}

// Turns group anchors into the coordinates the drawing commands use. Needs the compacted list and
// the final dense flag.
void anchor_groups(const PassView& v) {
  Prepass& p = g_ui;
  const int n = p.count;
  for (int i = 0; i < n; ++i) {
    const UiItem& it = p.items[i];
    s_records[i] = {it.group_key, it.x, it.w, it.y, it.h, 0, (uint32_t)i};
  }
  ws_ui_group_assign(s_records, n, v.W > 0 ? v.W : 320, p.dense, ld(g_cfg.auto_ui_in_place));
  for (int i = 0; i < n; ++i) {
    // Undoes the shift applied when the item was recorded (x = vertex x + x_delta - B). With B
    // 160, x_delta 10 and a view anchor of 80, the result is 230, the vertex coordinate that was
    // recorded as 80.
    p.items[i].anchor_x = v.B + s_records[i].anchor - p.items[i].x_delta;
    p.items[i].root = s_records[i].root;
  }
  // Vertical anchor: top of the group's run when it sits in the upper half, else its bottom.
  for (int i = 0; i < n; ++i) {
    int32_t y0 = INT32_MAX, y1 = INT32_MIN;
    for (int j = 0; j < n; ++j) {
      if (p.items[j].root != p.items[i].root) continue;
      y0 = std::min(y0, p.items[j].y);
      y1 = std::max(y1, p.items[j].y + p.items[j].h);
    }
    // With a display height of 240, a run from 10 to 40 has its middle at 25 and anchors at 10; a
    // run from 200 to 230 anchors at 230.
    p.items[i].anchor_y = ((int64_t)y0 + y1) / 2 < v.dh / 2 ? y0 : y1;
  }
  // Shared UI of a stretch-mode split screen: elements straddling the middle are drawn once per half.
  if (ld(g_ws_local_viewport) && ld(g_ws_mode) == 1 && ws_vertical_split_active()) {
    for (int i = 0; i < n; ++i) {
      const uint32_t root = p.items[i].root;
      bool full = true;
      int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
      for (int j = 0; j < n; ++j) {
        const UiItem& m = p.items[j];
        if (m.root != root) continue;
        full = full && m.full_width;
        x0 = std::min(x0, m.x);
        x1 = std::max(x1, m.x + m.w);
        y0 = std::min(y0, m.y);
        y1 = std::max(y1, m.y + m.h);
      }
      const int32_t half = v.dw / 2;
      // The whole group must have been drawn with a full-width drawing area, cross the middle, and
      // be no wider than half the display or taller than a quarter of the view. For a 320-wide
      // display, a group from 120 to 200 qualifies and is anchored at the middle.
      if (full && x0 < half && x1 > half && x1 - x0 <= half && y1 - y0 <= v.H / 4) {
        p.items[i].shared = 1;
        p.items[i].anchor_x = v.B + half - p.items[i].x_delta;
      }
    }
  }
}

// Reads the list as the GPU would, but ahead of it and without touching GPU state. Every early
// return leaves count at 0, so the list then runs without automatic UI adjustment or validation.
void run_pass(uint32_t list_addr) {
  Prepass& p = g_ui;
  p.count = p.node_count = 0;
  p.rank = 0xFFFF;
  p.dense = 0;
  std::memset(p.reject, 0, sizeof p.reject);
  p.rankdrop_count = 0;
  index_drop();
  if (!ld(g_cfg.auto_ui_squash) || !squashing() || gpu_ws_present_native_43()) return;

  const GpuRegs& r = g_gpu;
  // Local copies of the drawing area and offset. The walk updates them from the list's own
  // environment commands, because the registers still hold the values from before the list.
  int32_t left = (int32_t)r.draw_area_left, right = (int32_t)r.draw_area_right, xoff = r.draw_offset_x;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  PassView v;
  int32_t bx, vw;
  v.dw = d.width > 0 ? d.width : 320;
  v.dh = d.height > 0 ? d.height : 240;
  v.dx = d.display_x;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr)) {
    v.W = vw;
    v.B = bx;
  } else {
    v.W = v.dw;
    v.B = 0;
  }
  v.H = 240;
  if (d.height > 0) v.H = d.height;

  // Slots are numbered by empty nodes; FFFFh means none seen yet, and commands before the first
  // one are not considered. Example: empty, packet, empty, empty, packet puts the packets in slots
  // 0 and 2, and ui becomes 2.
  uint32_t running = 0xFFFF, ui = 0xFFFF;
  uint32_t addr = list_addr & 0xFFFFFF;
  static uint32_t words[256];
  for (;;) {
    // The cap also ends a list that links back to itself. A partly recorded list could not be
    // validated, so everything is dropped.
    if (p.node_count >= kUiMaxNodes) {
      p.reject[kCap]++;
      p.count = p.node_count = 0;
      p.gen++;
      return;
    }
    const uint32_t header = list_word(addr);
    const uint32_t n = header >> 24;
    for (uint32_t i = 0; i < n; ++i) words[i] = list_word(addr + 4 + 4 * i);
    // Empty nodes are recorded too, since the validators look up nodes by key and treat an unknown
    // one as a changed list.
    p.nodes[p.node_count++] = {psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(addr)), header, n,
                               packet_guard(words, n)};
    p.gen++;
    if (n == 0) {
      running = running == 0xFFFF ? 0 : running + 1;
    } else {
      for (uint32_t i = 0; i < n;) {
        const uint32_t* w = &words[i];
        const uint8_t op = (uint8_t)(w[0] >> 24);
        const int c = gp0_command_word_count(op);
        // Gives up on the rest of this node when a length is unknown, a command runs past the
        // node, or an image upload begins, whose pixel words would otherwise be read as commands.
        if (c <= 0 || (op >= 0xA0 && op <= 0xBF) || i + (uint32_t)c > n) break;
        // The signed comparison admits opcodes 20h to 7Fh only, as words from 80000000h up are
        // negative. Lines therefore raise the interface slot although command_box never accepts
        // them.
        if ((int32_t)w[0] >= 0x20000000 && running != 0xFFFF) ui = ui == 0xFFFF ? running : std::max(ui, running);
        if (running != 0xFFFF) {
          // A full item table does not stop the walk: the remaining nodes must still be recorded
          // for validation.
          if (p.count >= kUiMaxItems) {
            p.reject[kCap]++;
          } else {
            Box b;
            uint8_t shape;
            if (command_box(w, &b, &shape)) {
              // Finds the left edge of the framebuffer being drawn, so positions become relative
              // to the screen. A drawing area exactly as wide as the display gives it directly; a
              // narrower one is matched to the known bases. Example: left 330 with base 320 and
              // width 320 gives 320. Otherwise the displayed x is used.
              int32_t origin = v.dx;
              if (right - left + 1 == v.dw) {
                origin = left;
              } else {
                bool base = false;
                for (int k = 0; k < g_ws_fb_n && k < 4; ++k) base = base || g_ws_fb_base[k] == left;
                if (base) {
                  origin = left;
                } else {
                  for (int k = 0; k < g_ws_fb_n && k < 4; ++k) {
                    const int32_t o = g_ws_fb_base[k];
                    if (o >= 0 && o <= left && left < o + v.dw) {
                      origin = o;
                      break;
                    }
                  }
                }
              }
              const int32_t dlt = xoff - origin;
              const int32_t bw = b.x1 - b.x0, bh = b.y1 - b.y0;
              // Rejects what looks like scenery or a full-screen layer. For a 320x240 view:
              // reaching within 5 pixels of both sides, wider than 160 and taller than 60, or at
              // least 80 wide and 120 high.
              const bool spans = b.x0 + dlt <= v.B + v.W / 64 && b.x1 + dlt >= v.B + v.W - v.W / 64;
              if (spans || (bw > v.W / 2 && bh > v.H / 4) || (bw >= v.W / 4 && bh >= v.H / 2)) {
                p.reject[kTooBig]++;
              } else {
                UiItem& it = p.items[p.count];
                // x is relative to the view, while y stays as the command has it.
                it.x = b.x0 + dlt - v.B;
                it.w = bw;
                it.y = it.y2 = b.y0;
                it.h = it.h2 = bh;
                it.anchor_x = 0;
                it.root = (uint32_t)p.count;
                // Keyed by the address of the command word itself, not of its node, because
                // ws_auto_ui_item looks up the executing command by its source address.
                it.source_key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(addr + 4 + 4 * i));
                it.rank = (uint16_t)running;
                it.x_delta = dlt;
                it.opcode = op;
                it.full_width = right - left + 1 >= v.dw;
                it.shared = 0;
                it.shape = shape;
                it.anchor_y = 0;
                it.word_count = (uint32_t)c;
                it.guard = packet_guard(w, (uint32_t)c);
                uint32_t key = group_key_of(w);
                // Splits equal textures into bands 24 lines high, so rows far apart get different
                // keys. Centres 30 and 47 give 10 and 15, both masked to 8; centre 48 gives 16.
                const int32_t centre = it.y + it.h / 2;
                if (centre >= 0) key ^= (uint32_t)(centre / 3) & 0xF8;
                key ^= op < 0x60 ? 1u : 2u;
                it.group_key = key ? key : 1;
                p.count++;
              }
            }
          }
        }
        // Applied after the command was handled, so a change affects only the commands that
        // follow. These run before the first slot boundary as well.
        if (op == 0xE3) left = (int32_t)(w[0] & 0x3FF);
        if (op == 0xE4) right = (int32_t)(w[0] & 0x3FF);
        if (op == 0xE5) xoff = gpu_sext11(w[0]);
        i += (uint32_t)c;
      }
    }
    const uint32_t next = header & 0xFFFFFF;
    if (next == 0xFFFFFF) break;
    addr = next;
  }

  if (p.count == 0) return;
  // The order matters from here: compaction needs the slot, the dense flag needs the reduced
  // count, anchoring needs both, and the index must refer to final item positions.
  p.rank = (uint16_t)ui;
  retain_and_compact(v);
  // With 32 or more elements outside those two modes, grouping is skipped and every element is
  // anchored at the middle of the view.
  p.dense = (p.count >= 32 && !ld(g_cfg.gte_game_mode) && !native_split_showing()) ? 1 : 0;
  anchor_groups(v);
  prepass_index_rebuild();
}

// Equal keys sort by position in the list, so the search below lands on the node recorded first.
bool order_less(uint16_t a, uint16_t b) {
  const uint32_t ka = g_ui.nodes[a].key, kb = g_ui.nodes[b].key;
  return ka != kb ? ka < kb : a < b;
}

// The first recorded node with `key`, or -1.
int node_find(uint32_t key) {
  Prepass& p = g_ui;
  // Sorts only when the recorded nodes have changed. Validation asks once per executed node, so a
  // linear search would cost the square of the list length.
  if (p.order_gen != p.gen || p.order_count != p.node_count) {
    for (int i = 0; i < p.node_count; ++i) p.order[i] = (uint16_t)i;
    std::sort(p.order, p.order + p.node_count, order_less);
    p.order_gen = p.gen;
    p.order_count = p.node_count;
  }
  int lo = 0, hi = p.node_count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (p.nodes[p.order[mid]].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < p.node_count && p.nodes[p.order[lo]].key == key) return p.order[lo];
  return -1;
}
}  // namespace

void prepass_reset_counts() {
  g_ui.count = g_ui.node_count = 0;
  index_drop();
}

// With several candidates of one key the first wins. The table has twice as many slots as there
// can be candidates, so the probe always meets an empty slot.
void prepass_index_rebuild() {
  std::memset(s_index, 0xFF, sizeof s_index);
  for (int i = 0; i < g_ui.count; ++i) {
    const uint32_t key = g_ui.items[i].source_key;
    uint32_t h = index_home(key);
    while (s_index[h] >= 0 && g_ui.items[s_index[h]].source_key != key) h = (h + 1) & (kIndexSlots - 1);
    if (s_index[h] < 0) s_index[h] = (int16_t)i;
  }
  s_index_valid = true;
}

// The candidate matching the executing command, or null. An unknown key is simply not interface; a
// known key with a different length or contents makes the whole pass stale. The pointer refers
// into g_ui and holds only until the pass is dropped or replaced.
const UiItem* ws_auto_ui_item() {
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if (!ld(g_cfg.auto_ui_squash) || !squashing() || src == -1 || g_ui.count == 0 || gpu_ws_present_native_43())
    return nullptr;
  const uint32_t key = psx_gpu_packet_key((uint32_t)src);
  const int i = index_find(key);
  if (i < 0) return nullptr;
  const UiItem& it = g_ui.items[i];
  const uint32_t n = g_gpu.gp0_words_needed;
  if (it.word_count == n && it.guard == cmd_guard(n)) {
    g_ui.candidate_count++;
    return &it;
  }
  declare_stale(1, key);
  return nullptr;
}

}  // namespace ws

using namespace ws;

extern "C" {

// Joins records into groups and gives each member its group's root and anchor. Positions and
// anchors are relative to a view of the given width. With n or width not positive, the records are
// left untouched.
void ws_ui_group_assign(WsUiGroupRecord* rec, int n, int width, int dense, int in_place) {
  if (n <= 0 || width <= 0) return;
  // Dense mode puts every record in a group of its own at the middle, even when in_place is set.
  if (dense) {
    for (int i = 0; i < n; ++i) {
      rec[i].anchor = width / 2;
      rec[i].root = (uint32_t)i;
    }
    return;
  }
  std::unique_ptr<uint32_t[]> heap;
  uint32_t* p = s_uf;
  if (n > kUiMaxItems) {
    heap.reset(new (std::nothrow) uint32_t[(size_t)n]);
    p = heap.get();
  }
  // Without memory for the grouping, each record is anchored by its own span instead of failing.
  if (!p) {
    for (int i = 0; i < n; ++i) {
      rec[i].root = (uint32_t)i;
      rec[i].anchor = in_place ? rec[i].x + rec[i].w / 2 : anchor_of_span(rec[i].x, rec[i].x + rec[i].w, width, 0);
    }
    return;
  }
  for (int i = 0; i < n; ++i) p[i] = (uint32_t)i;
  for (int i = 0; i < n; ++i) {
    const WsUiGroupRecord& a = rec[i];
    for (int j = i + 1; j < n; ++j) {
      const WsUiGroupRecord& b = rec[j];
      const int32_t hg = gap(a.x, a.x + a.w, b.x, b.x + b.w), vg = gap(a.y, a.y + a.h, b.y, b.y + b.h);
      const bool h_overlap = a.x < b.x + b.w && b.x < a.x + a.w;
      // Three ways to join: stacked with at most 4 lines between, same key within 24 pixels
      // sideways at any height difference, or neighbours in the list that are close both ways.
      // Joining is transitive, so a line of text becomes one group however long it is.
      const bool join =
          (h_overlap && vg <= 4) || (a.group_key == b.group_key && hg <= 24) || (j == i + 1 && hg <= 24 && vg <= 4);
      if (!join) continue;
      const uint32_t ra = uf_find(p, (uint32_t)i), rb = uf_find(p, (uint32_t)j);
      // The group's root stays its first member.
      if (ra != rb) p[std::max(ra, rb)] = std::min(ra, rb);
    }
  }
  // Group spans, then every record's anchor from its group's span.
  static int32_t span_a[kUiMaxItems], span_b[kUiMaxItems];
  std::unique_ptr<int32_t[]> heap_a, heap_b;
  int32_t *sa = span_a, *sb = span_b;
  if (n > kUiMaxItems) {
    heap_a.reset(new (std::nothrow) int32_t[(size_t)n]);
    heap_b.reset(new (std::nothrow) int32_t[(size_t)n]);
    sa = heap_a.get();
    sb = heap_b.get();
    if (!sa || !sb) {
      for (int i = 0; i < n; ++i) {
        rec[i].root = (uint32_t)i;
        rec[i].anchor = in_place ? rec[i].x + rec[i].w / 2 : anchor_of_span(rec[i].x, rec[i].x + rec[i].w, width, 0);
      }
      return;
    }
  }
  // Only the entries at root positions receive a span; the others keep these limits and are never
  // read.
  for (int i = 0; i < n; ++i) {
    sa[i] = INT32_MAX;
    sb[i] = INT32_MIN;
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t root = uf_find(p, (uint32_t)i);
    sa[root] = std::min(sa[root], rec[i].x);
    sb[root] = std::max(sb[root], rec[i].x + rec[i].w);
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t root = uf_find(p, (uint32_t)i);
    rec[i].root = root;
    rec[i].anchor = anchor_of_span(sa[root], sb[root], width, in_place);
  }
}

// To be called before the list executes. The returned count is that of the elements kept, 0 when
// there is nothing to adjust.
int gpu_ws_prepass_linked_list(uint32_t list_addr) {
  run_pass(list_addr);
  return g_ui.count;
}

// Checks length and link together. A changed link would lead execution to nodes other than those
// recorded.
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header_word) {
  if (g_ui.count == 0) return;
  const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(node_address));
  const int i = node_find(key);
  if (i < 0) return declare_stale(2, key);
  if (g_ui.nodes[i].header != header_word) declare_stale(3, key);
}

// Rereads the node's words just before use, with the same address steps as the pass, so that equal
// contents give an equal guard.
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t word_count) {
  if (g_ui.count == 0) return;
  const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(node_address));
  const int i = node_find(key);
  if (i < 0) return declare_stale(2, key);
  const UiNode& nd = g_ui.nodes[i];
  if (nd.count != word_count) return declare_stale(4, key);
  static uint32_t words[256];
  const uint32_t n = word_count > 255 ? 255 : word_count;
  for (uint32_t k = 0; k < n; ++k) words[k] = list_word(node_address + 4 + 4 * k);
  if (packet_guard(words, n) != nd.guard) declare_stale(5, key);
}

int ws_ui_prepass_count(void) { return g_ui.count; }
int ws_ui_prepass_node_count(void) { return g_ui.node_count; }
int ws_auto_ui_dense_flag(void) { return g_ui.dense; }
uint32_t ws_ui_stale_reason_count(int reason) { return reason >= 1 && reason <= 5 ? g_ui.stale_why[reason] : 0; }
uint64_t ws_ui_reject_count(int counter) { return counter >= 0 && counter < 9 ? g_ui.reject[counter] : 0; }

// Reports one kept element; null outputs are skipped. x is relative to the view, whereas anchor_x
// is in the command's own coordinates.
bool ws_ui_prepass_item(int i, int32_t* x, int32_t* w, int32_t* y, int32_t* h, int32_t* anchor_x, int32_t* anchor_y,
                        uint32_t* root) {
  if (i < 0 || i >= g_ui.count) return false;
  const UiItem& it = g_ui.items[i];
  if (x) *x = it.x;
  if (w) *w = it.w;
  if (y) *y = it.y;
  if (h) *h = it.h;
  if (anchor_x) *anchor_x = it.anchor_x;
  if (anchor_y) *anchor_y = it.anchor_y;
  if (root) *root = it.root;
  return true;
}

// Draws an element shared by both halves of a split screen once per half. True means both copies
// were dispatched; on false nothing was drawn.
bool ws_exec_shared_ui(uint8_t cmd) {
  if (!ld(g_ws_local_viewport)) return false;
  // Only rectangles and four-sided polygons qualify; triangles and lines do not.
  if (!(cmd >= 0x60 && cmd <= 0x7F) && !(cmd >= 0x28 && cmd <= 0x3F && (cmd & 8))) return false;
  if (nw_active() || !split_recent()) return false;
  if (!gate_absent(g_lv_gate) && !gate_matches(g_lv_gate)) return false;
  if (psx_ws_prim_is_tagged()) return false;
  const UiItem* it = ws_auto_ui_item();
  if (!it || !it->shared) return false;
  // The selector picks the half for each dispatch and must return to -1, or later commands would
  // still be taken for a copy.
  ws_set_shared_ui_copy(0);
  gp0_dispatch_command();
  ws_set_shared_ui_copy(1);
  gp0_dispatch_command();
  ws_set_shared_ui_copy(-1);
  return true;
}

}  // extern "C"
