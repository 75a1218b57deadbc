// Our kernel booted by the guest session from the built ROM image, with what the tests read and write around it:
// guest words, RAM routines, the backend's dispatch table and a register file with a distinct value in every
// register. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/psx_memory.h"
#include "host/guest_session.h"
#include "psx_bios_dispatch.h"
#include "support/mips_asm.h"

extern "C" {
// The generated backend's table (kernel/, generated): sorted by key.
extern const PsxBiosDispatchEntry dispatch_table[];
extern const uint32_t dispatch_table_count;
}

namespace kernel_test {

// Where the tests put their own guest code and data: plain RAM above the kernel, which runs interpreted.
constexpr uint32_t kRoutine = 0x80100000u, kHandler = 0x80100200u, kMarker = 0x80100400u;
constexpr uint32_t kReturn = 0x80100F00u, kStack = 0x801FFF00u;
constexpr uint32_t kSyscall = 0x0000000Cu;

inline uint32_t word(uint32_t address) {
  uint32_t v = 0;
  EXPECT_TRUE(psx_peek_word(address, &v)) << std::hex << address;
  return v;
}

inline void put(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    std::memcpy(g_psx_ram + (address & g_psx_ram_mask), &w, 4);
    address += 4;
  }
}

inline bool is_table_key(uint32_t target) {
  const uint32_t k = target & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < dispatch_table_count; ++i)
    if (dispatch_table[i].key == k) return true;
  return false;
}

// The target of a call vector in either form the dispatcher emulates, or 0 when the words are neither.
inline uint32_t vector_target(uint32_t at) {
  const uint32_t w0 = word(at), w1 = word(at + 4), w2 = word(at + 8), w3 = word(at + 12);
  if ((w0 >> 16) == 0x3C08u && (w1 >> 16) == 0x2508u && w2 == 0x01000008u && w3 == 0)
    return (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  if ((w0 >> 16) == 0x2408u && w1 == 0x01000008u && w2 == 0 && w3 == 0) return uint32_t(int32_t(int16_t(w0 & 0xFFFF)));
  return 0;
}

inline uint32_t current_tcb() { return word(word(0x80000108u)); }

// Everything the guest wrote to its TTY since the session began (at most the capture's 64 KiB).
inline std::string guest_tty() {
  static char buf[65536];
  return std::string(buf, psx_guest_tty_snapshot(buf, sizeof buf, nullptr));
}

// r1..r31 set to values no code produces by accident; sp and ra as the call needs them.
inline void distinct_registers(CPUState* ctx, uint32_t ra) {
  for (uint32_t r = 1; r < 32; ++r) ctx->gpr[r] = 0x5A000000u + r * 0x10101u;
  ctx->gpr[mips::sp] = kStack;
  ctx->gpr[mips::ra] = ra;
}

inline Tovrik::GuestBootResult boot(Tovrik::GuestBootOptions options = {}) {
  options.max_cycles = 200000000u;  // six times the boot: a kernel that never ends fails instead of hanging
  Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(TOVRIK_OPENBIOS_ROM, options);
  EXPECT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error;
  return r;
}

// The boot without its shell: the kernel set up as every boot leaves it, in a fraction of the time.
inline CPUState* booted_kernel(bool event_hle = false) {
  Tovrik::GuestBootOptions o;
  o.boot_skip = true;
  o.event_hle = event_hle;
  boot(o);
  return Tovrik::guest_session_context();
}

}  // namespace kernel_test
