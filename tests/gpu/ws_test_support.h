// Shared fixture of the widescreen tests: a fake guest RAM the engine reads packets and state words from, a
// recording back end, a 320 x 240 15-bit display, and helpers to place GP0 packets in RAM and run them with their
// guest address.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "gpu_test_support.h"

namespace wstest {

// What the GTE's NCLIP record answers.
struct NclipFake {
  bool zero_positive = false, known = false;
  int sign = 0, previous_sign = 0;
};
extern NclipFake g_nclip;
// What the precise-geometry tracker was told.
struct PgxpFake {
  int tracking = -1, scope_begins = 0, scope_ends = 0;
  bool scope_ok = true;
};
extern PgxpFake g_pgxp;

// The fake RAM (2 MiB), addressed physically; KSEG0 and KSEG1 addresses mirror it.
void ram_write(uint32_t addr, uint32_t word);
uint32_t ram_read(uint32_t addr);
void ram_clear();
// Writes a packet after a header word at `addr`: header (words.size() << 24 | next), then the words.
void put_packet(uint32_t addr, std::initializer_list<uint32_t> words, uint32_t next = 0xFFFFFF);
// Feeds a packet to GP0 with each word's guest address (the first command word at `addr` + 4), as DMA does.
void run_packet(uint32_t addr);
// Sets the host frame counter.
void set_frame(uint64_t f);
// Makes the last call to run_packet's command current again (gp0_cmd_buf, source, word count) without drawing.
void make_current(uint32_t addr);

class WsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Display width 320 (or 368), height 240, enabled, 15-bit.
  static void display(int width = 320, bool depth24 = false);
};

}  // namespace wstest
