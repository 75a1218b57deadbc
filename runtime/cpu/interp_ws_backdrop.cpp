// Automatic backdrop sites of the interpreter's widescreen rewrites: the title computes backdrop strip positions
// as camera / 40 (a multiply by 0x66666667, MFHI, SRA 5) plus two immediates; the ADDIU/ADDU that add them are the
// strip's inner and outer edge. The code around an instruction is scanned once per (pc, code generation, word) and
// the decision cached. Emulation thread only.
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_ws.h"

namespace {

// ---- Instruction fields -------------------------------------------------------------------------------------------

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t fn_of(uint32_t w) { return w & 0x3F; }
inline uint32_t imm16(uint32_t w) { return w & 0xFFFF; }
inline int32_t simm16(uint32_t w) { return (int16_t)(w & 0xFFFF); }

inline bool is_special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }
inline bool is_j(uint32_t w) { return op_of(w) == 2; }
inline bool is_jal(uint32_t w) { return op_of(w) == 3; }
inline bool is_jr(uint32_t w) { return is_special(w, 0x08); }
inline bool is_jalr(uint32_t w) { return is_special(w, 0x09); }
inline bool is_branch(uint32_t w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }
inline bool is_control(uint32_t w) { return (op_of(w) >= 1 && op_of(w) <= 7) || is_jr(w) || is_jalr(w); }
constexpr uint32_t NO_REG = 0xFFFFFFFF;

// The register an instruction writes, or NO_REG.
uint32_t writer_of(uint32_t w) {
  const uint32_t op = op_of(w);
  if ((op >= 8 && op <= 15) || (op >= 0x20 && op <= 0x26)) return rt_of(w);
  if ((op == 0x10 || op == 0x12) && rs_of(w) < 3) return rt_of(w);
  if (op == 3) return 31;
  if (op == 0) {
    const uint32_t fn = fn_of(w);
    if (fn <= 7 || fn == 9 || fn == 0x10 || fn == 0x12 || (fn >= 0x20 && fn <= 0x2B)) return rd_of(w);
  }
  return NO_REG;
}

// ---- Scan window --------------------------------------------------------------------------------------------------

constexpr int WINDOW_MAX = 257;

struct Window {
  uint32_t words[WINDOW_MAX];
  int n = 0;
  uint32_t start = 0;  // physical address of words[0]
};

uint32_t ram_word(uint32_t phys) {
  uint32_t w;
  std::memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
  return w;
}

// Every whole word of [phys - 512, min(phys + reach, RAM size)), at most 257.
void fill_window(Window& win, uint32_t pc, uint32_t reach) {
  const uint32_t phys = pc & 0x1FFFFFFC;
  const uint32_t start = phys >= 512 ? phys - 512 : 0;
  const uint32_t end = phys + reach < g_psx_ram_size ? phys + reach : g_psx_ram_size;
  win.start = start;
  win.n = 0;
  if (end < start + 4) return;
  const uint32_t count = (end - start) / 4;
  win.n = (int)(count < (uint32_t)WINDOW_MAX ? count : WINDOW_MAX);
  for (int i = 0; i < win.n; ++i) win.words[i] = ram_word(start + 4u * i);
}

// ---- Backward traces ------------------------------------------------------------------------------------------------

// Where the scan goes on below p when words[p - 1] is a J: p is its delay slot, and the code after it is reached
// only through the one branch that targets p + 1. Returns the new p (that branch's delay slot) or -1.
int hop_over_jump(const uint32_t* words, int p, int lower) {
  if (p - 2 < lower) return -1;
  int found = -1;
  for (int q = p - 2; q >= lower; --q) {
    const uint32_t w = words[q];
    if (is_branch(w) && simm16(w) == p - q) {
      if (found >= 0) return -1;
      found = q;
    }
  }
  return found < 0 ? -1 : found + 1;
}

// Finds the last writer of `reg` before `position` (down to `lower`), following J hops; -1 when there is none or
// the trace may not pass a call. Each hop costs one unit of `depth`.
int find_writer(const uint32_t* words, int position, int lower, uint32_t reg, int& depth) {
  int p = position - 1;
  while (p >= lower) {
    if (p > lower && is_j(words[p - 1])) {
      const int q = hop_over_jump(words, p, lower);
      if (q < 0 || --depth <= 0) return -1;
      p = q;
      continue;
    }
    const uint32_t w = words[p];
    if (is_jal(w) || is_jalr(w)) {
      if (reg < 16 || reg > 23) return -1;
      --p;
      continue;
    }
    if (writer_of(w) == reg) return p;
    --p;
  }
  return -1;
}

int bd_constant(const uint32_t* words, int position, int lower, uint32_t reg, int depth,
                                     int32_t* out) {
  if (reg == 0) {
    *out = 0;
    return 1;
  }
  if (depth <= 0 || position <= lower) return 0;
  int d = depth;
  const int p = find_writer(words, position, lower, reg, d);
  if (p < 0) return 0;
  const uint32_t w = words[p];
  const uint32_t op = op_of(w);
  int32_t v = 0;
  if (op == 0x0F) {
    *out = (int32_t)(imm16(w) << 16);
    return 1;
  }
  if (op == 0x0D || op == 0x09) {
    if (!bd_constant(words, p, lower, rs_of(w), d - 1, &v)) return 0;
    *out = op == 0x0D ? (int32_t)((uint32_t)v | imm16(w)) : (int32_t)((uint32_t)v + (uint32_t)simm16(w));
    return 1;
  }
  if (is_special(w, 0x21) || is_special(w, 0x25)) {
    if (rs_of(w) != 0 && rt_of(w) != 0) return 0;
    if (!bd_constant(words, p, lower, rs_of(w) ? rs_of(w) : rt_of(w), d - 1, &v)) return 0;
    *out = v;
    return 1;
  }
  return 0;
}

int bd_camera(const uint32_t* words, int position, int lower, uint32_t reg, int depth) {
  if (reg == 0 || depth <= 0) return 0;
  int d = depth;
  const int p = find_writer(words, position, lower, reg, d);
  if (p < 0) return 0;
  const uint32_t w = words[p];
  const uint32_t op = op_of(w);
  if ((w & 0xEC000000u) == 0x84000000u) {  // LH, LHU
    int32_t base = 0;
    return bd_constant(words, p, lower, rs_of(w), 4, &base) &&
           (uint32_t)base + (uint32_t)simm16(w) == 0x1F800176u;
  }
  if (op == 0x08 || op == 0x09) return bd_camera(words, p, lower, rs_of(w), d - 1);
  if (is_special(w, 0x21))
    return bd_camera(words, p, lower, rs_of(w), d - 1) ||
           bd_camera(words, p, lower, rt_of(w), d - 1);
  if (is_special(w, 0x23)) return bd_camera(words, p, lower, rs_of(w), d - 1);
  if (is_special(w, 0x25)) {
    if (rs_of(w) != 0 && rt_of(w) != 0) return 0;
    return bd_camera(words, p, lower, rs_of(w) ? rs_of(w) : rt_of(w), d - 1);
  }
  return 0;
}

// ---- Classification -----------------------------------------------------------------------------------------------

struct Site {
  uint32_t site, kind, width;
};

struct SiteTable {
  Site s[32];
  int n = 0;
  void add(uint32_t site, uint32_t kind, uint32_t width) {
    for (int i = 0; i < n; ++i)
      if (s[i].site == site) return;
    if (n < 32) s[n++] = Site{site, kind, width};
  }
};

// The use search after the quotient register q appeared at position s. Returns false when this operand order
// fails; otherwise records the two sites when they were found with different immediates.
bool use_search(const Window& win, int s, uint32_t q, SiteTable& table, bool& recorded) {
  const uint32_t* words = win.words;
  const int n = win.n;
  bool found = false, second = false;
  uint32_t t = NO_REG;
  int32_t k1 = 0, k2 = 0;
  uint32_t a = 0, b = 0;
  int limit = s + 9 < n ? s + 9 : n;
  for (int p = s + 1; p < limit; ++p) {
    if (found && second) break;
    const uint32_t w = words[p];
    const uint32_t address = win.start + 4u * (uint32_t)p;
    const uint32_t op = op_of(w);
    if (is_j(w)) {
      if (p + 2 < limit) limit = p + 2;
      continue;
    }
    if (is_control(w)) break;
    if ((op == 0x08 || op == 0x09) && rs_of(w) == q && !(found && rt_of(w) == t)) {
      if (!found) {
        if (rt_of(w) == q) return false;
        found = true;
        a = address;
        k1 = simm16(w);
        t = rt_of(w);
      } else if (!second) {
        b = address;
        k2 = simm16(w);
        second = true;
      }
      continue;
    }
    const bool addu = is_special(w, 0x21), orr = is_special(w, 0x25);
    if ((addu || orr) && ((rs_of(w) == q && rt_of(w) == 0) || (rt_of(w) == q && rs_of(w) == 0))) {
      const uint32_t rd = rd_of(w);
      if (rd == q) break;
      if (!found && !second && p + 6 < n) {
        const uint32_t sll = (q << 16) | (q << 11) | (16u << 6);
        const uint32_t bgez = (1u << 26) | (q << 21) | (1u << 16) | 3u;
        const uint32_t addiu = words[p + 3];
        const bool idiom = words[p + 1] == sll && words[p + 2] == bgez && op_of(addiu) == 0x09 &&
                           rt_of(addiu) == q && rs_of(addiu) == rd && words[p + 4] == ((rd << 11) | 0x21u) &&
                           words[p + 5] == addiu;
        if (idiom) {
          limit = p + 14 < n ? p + 14 : n;
          found = second = false;
          p += 5;  // the loop's step lands on p + 6
          continue;
        }
      }
      if (!found) {
        found = true;
        a = address;
        k1 = 0;
        t = rd;
      } else if (rd != t) {
        second = true;
        k2 = 0;
        b = address;
      }
      continue;
    }
    if ((addu && rs_of(w) != 0 && rt_of(w) != 0 && (rs_of(w) == q || rt_of(w) == q)) ||
        (is_special(w, 0x23) && (rs_of(w) == q || rt_of(w) == q))) {
      if (found || second) break;
      q = rd_of(w);
      continue;
    }
    if (op == 0 && (rd_of(w) == q || (t != NO_REG && rd_of(w) == t))) break;
    if (op >= 8 && op <= 15 && (rt_of(w) == q || (t != NO_REG && rt_of(w) == t))) break;
  }
  if (found && second && k1 != k2) {
    const uint32_t width = (uint32_t)std::abs(k1 - k2);
    table.add(a, k1 < k2 ? 1 : 2, width);
    table.add(b, k2 > k1 ? 2 : 1, width);
    recorded = true;
  }
  return true;
}

// Tries one operand order of the MULT at i; true when it recorded sites.
bool try_order(const Window& win, int i, int lower, uint32_t constant_reg, uint32_t camera_reg, SiteTable& table) {
  const uint32_t* words = win.words;
  const int n = win.n;
  int32_t c = 0;
  if (!bd_constant(words, i, lower, constant_reg, 4, &c) || (uint32_t)c != 0x66666667u) return false;
  if (!bd_camera(words, i, lower, camera_reg, 8) || i + 1 >= n) return false;
  uint32_t h = NO_REG;
  const int end = i + 17 < n ? i + 17 : n;
  for (int p = i + 1; p < end; ++p) {
    const uint32_t w = words[p];
    if (is_control(w)) return false;
    if (is_special(w, 0x10)) {
      h = rd_of(w);
    } else if (is_special(w, 0x03) && sa_of(w) == 5 && h != NO_REG && rt_of(w) == h) {
      bool recorded = false;
      use_search(win, p, rd_of(w), table, recorded);
      return recorded;
    }
  }
  return false;
}

// The window of the latest decision (the backward traces read it).
Window s_backdrop_window;

WsBackdropKind classify(uint32_t pc) {
  Window& win = s_backdrop_window;
  fill_window(win, pc, 516);
  SiteTable table;
  for (int i = 0; i < win.n; ++i) {
    const uint32_t w = win.words[i];
    if ((w & 0xFC00003Fu) != 0x18 || rs_of(w) == rt_of(w)) continue;
    const int lower = i >= 49 ? i - 48 : 0;
    if (!try_order(win, i, lower, rs_of(w), rt_of(w), table)) try_order(win, i, lower, rt_of(w), rs_of(w), table);
  }
  const uint32_t phys = pc & 0x1FFFFFFF;
  for (int i = 0; i < table.n; ++i)
    if (table.s[i].site == phys) return WsBackdropKind{(uint8_t)table.s[i].kind, (int16_t)table.s[i].width};
  return WsBackdropKind{0, 0};
}

struct CacheEntry {
  uint32_t pc, generation, word;
  uint8_t kind;
  int16_t width;
};
CacheEntry s_backdrop_cache[8192];
uint64_t s_backdrop_scans = 0;

}  // namespace

extern "C" WsBackdropKind ws_backdrop_site_kind(uint32_t pc) {
  CacheEntry& e = s_backdrop_cache[(pc >> 2) & 0x1FFF];
  const uint32_t word = (pc & 0x1FFFFFFF) < g_psx_ram_size ? ram_word(pc & 0x1FFFFFFF) : 0;
  if (e.pc == pc && e.generation == g_dirty_ram_code_gen && e.word == word && e.generation != 0)
    return WsBackdropKind{e.kind, e.width};
  ++s_backdrop_scans;
  const WsBackdropKind k = classify(pc);
  e = CacheEntry{pc, g_dirty_ram_code_gen, word, k.kind, k.width};
  return k;
}

extern "C" uint64_t ws_backdrop_scan_count(void) { return s_backdrop_scans; }

extern "C" int psx_ws_bd_constant(int position, int lower, uint32_t reg, int depth, int32_t* out) {
  const Window& w = s_backdrop_window;
  if (position > w.n || lower < 0) return 0;
  return bd_constant(w.words, position, lower, reg, depth, out);
}

extern "C" int psx_ws_bd_camera(int position, int lower, int reg, int depth) {
  const Window& w = s_backdrop_window;
  if (position > w.n || lower < 0 || reg < 0) return 0;
  return bd_camera(w.words, position, lower, (uint32_t)reg, depth);
}
