// The CD-ROM tests' view of the drive as the guest sees it: register accesses through the real bus, the real guest
// clock with its device service, and I_STAT for interrupt line 2.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "disc/iso_flat.h"
#include "support/cdrom_disc.h"
#include "support/guest_machine.h"

namespace cdt {

constexpr uint32_t kIndex = 0x1F801800u, kReg1 = 0x1F801801u, kReg2 = 0x1F801802u, kReg3 = 0x1F801803u;
constexpr uint32_t kIStat = 0x1F801070u;
// Real sector periods at single and double speed, and one 60 Hz frame.
constexpr uint64_t kP1 = 451584, kP2 = 225792, kFrame = 564480;

inline uint64_t now() { return psx_cycle_count; }

// Moves the guest clock `n` cycles on and brings every device up to it.
inline void run(uint64_t n) {
  while (n) {
    const uint32_t k = n > 0x40000000u ? 0x40000000u : uint32_t(n);
    psx_advance_cycles(k);
    psx_devices_service_to_now();
    n -= k;
  }
}
// Runs to the absolute cycle `t` (nothing when it has passed).
inline void run_to(uint64_t t) {
  if (t > now()) run(t - now());
}

// The guest machine from power-on with the controller reset and no disc; the SPU is reset too (and off, so its CD
// audio input keeps what the drive pushes).
inline void boot() {
  tovrik_boot_guest_machine();
  spu_init();
  if (g_cdrom.iso_handle) {
    iso_close(g_cdrom.iso_handle);
    g_cdrom.iso_handle = nullptr;
  }
  cdrom_set_instant_rate(32);
  cdrom_set_game_speed(1);
  cdrom_init(nullptr);
}

inline void bank(uint8_t b) { psx_write_byte(kIndex, b); }

// Parameters, then the command byte (bank 0).
inline void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
  bank(0);
  for (uint8_t p : params) psx_write_byte(kReg2, p);
  psx_write_byte(kReg1, cmd);
}

inline bool line2() { return (psx_read_word(kIStat) & 4u) != 0; }
inline void clear_line2() { psx_write_word(kIStat, ~4u); }

// The interrupt flag as the guest reads it (bank 1 of 0x1F801803), low 3 bits.
inline uint8_t flag() {
  bank(1);
  return uint8_t(psx_read_byte(kReg3) & 7u);
}
// Acknowledges `bits` of the flag and clears line 2 in I_STAT.
inline void ack(uint8_t bits = 0x1F) {
  bank(1);
  psx_write_byte(kReg3, bits);
  clear_line2();
}

// Every unread response byte.
inline std::vector<uint8_t> response() {
  std::vector<uint8_t> r;
  for (int i = 0; i < 16 && (psx_read_byte(kIndex) & 0x20u); ++i) r.push_back(uint8_t(psx_read_byte(kReg1)));
  return r;
}

inline std::string hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[4];
  for (uint8_t x : v) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", x);
    s += b;
  }
  return s;
}

// Runs until line 2 is raised (at most `limit` cycles, in steps of `step`); the flag, or 0 when nothing came.
inline uint8_t wait_irq(uint64_t limit = 40000000, uint64_t step = 1000) {
  for (uint64_t t = 0; t < limit && !line2(); t += step) run(step);
  return line2() ? flag() : 0;
}

// Issues a command and waits for its first response; returns the flag and leaves the response unread and unacked.
inline uint8_t issue(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
  command(cmd, params);
  return wait_irq();
}

// Issues a command, takes its first response and acknowledges it.
inline std::vector<uint8_t> exchange(uint8_t cmd, std::initializer_list<uint8_t> params = {}, uint8_t* irq = nullptr) {
  const uint8_t f = issue(cmd, params);
  if (irq) *irq = f;
  std::vector<uint8_t> r = response();
  ack();
  return r;
}

inline uint8_t bcd(uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); }
// Setloc to `lba`, its response taken and acknowledged.
inline std::vector<uint8_t> setloc(uint32_t lba) {
  const uint32_t a = lba + 150;
  return exchange(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
}

// The SPU's CD audio input: interleaved left, right frames, oldest first.
inline std::vector<int16_t> cd_input() {
  std::vector<uint8_t> b(spu_cd_snapshot_bytes());
  spu_cd_snapshot_write(b.data());
  std::vector<int16_t> v((b.size() - 4) / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(uint16_t(b[4 + 2 * i] | b[5 + 2 * i] << 8));
  return v;
}

// The controller's whole state as its snapshot writes it: equal before and after means untouched.
inline std::vector<uint8_t> controller_state() {
  std::vector<uint8_t> b(cdrom_snapshot_bytes());
  cdrom_snapshot_write(b.data());
  return b;
}

// The user bytes of sectors [lba, lba + count) of the 40-sector raw fixture (zeros past its end).
inline std::vector<uint8_t> fixture_run(uint32_t lba, uint32_t count) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> s = lba + i < 40 ? tovrik_cdrom_fixture_user(lba + i) : std::vector<uint8_t>(2048, 0);
    v.insert(v.end(), s.begin(), s.end());
  }
  return v;
}

}  // namespace cdt
