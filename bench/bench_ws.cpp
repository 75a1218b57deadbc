// Widescreen engine cost: one frame of 3000 drawing commands in a 2000-node ordering table, walked as the DMA
// linked-list transfer does (prepass, header and node validation, every word with its guest address), into a
// null back end; widescreen off against stretch mode with HUD squash, automatic UI squashing and HUD tags.
// The counter "ns_per_command" compares the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/gte_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "gpu_bench_support.h"

namespace {
std::vector<uint32_t> s_ram(0x200000 / 4);
}

// Guest memory as the widescreen engine reads it.
extern "C" {
uint32_t g_psx_ram_size = 0x200000;
uint32_t psx_read_word(uint32_t a) { return s_ram[((a & 0x1FFFFFFF) % 0x200000) / 4]; }
uint32_t psx_read_half(uint32_t a) { return (psx_read_word(a & ~3u) >> ((a & 2) * 8)) & 0xFFFF; }
uint32_t psx_read_byte(uint32_t a) { return (psx_read_word(a & ~3u) >> ((a & 3) * 8)) & 0xFF; }
bool gte_nclip_zero_positive(bool, uint32_t) { return false; }
bool gte_nclip_native_wide_sign(int32_t, int*) { return false; }
bool gte_nclip_native_wide_previous_sign(int32_t, int*) { return false; }
}

namespace {

constexpr uint32_t kListStart = 0x100000;
uint32_t xy(int x, int y) { return (uint32_t)(x & 0x7FF) | ((uint32_t)(y & 0x7FF) << 16); }

// 1000 depth slots (empty nodes), each followed by one node of three commands: a world triangle, a textured
// quad and, in the last slots, HUD sprites and glyphs. Returns the header addresses of the command nodes.
std::vector<uint32_t> build_table() {
  std::vector<uint32_t> packets;
  uint32_t a = kListStart;
  unsigned seed = 7;
  const auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (unsigned)n);
  };
  for (int slot = 0; slot < 1000; ++slot) {
    const uint32_t empty = a, node = a + 4;
    std::vector<uint32_t> w;
    const int x = rnd(300), y = rnd(220);
    if (slot < 990) {
      w = {0x20808080, xy(x, y),      xy(x + 16, y), xy(x, y + 16), 0x2C808080,       xy(x, y),
           0x00100000, xy(x + 16, y), 0x00850010,    xy(x, y + 16), 0x1000,           xy(x + 16, y + 16),
           0x1010,     0x64808080,    xy(x, y),      0x00200000,    (16u << 16) | 16u};
    } else {
      w = {0x74808080,
           xy(8 + slot % 10 * 12, 200),
           0x78000010,
           0x74808080,
           xy(20 + slot % 10 * 12, 200),
           0x78000018,
           0x64808080,
           xy(280, 8),
           0x78000000,
           (12u << 16) | 24u};
    }
    const uint32_t next = node + 4 + 4 * (uint32_t)w.size();
    s_ram[empty / 4] = (0u << 24) | node;
    s_ram[node / 4] = ((uint32_t)w.size() << 24) | (slot == 999 ? 0xFFFFFFu : next);
    for (size_t i = 0; i < w.size(); ++i) s_ram[node / 4 + 1 + i] = w[i];
    packets.push_back(node);
    a = next;
  }
  return packets;
}

void run_frame() {
  gpu_ws_begin_linked_list();
  gpu_ws_prepass_linked_list(kListStart);
  uint32_t a = kListStart;
  for (;;) {
    const uint32_t header = psx_read_word(a), n = header >> 24;
    gpu_ws_validate_linked_list_header(a, header);
    gpu_set_gp0_linked_list_node(a, n);
    gpu_ws_validate_linked_list_node(a, n);
    for (uint32_t i = 0; i < n; ++i) {
      gpu_set_gp0_source(a + 4 + 4 * i);
      gpu_write_gp0(psx_read_word(a + 4 + 4 * i));
    }
    if ((header & 0xFFFFFF) == 0xFFFFFF) break;
    a = header & 0xFFFFFF;
  }
  gpu_set_gp0_source(0xFFFFFFFFu);
  gpu_ws_end_linked_list();
}

void BM_WsFrame(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  gr_use_table_for_tests(&NULL_BACKEND, 0);
  gpu_reset_state(1);
  gpu_ws_reset_for_tests();
  gpu_write_gp1(0x03000000);
  gpu_write_gp1(0x08000001);
  for (uint32_t w : {0xE3000000u, 0xE4000000u | 319u | (239u << 10)}) gpu_write_gp0(w);
  const std::vector<uint32_t> packets = build_table();
  if (on) {
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_configure(16, 9, 0, 1, 1);
  }
  for (auto _ : state) {
    if (on)
      for (size_t i = 0; i < packets.size(); i += 50) gpu_ws_tag_hud_prim(packets[i], 1);
    run_frame();
  }
  state.counters["ns_per_command"] =
      benchmark::Counter((double)state.iterations() * 3000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  gpu_ws_reset_for_tests();
  gr_use_table_for_tests(nullptr, 0);
}
BENCHMARK(BM_WsFrame)->Arg(0)->Arg(1)->ArgName("widescreen")->Unit(benchmark::kMicrosecond);

// The interpreter asks at every instruction of a kind whether its pc is a site: a binary search over 256 sites.
void BM_WsSiteLookup(benchmark::State& state) {
  std::vector<uint32_t> sites;
  for (uint32_t i = 0; i < 256; ++i) sites.push_back(0x80010000u + 0x40 * i);
  gpu_ws_set_cull_screen_x_sites(sites.data(), 256);
  uint32_t pc = 0x80010000u, hits = 0;
  for (auto _ : state) {
    hits += psx_ws_is_cull_screen_x_site(pc);
    pc += 0x14;
    if (pc > 0x80014000u) pc = 0x80010000u;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed((int64_t)state.iterations());
  gpu_ws_cull_reset_for_tests();
}
BENCHMARK(BM_WsSiteLookup);

void BM_WsAspectCone(benchmark::State& state) {
  int32_t ox = -2000, inside = 0;
  for (auto _ : state) {
    inside += psx_ws_aspect_cone_contains(ox, 1000, 20, 300, 4000, -200, 922, 53);
    ox = ox >= 2000 ? -2000 : ox + 7;
  }
  benchmark::DoNotOptimize(inside);
  state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_WsAspectCone);
}  // namespace
