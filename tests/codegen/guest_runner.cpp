// The test runtime of the generated-code tests: a BIOS backend without compiled BIOS functions (every address goes
// to the title glue and the dirty-RAM dispatcher), RAM loaded from the EXE, and the text guard armed with the image
// the module was compiled from.
#include "guest_runner.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "guest_results.h"
#include "psx_bios_dispatch.h"
#include "psx_game_dispatch.h"

extern "C" {
// The title module's tables and the image it was compiled from (generated).
extern const PsxGameModule* psx_game_module_installed(void);
extern const uint8_t k_psx_game_text_image[];
extern const uint32_t k_psx_game_text_start, k_psx_game_text_size;
// Instructions the interpreter has run.
extern uint64_t g_dirty_ram_insns_run;

// Every call into compiled title code passes here (the link wraps the glue's symbol).
int __real_psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
static uint64_t s_compiled_dispatches;
int __wrap_psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
  int ran = __real_psx_dispatch_game_compiled(ctx, address);
  if (ran) s_compiled_dispatches++;
  return ran;
}

}

namespace {

PsxBiosImage s_image = {0, 0, 0, 0, 0, 524288, 0, 0, "", "codegen-test", 0};
const PsxBiosDispatchEntry s_no_functions[1] = {{0, 0, nullptr}};
const PsxBiosDispatchModule s_module = {s_no_functions, 0, &s_image, 0, 0, 0};

void test_dispatch(CPUState* c, uint32_t t) { psx_bios_dispatch_frame(&s_module, c, t, 0); }
void test_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_bios_dispatch_frame(&s_module, c, t, r); }
const PsxBiosBackend s_backend = {&s_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0, 0};

CPUState s_ctx;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24;
}

std::string zero_bios_path() {
  const char* tmp = std::getenv("TOVRIK_TEST_TMP");
  std::string dir = tmp ? tmp : ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<uint8_t> zero(524288, 0);
  // One file per process: the tests of one program run in parallel processes.
  std::string path = dir + "/zero_bios_" + std::to_string(::getpid()) + ".bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(zero.data(), 1, zero.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace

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
  std::vector<uint8_t> exe = read_file(exe_path);
  if (exe.size() < 2048u) {
    out.error = exe_path + ": not a PS-X EXE";
    return out;
  }
  uint32_t entry = le32(exe, 0x10), load = le32(exe, 0x18), size = le32(exe, 0x1C);
  if (exe.size() < 2048u + size || (load & 0x1FFFFFu) + size > 0x200000u) {
    out.error = exe_path + ": image does not fit";
    return out;
  }

  const std::string bios = zero_bios_path();
  memory_init(bios.c_str());
  std::remove(bios.c_str());
  psx_cycles_reset_for_boot();
  psx_guest_tty_reset();
  std::memset(&s_ctx, 0, sizeof s_ctx);
  s_ctx.load_delay_last_reg = 32;
  s_ctx.read_word = psx_read_word;
  s_ctx.write_word = psx_write_word;
  s_ctx.read_half = psx_read_half;
  s_ctx.write_half = psx_write_half;
  s_ctx.read_byte = psx_read_byte;
  s_ctx.write_byte = psx_write_byte;
  memory_set_sr_ptr(&s_ctx.cop0[12]);
  std::memcpy(g_psx_ram + (load & 0x1FFFFFu), exe.data() + 2048, size);

  static const PsxGameModule* module = psx_game_module_installed();
  if (native) {
    if (k_psx_game_text_start != load || k_psx_game_text_size != size ||
        std::memcmp(k_psx_game_text_image, exe.data() + 2048, size) != 0) {
      out.error = "the title module was compiled from another image than " + exe_path;
      return out;
    }
    psx_game_module_install(module);
    g_text_image_lo = load & 0x1FFFFFFFu;
    g_overlay_region_floor = 0x200000u;
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, k_psx_game_text_image, size);
  } else {
    // No title module: the program is plain RAM code below the (empty) text image, which the dirty-RAM
    // dispatcher interprets.
    psx_game_module_install(nullptr);
    g_text_image_lo = 0x200000u;
    g_overlay_region_floor = 0x200000u;
  }
  out.text_image_registered = dirty_ram_text_image_registered() != 0;

  psx_bios_register(&s_backend);
  psx_bios_activate(&s_backend);
  uint64_t insns0 = g_dirty_ram_insns_run;
  s_compiled_dispatches = 0;
  // The program returns to this address with the stack it set up, which ends the dispatch.
  s_ctx.gpr[31] = GUEST_RUNNER_RETURN;
  s_ctx.gpr[29] = GUEST_STACK_TOP;
  auto t0 = std::chrono::steady_clock::now();
  psx_dispatch_call(&s_ctx, entry, GUEST_RUNNER_RETURN);
  out.run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.bb_defer_after = g_psx_cyc_bb_defer;
  out.batch_after = g_psx_cyc_batch;

  std::memcpy(out.gpr, s_ctx.gpr, sizeof out.gpr);
  out.hi = s_ctx.hi;
  out.lo = s_ctx.lo;
  out.ram_crc = crc32_bytes(g_psx_ram, 0x200000u);
  out.results.assign(g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFFu), g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFFu) + 4096);
  char tty[4096];
  uint64_t total = 0;
  uint32_t n = psx_guest_tty_snapshot(tty, sizeof tty, &total);
  out.tty.assign(tty, n < sizeof tty ? n : sizeof tty);
  out.interpreted = g_dirty_ram_insns_run - insns0;
  out.compiled_dispatches = s_compiled_dispatches;
  psx_game_module_install(module);
  return out;
}
