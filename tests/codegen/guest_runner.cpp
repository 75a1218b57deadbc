// The test runtime of the generated-code tests: the guest session of the program (an empty BIOS backend, RAM
// loaded from the EXE, the text guard armed with the image the module was compiled from), run with the title
// module required or removed, and the state both paths must agree on collected from guest memory.
#include "guest_runner.h"

#include <array>
#include <cstring>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "psx_game_dispatch.h"
#include "guest_results.h"
#include "host/guest_session.h"

static_assert(Tovrik::kGuestSessionReturn == GUEST_RUNNER_RETURN && Tovrik::kGuestSessionStackTop == GUEST_STACK_TOP,
              "the session enters programs the way crt0 returns");

uint32_t crc32_bytes(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return ~c;
}

uint32_t GuestRun::word(uint32_t address) const {
  uint32_t off = address - GUEST_RESULT_BASE;
  if (off + 4 > results.size()) return 0xDEADDEADu;
  return results[off] | results[off + 1] << 8 | results[off + 2] << 16 | uint32_t(results[off + 3]) << 24;
}

GuestRun run_guest(const std::string& exe_path, bool native) {
  GuestRun out;
  Tovrik::GuestSessionOptions options;
  options.title = native ? Tovrik::GuestTitleMode::Require : Tovrik::GuestTitleMode::Off;
  const uint64_t continued0 = g_psx_title_continues, called0 = g_psx_title_calls, tail0 = g_disp_tail_seq;
  Tovrik::GuestSessionResult r = Tovrik::guest_session_run(exe_path, options);
  out.continued = g_psx_title_continues - continued0;
  out.called = g_psx_title_calls - called0;
  out.dispatch_tail_seq = g_disp_tail_seq - tail0;
  // The run's last dispatches, oldest first (the ring's slots rotate with the count of earlier runs).
  // Field by field: a record's padding is whatever its copy left there.
  std::vector<uint32_t> tail;
  for (uint64_t k = out.dispatch_tail_seq < 128 ? out.dispatch_tail_seq : 128; k > 0; k--) {
    const DispTailRecord& t = g_disp_tail[(g_disp_tail_seq - k) & 0x7F];
    tail.insert(tail.end(), {uint32_t(t.cycle), uint32_t(t.cycle >> 32), t.target, t.ra, t.sp});
  }
  out.dispatch_tail_crc = crc32_bytes(reinterpret_cast<const uint8_t*>(tail.data()), tail.size() * sizeof(uint32_t));
  out.cycles = r.cycles;
  if (r.exit == Tovrik::GuestExit::NotRun) {
    out.error = exe_path + ": " + r.error;
    return out;
  }
  out.text_image_registered = r.text_image_registered;
  out.bb_defer_after = r.bb_defer_after;
  out.batch_after = r.batch_after;
  out.run_seconds = r.run_seconds;
  std::memcpy(out.gpr, r.gpr, sizeof out.gpr);
  out.hi = r.hi;
  out.lo = r.lo;
  out.interpreted = r.interpreted;
  out.compiled_dispatches = r.compiled_dispatches;

  out.ram_crc = crc32_bytes(g_psx_ram, 0x200000u);
  out.results.assign(g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFFu), g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFFu) + 4096);
  char tty[4096];
  uint64_t total = 0;
  uint32_t n = psx_guest_tty_snapshot(tty, sizeof tty, &total);
  out.tty.assign(tty, n < sizeof tty ? n : sizeof tty);
  return out;
}
