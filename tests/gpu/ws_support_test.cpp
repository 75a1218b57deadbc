// Fakes of the guest memory the widescreen engine reads, and the shared fixture of the widescreen tests.
#include <cstring>

#include "cpu/pgxp_api.h"
#include "gpu/gpu_backend.h"
#include "host/host_values.h"
#include "ws_test_support.h"

namespace {
// Fakes guest memory and the tracker and GTE calls for the widescreen engine, and gives its tests
// a common starting state. One 2 MiB word array backs the read functions, the half-word write and
// the ram_ helpers, so what put_packet writes can be read back by address. run_packet executes
// such a packet through GP0, while make_current just loads it as the current command for direct
// lookups. SetUp resets the engine first, then clears RAM and sets the frame and display.
std::vector<uint32_t> s_ram(0x200000 / 4);
}

extern "C" {
uint32_t g_psx_ram_size = 0x200000;
// The mask drops the segment bits, so 0x80002000 and 0x2000 name the same word, and the modulo
// wraps addresses past 2 MiB.
uint32_t psx_read_word(uint32_t addr) { return s_ram[((addr & 0x1FFFFFFF) % 0x200000) / 4]; }
// With 0x1234FFF6 stored at 0x6000, address 0x6000 yields 0xFFF6 and 0x6002 yields 0x1234.
uint32_t psx_read_half(uint32_t addr) { return (psx_read_word(addr & ~3u) >> ((addr & 2) * 8)) & 0xFFFF; }
uint32_t psx_read_byte(uint32_t addr) { return (psx_read_word(addr & ~3u) >> ((addr & 3) * 8)) & 0xFF; }
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t a) { return a & 0x1FFFFC; }
int g_psx_render_pass_active = 0;
uint32_t g_psx_store_slow = 0;  // the switch's store fold, kept by the tests that set it
void pgxp_set_projection_tracking(bool on) { wstest::g_pgxp.tracking = on ? 1 : 0; }
bool pgxp_projective_scope_begin(PgxpProjectiveScope* s) {
  wstest::g_pgxp.scope_begins++;
  if (s) s->active = 1;
  return wstest::g_pgxp.scope_ok;
}
void pgxp_projective_scope_end(PgxpProjectiveScope*) { wstest::g_pgxp.scope_ends++; }
void psx_host_write_half(uint32_t addr, uint32_t value) {
  uint32_t& w = s_ram[((addr & 0x1FFFFFFF) % 0x200000) / 4];
  const uint32_t shift = (addr & 2) * 8;
  w = (w & ~(0xFFFFu << shift)) | ((value & 0xFFFF) << shift);
}
bool gte_nclip_zero_positive(bool, uint32_t) { return wstest::g_nclip.zero_positive; }
bool gte_nclip_native_wide_sign(int32_t, int* out) {
  *out = wstest::g_nclip.sign;
  return wstest::g_nclip.known;
}
bool gte_nclip_native_wide_previous_sign(int32_t, int* out) {
  *out = wstest::g_nclip.previous_sign;
  return wstest::g_nclip.known;
}
}

namespace wstest {
NclipFake g_nclip;
PgxpFake g_pgxp;

void ram_write(uint32_t addr, uint32_t word) { s_ram[((addr & 0x1FFFFFFF) % 0x200000) / 4] = word; }
uint32_t ram_read(uint32_t addr) { return psx_read_word(addr); }
void ram_clear() { std::fill(s_ram.begin(), s_ram.end(), 0u); }

void put_packet(uint32_t addr, std::initializer_list<uint32_t> words, uint32_t next) {
  // Linked-list header: the word count in the top byte, the next packet's address in the low 24
  // bits.
  ram_write(addr, ((uint32_t)words.size() << 24) | (next & 0xFFFFFF));
  uint32_t a = addr + 4;
  for (uint32_t w : words) {
    ram_write(a, w);
    a += 4;
  }
}

void run_packet(uint32_t addr) {
  const uint32_t n = ram_read(addr) >> 24;
  for (uint32_t i = 0; i < n; ++i) {
    gpu_set_gp0_source(addr + 4 + 4 * i);
    gpu_write_gp0(ram_read(addr + 4 + 4 * i));
  }
  // Drops the source address, so words sent later without one are not taken for part of this
  // packet.
  gpu_set_gp0_source(0xFFFFFFFFu);
}

void make_current(uint32_t addr) {
  const uint32_t n = ram_read(addr) >> 24;
  for (uint32_t i = 0; i < n && i < 16; ++i) g_gpu.gp0_cmd_buf[i] = ram_read(addr + 4 + 4 * i);
  g_gpu.gp0_words_needed = n;
  // Lookups go by the address of the first command word, not of the header before it.
  g_gpu.gp0_cmd_source_addr = (int32_t)(addr + 4);
}

void set_frame(uint64_t f) { s_frame_count = f; }

void WsTest::SetUp() {
  gputest::reset_gpu_recording();
  gpu_ws_reset_for_tests();
  ram_clear();
  set_frame(5000);
  display();
  g_split_recent_left_age = g_split_recent_right_age = 255;
  // Cleared last, so that calls recorded during the setup do not reach the test's checks.
  gputest::backend_calls().clear();
}

void WsTest::TearDown() { gpu_ws_reset_for_tests(); }

void WsTest::display(int width, bool depth24) {
  gpu_write_gp1(0x03000000);  // display on
  uint32_t mode = width == 368 ? 0x40u : 0x01u;
  if (depth24) mode |= 0x10;
  gpu_write_gp1(0x08000000 | mode);
  if (width == 368)
    gpu_write_gp1(0x06000000 | 512 | (3074u << 12));
  else
    gpu_write_gp1(0x06000000 | 512 | (3072u << 12));
}

}  // namespace wstest
