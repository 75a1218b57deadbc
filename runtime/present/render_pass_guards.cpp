// What guest code may touch while a render pass runs it: stores land in the memories the checkpoint puts back, are
// forwarded to the few devices that are checkpointed or harmless, or are refused by class; reads of devices that
// are not checkpointed end the pass. Called by the bus on the guest thread.
#include <cstring>

#include "present/render_pass.h"
#include "present/render_pass_internal.h"
#include "psx_helpers.h"

namespace {

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Writes the value's low `width` bytes little-endian at `dst` (`room` bytes left there): false when they would
// run past the region, so a store near its end never reaches the bytes behind it.
bool put_bytes(uint8_t* base, uint32_t off, uint32_t room, uint32_t value, uint32_t width) {
  if (!base || off >= room || width > room - off) return false;
  for (uint32_t i = 0; i < width; i++) base[off + i] = uint8_t(value >> (8 * i));
  return true;
}

}  // namespace

extern "C" {

int render_pass_mmio_read_allowed(uint32_t addr, int width) {
  if (!g_psx_render_pass_active) return 1;
  const bool device = in(addr, 0x1F801040u, 0x1F80105Fu) || in(addr, 0x1F801800u, 0x1F801803u) ||
                      in(addr, 0x1F801820u, 0x1F801827u) || in(addr, 0x1F801C00u, 0x1F801FFFu);
  if (!device) return 1;
  render_pass_device_read_refused(addr, uint32_t(width));  // jumps out of a running pass
  return 0;
}

int render_pass_mmio_class(uint32_t a, uint32_t value, uint32_t width) {
  if (in(a, 0x1F801814u, 0x1F801817u)) {
    const uint32_t cmd = value >> 24;
    return a == 0x1F801814u && width == 4 && (cmd == 0x04u || cmd == 0x10u) ? -1 : 4;
  }
  if (in(a, 0x1F801810u, 0x1F801813u)) return a == 0x1F801810u && width == 4 ? -1 : 4;
  if (in(a, 0x1F801070u, 0x1F801077u) || in(a, 0x1F8010F0u, 0x1F8010F7u) || in(a, 0x1F8010A0u, 0x1F8010AFu) ||
      in(a, 0x1F8010E0u, 0x1F8010EFu))
    return -1;
  if (in(a, 0x1F801080u, 0x1F8010FFu)) return 3;
  if (in(a, 0x1F801C00u, 0x1F801FFFu)) return 0;
  if (in(a, 0x1F801800u, 0x1F801803u)) return 1;
  if (in(a, 0x1F801100u, 0x1F80112Fu)) return 2;
  return 5;
}

int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t addr, uint32_t value, uint32_t width) {
  if (!t || addr > 0xBFFFFFFFu || (width != 1 && width != 2 && width != 4)) return 5;
  if (t->cache_isolated) return -1;
  uint32_t p = addr & 0x1FFFFFFFu;
  if (p < 0x800000u && t->ram_size) p &= t->ram_size - 1;
  if (p < t->ram_size) return put_bytes(t->ram, p, t->ram_size, value, width) ? -1 : 5;
  if (p < 0x1F800000u) return 5;
  if (p - 0x1F800000u < t->scratchpad_size)
    return put_bytes(t->scratchpad, p - 0x1F800000u, t->scratchpad_size, value, width) ? -1 : 5;
  if (!in(p, 0x1F801000u, 0x1F803FFFu)) return 5;
  const int c = render_pass_mmio_class(p, value, width);
  if (c < 0 && t->mmio_write) t->mmio_write(p, value, width);
  return c;
}

}  // extern "C"
