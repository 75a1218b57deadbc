// Aspect-cone culling and field-of-view widening at guest-code sites: a field-of-view angle immediate replaced by
// the widened angle, and a view-cone visibility test re-derived with a horizontally widened cone, a per-object
// memory against edge flicker and a guard that keeps the title's object queues from overflowing.
// Emulation thread only; nothing allocates.
#include <algorithm>
#include <cstring>

#include "gpu/ws_cull.h"
#include "gpu/ws_internal.h"

namespace ws {
namespace {
// Matches guest instructions by address and word and replaces their results with widened ones. An
// angle site yields a larger field-of-view immediate, and a cone site yields a new verdict, 0 to
// keep the object and 1 to reject it. The cone verdict combines the guest's own answer, the
// widened cone, a small hashed table of recent visibility and the fill level of the object queues.
// The setters must run first, since they replace the site lists and clear the counters and the
// table. With no side margin both paths hand back the guest's value.
struct AngleSite {
  uint32_t addr, word;
};
AngleSite s_angle[256];
int s_angle_n = 0;

// The registers say where the guest keeps the object pointer and the coordinates at this
// instruction. The counters repeat the global ones for this site alone.
struct ConeSite {
  uint32_t addr, word;
  int32_t cos_q10;
  int obj_reg, x_reg, z_reg, y_reg;
  int guard;
  uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
};
ConeSite s_sites[256];
int s_site_n = 0;
uint32_t s_forward_addr = 0;
int32_t s_forward_off[3] = {0, 2, 4};
int32_t s_type_offset = 0, s_hysteresis = 0, s_reserve = 0;
uint32_t s_queue_addr[3], s_queue_mask[3];
int32_t s_queue_cap[3];

// One table entry, keyed by site and object together, so two tests of the same object keep
// separate verdicts. An object of 0 marks an empty entry.
struct Memory {
  uint32_t site, object, frame;
  uint8_t visible;
};
Memory s_memory[512];
// Set once the table may hold entries, so the zero-margin path clears it a single time and not on
// every call.
uint8_t s_latched = 0;
}  // namespace
}  // namespace ws

using namespace ws;

extern "C" {
uint64_t ws_angle_calls, ws_angle_43_identity;
int32_t ws_angle_max_vanilla, ws_angle_max_widened;
uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep, ws_aspect_cone_visible_keep,
    ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep, ws_aspect_cone_outside_reject,
    ws_aspect_cone_queue_reject;
uint32_t ws_aspect_cone_queue_highwater[3];

void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int count) {
  s_angle_n = (addrs && words) ? std::clamp(count, 0, 256) : 0;
  // Masking the top three bits makes the cached and uncached mirrors of an address equal:
  // 0x80012340 and 0xA0012340 are both stored as 0x00012340. Lookups mask the same way.
  for (int i = 0; i < s_angle_n; ++i) s_angle[i] = {addrs[i] & 0x1FFFFFFF, words[i]};
  ws_angle_calls = ws_angle_43_identity = 0;
  ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

int32_t psx_ws_angle_widen(int32_t angle) {
  ws_angle_calls++;
  const int32_t n = psx_ws_normalised_margin(psx_ws_x_margin());
  if (n <= 0) {
    ws_angle_43_identity++;
    return angle;
  }
  const int32_t w = psx_ws_widen_angle_q12(angle, n);
  ws_angle_max_vanilla = std::max(ws_angle_max_vanilla, angle);
  ws_angle_max_widened = std::max(ws_angle_max_widened, w);
  return w;
}

bool psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < s_angle_n; ++i) {
    // The word has to match as well, so other code loaded at the same address is left alone.
    if (s_angle[i].addr != pc || s_angle[i].word != word) continue;
    // The angle is the signed low half of the instruction: 0xFF00 gives -256. Without an out
    // pointer the site is still reported, but nothing is widened or counted.
    if (out) *out = psx_ws_angle_widen((int16_t)(word & 0xFFFF));
    return true;
  }
  return false;
}

// Replaces the whole setup. Without the address or word array there are no sites; the other arrays
// may be null and get defaults, such as guard on and forward offsets 0, 2 and 4. The table is
// cleared because its verdicts belong to the old sites.
void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* cosines,
                            const int32_t* obj_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* guards, int count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int32_t type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t* queue_addrs, const int32_t* capacities,
                            const uint32_t* type_masks) {
  std::memset(s_sites, 0, sizeof s_sites);
  s_site_n = (addrs && words) ? std::clamp(count, 0, 256) : 0;
  for (int i = 0; i < s_site_n; ++i) {
    ConeSite& s = s_sites[i];
    s.addr = addrs[i] & 0x1FFFFFFF;
    s.word = words[i];
    s.cos_q10 = cosines ? cosines[i] : 0;
    // The mask keeps the index within the 32 guest registers, since it is used on regs unchecked.
    s.obj_reg = obj_regs ? obj_regs[i] & 31 : 0;
    s.x_reg = x_regs ? x_regs[i] & 31 : 0;
    s.z_reg = z_regs ? z_regs[i] & 31 : 0;
    s.y_reg = y_regs ? y_regs[i] & 31 : 0;
    s.guard = guards ? guards[i] != 0 : 1;
  }
  s_forward_addr = forward_addr;
  for (int k = 0; k < 3; ++k) s_forward_off[k] = forward_offsets ? forward_offsets[k] : 2 * k;
  s_type_offset = type_offset;
  s_hysteresis = hysteresis_pixels;
  s_reserve = queue_reserve;
  for (int k = 0; k < 3; ++k) {
    s_queue_addr[k] = queue_addrs ? queue_addrs[k] : 0;
    s_queue_cap[k] = capacities ? capacities[k] : 0;
    s_queue_mask[k] = type_masks ? type_masks[k] : 0;
  }
  std::memset(s_memory, 0, sizeof s_memory);
  s_latched = 0;
  ws_aspect_cone_calls = ws_aspect_cone_43_identity = ws_aspect_cone_vanilla_keep = ws_aspect_cone_visible_keep = 0;
  ws_aspect_cone_guard_keep = ws_aspect_cone_hysteresis_keep = ws_aspect_cone_outside_reject = 0;
  ws_aspect_cone_queue_reject = 0;
  std::memset(ws_aspect_cone_queue_highwater, 0, sizeof ws_aspect_cone_queue_highwater);
}

// Tests run from widest permission to narrowest: the guest's own keep, the visible cone, the guard
// band, then the hysteresis band for an object that was visible at its last test. The queue check
// applies to the last two bands only.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t unwidened, uint32_t object, int32_t x, int32_t z, int32_t y) {
  const uint32_t a = pc & 0x1FFFFFFF;
  ConeSite* site = nullptr;
  for (int i = 0; i < s_site_n && !site; ++i)
    if (s_sites[i].addr == a) site = &s_sites[i];
  if (!site) return unwidened;
  ws_aspect_cone_calls++;
  site->calls++;
  const int32_t n = psx_ws_normalised_margin(psx_ws_x_margin());
  if (n <= 0) {
    ws_aspect_cone_43_identity++;
    site->identity++;
    if (s_latched) {
      std::memset(s_memory, 0, sizeof s_memory);
      s_latched = 0;
    }
    return unwidened;
  }
  s_latched = 1;
  for (int k = 0; k < 3; ++k)
    if (s_queue_addr[k])
      ws_aspect_cone_queue_highwater[k] = std::max(ws_aspect_cone_queue_highwater[k], psx_read_half(s_queue_addr[k]));

  // The object's memory slot: its own, else an empty or aged one, else the oldest of the probe window.
  const uint32_t f = now();
  // Start of an eight-entry probe in the 512-entry table. Object 0x100 at site 0x40 gives 27712
  // xor 1904, whose low nine bits are 304.
  const uint32_t h = (((object >> 2) * 433u) ^ ((a >> 2) * 119u)) & 511u;
  Memory* slot = nullptr;
  Memory* oldest = nullptr;
  bool claimed = false;
  for (uint32_t i = 0; i < 8; ++i) {
    Memory& e = s_memory[(h + i) & 511];
    if (e.object != 0 && e.object == object && e.site == a) {
      e.frame = f;
      slot = &e;
      break;
    }
    // The unsigned difference stays right when the frame counter wraps. An entry untouched for
    // more than 120 frames counts as free.
    if (e.object == 0 || f - e.frame > 120) {
      slot = &e;
      claimed = true;
      break;
    }
    if (!oldest || f - e.frame > f - oldest->frame) oldest = &e;
  }
  if (!slot) {
    slot = oldest;
    claimed = true;
  }
  // A claimed entry starts as not visible, so hysteresis cannot keep an object that has no
  // history.
  if (claimed) *slot = Memory{a, object, f, 0};

  // A guest keep is final, so widening can add objects but never remove one the guest would draw.
  if (unwidened == 0) {
    slot->visible = 1;
    ws_aspect_cone_vanilla_keep++;
    site->vanilla_keep++;
    return 0;
  }
  const int32_t guard = psx_ws_normalised_margin(ld(g_cfg.cull_guard));
  // Margin without the cull guard, which is the part that is really on screen: n = 69 with a guard
  // of 16 leaves 53. A guard as large as the margin leaves 0.
  const int32_t u = n > guard ? n - guard : 0;
  int32_t fwd[3];
  for (int k = 0; k < 3; ++k) fwd[k] = (int16_t)psx_read_half(s_forward_addr + (uint32_t)s_forward_off[k]);
  const auto inside = [&](int32_t m) {
    return psx_ws_aspect_cone_contains(x, z, y, fwd[0], fwd[1], fwd[2], site->cos_q10, m);
  };
  if (inside(u)) {
    slot->visible = 1;
    ws_aspect_cone_visible_keep++;
    site->visible_keep++;
    return 0;
  }
  const bool in_band = inside(n);
  if (!in_band) {
    if (!slot->visible || !inside(n + psx_ws_normalised_margin(s_hysteresis))) {
      slot->visible = 0;
      ws_aspect_cone_outside_reject++;
      site->outside_reject++;
      return 1;
    }
  }
  // Objects in the visible cone have already returned, so a filling queue costs only objects kept
  // for the bands outside it.
  if (site->guard) {
    bool reject = object == 0;
    if (!reject) {
      const uint32_t type = psx_read_byte(object + (uint32_t)s_type_offset);
      // The mask has 32 bits, and shifting by more than 31 is undefined, so higher types skip the
      // queue limit.
      for (int k = 0; k < 3 && type <= 31; ++k) {
        if (!(s_queue_mask[k] & (1u << type))) continue;
        // With a capacity of 40 and a reserve of 8, rejection starts at 32 entries. A reserve
        // above the capacity clamps the limit to 0, which rejects every such object.
        if (s_queue_cap[k] > 0 && s_queue_addr[k] &&
            (int32_t)psx_read_half(s_queue_addr[k]) >= std::max(s_queue_cap[k] - s_reserve, 0))
          reject = true;
        // The first queue whose mask holds the type decides; later ones are not looked at.
        break;
      }
    }
    if (reject) {
      slot->visible = 0;
      ws_aspect_cone_queue_reject++;
      site->queue_reject++;
      return 1;
    }
  }
  slot->visible = 1;
  if (in_band) {
    ws_aspect_cone_guard_keep++;
    site->guard_keep++;
  } else {
    ws_aspect_cone_hysteresis_keep++;
    site->hysteresis_keep++;
  }
  return 0;
}

bool psx_ws_aspect_cone_site(const uint32_t* regs, uint32_t pc, uint32_t word, int32_t unwidened, int32_t* out) {
  const uint32_t a = pc & 0x1FFFFFFF;
  for (int i = 0; i < s_site_n; ++i) {
    const ConeSite& s = s_sites[i];
    // A word of 0 from the caller matches on the address alone.
    if (s.addr != a || (word != 0 && s.word != word)) continue;
    if (out && regs)
      *out = psx_ws_aspect_cone_result(pc, unwidened, regs[s.obj_reg], (int16_t)(regs[s.x_reg] & 0xFFFF),
                                       (int16_t)(regs[s.z_reg] & 0xFFFF), (int16_t)(regs[s.y_reg] & 0xFFFF));
    return true;
  }
  return false;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out) {
  if (!out) return 0;
  const uint32_t a = address & 0x1FFFFFFF;
  for (int i = 0; i < s_site_n; ++i) {
    const ConeSite& s = s_sites[i];
    if (s.addr != a) continue;
    *out = WsAspectConeSiteDebug{a | 0x80000000u,
                                 0,
                                 {s.calls, s.identity, s.vanilla_keep, s.visible_keep, s.guard_keep, s.hysteresis_keep,
                                  s.outside_reject, s.queue_reject}};
    return 1;
  }
  return 0;
}

}  // extern "C"
