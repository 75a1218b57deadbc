// A direct title call and its return through the real title dispatcher: F calls G by psx_title_call, G runs a
// flip the test picks, and G's return goes on in F only while everything the loop would meet before F's return
// block stays quiet. check_flips runs each flip after the title path has kept its answers. Test thread only.
#pragma once
#include "cpu/fntrace_quiet.h"
#include "cpu/interp_fixture.h"
#include "cpu/title_verdicts.h"
#include "psx_bios_dispatch.h"
#include "core/code_tracking.h"

namespace title_call {

using namespace mips;

constexpr uint32_t kF = 0x80040000u, kBack = kF + 0x10, kG = kF + 0x80, kFrameReturn = 0x80001000u,
                   kFrameEnd = 0x80050000u;

// What one run saw: psx_title_call's answer, G's runs, F entered at its return block by the loop.
struct Seen {
  int answer = -1, g_runs = 0, resumed = 0;
};
inline Seen g_seen;
inline void (*g_flip)() = nullptr;
// Run by F when the loop or G's return goes on at F's return block, as F's own code there.
inline void (*g_on_resume)(CPUState*) = nullptr;

// The bodies keep the generated code's deferral count and exits (L_exit, L_call).
inline void exit_defer() {
  if (g_psx_cyc_bb_defer > 0) g_psx_cyc_bb_defer--;
  if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

inline void body_g(CPUState* c) {
  g_psx_cyc_bb_defer++;
  c->pc = 0;
  g_seen.g_runs++;
  if (g_flip) g_flip();
  c->pc = c->gpr[31];
  exit_defer();
}

inline void body_f(CPUState* c) {
  g_psx_cyc_bb_defer++;
  if (c->pc == kBack) {
    g_seen.resumed++;
  } else {
    c->pc = 0;
    c->gpr[31] = kBack;
    c->pc = kG;
    exit_defer();
    g_seen.answer = psx_title_call(c, body_f, body_g);
    if (!g_seen.answer) return;
    g_psx_cyc_bb_defer++;
  }
  if (g_on_resume) g_on_resume(c);
  c->pc = kFrameEnd;
  exit_defer();
}

inline uint16_t s_index[0x100 / 4 + 1];
inline const PsxGameDispatchEntry s_entries[] = {
    {kF, 0, 0, 1, body_f, 1},
    {kBack, kBack, 0, 1, body_f, 1},
    {kG, 0, 1, 1, body_g, 1},
};
inline const PsxCodeRange s_ranges[] = {{kF, 0x80}, {kG, 0x80}};
inline PsxGameModule s_module;
inline uint8_t s_image[0x100];
inline const PsxBiosDispatchModule kNoTable{};

class TitleCall : public InterpTest {
 public:
  void SetUp() override {
    InterpTest::SetUp();
    g_overlay_region_floor = 0x200000;  // no page counts as changed: the code check answers without comparing bytes
    code_check_words_take();
    for (uint32_t i = 0; i < 0x100; i += 4) put(kF + i, {ADDIU(v0, v0, int32_t(i))});
    std::memcpy(s_image, g_psx_ram + 0x40000, sizeof s_image);
    dirty_ram_register_text_image(0x40000, s_image, sizeof s_image);
    std::memset(s_index, 0, sizeof s_index);
    s_index[0x00 / 4] = 1;
    s_index[0x10 / 4] = 2;
    s_index[0x80 / 4] = 3;
    s_module = PsxGameModule{0x40000, 0x100, s_index, s_entries, 3, s_ranges, 2};
    psx_game_module_install(&s_module);
  }
  void TearDown() override {
    g_flip = nullptr;
    g_on_resume = nullptr;
    dirty_ram_register_text_image(0, nullptr, 0);
    InterpTest::TearDown();
  }
  // F dispatched from a frame searching an empty BIOS table, as the frame's loop does.
  Seen run() {
    g_seen = Seen{};
    g_fntrace_spdom_prev_sp = ctx.gpr[29];
    g_psx_dispatch_title_module = &kNoTable;
    EXPECT_EQ(dirty_ram_dispatch(&ctx, kF, kFrameReturn), 1);
    return g_seen;
  }
  struct Flip {
    const char* name;
    void (*flip)();
    void (*restore)();
  };
  // Each flip, run by G after two quiet calls and returns (the second answered from what the first kept), must
  // send G's return to the loop, the call itself having gone ahead. before() runs after each case's fresh set-up.
  template <size_t N>
  void check_flips(const Flip (&cases)[N], void (*before)() = nullptr) {
    for (const Flip& c : cases) {
      SCOPED_TRACE(c.name);
      SetUp();
      if (before) before();
      ctx.gpr[29] = 0x801FFF00u;
      // Twice quiet: the second call and return are answered from what the first kept.
      for (int k = 0; k < 2; k++) {
        const uint64_t calls0 = g_psx_title_calls;
        const Seen quiet = run();
        EXPECT_EQ(quiet.answer, 1) << "run " << k;
        EXPECT_EQ(quiet.g_runs, 1);
        EXPECT_EQ(g_psx_title_calls, calls0 + 1);
        EXPECT_EQ(ctx.pc, kFrameEnd);
      }
      ASSERT_EQ(g_psx_native_verdicts[(kBack >> 2) & (PSX_NATIVE_VERDICTS - 1)].next_module, &kNoTable)
          << "the return's yes is kept";
      g_flip = c.flip;
      const uint64_t continues0 = g_psx_title_continues;
      const Seen flipped = run();
      g_flip = nullptr;
      c.restore();
      EXPECT_EQ(flipped.g_runs, 1) << "the call itself went ahead";
      EXPECT_EQ(flipped.answer, 0) << "the return must go to the loop";
      EXPECT_EQ(flipped.resumed, 0);
      EXPECT_EQ(ctx.pc, kBack) << "the loop takes the return address";
      EXPECT_EQ(g_psx_title_continues, continues0 + 1) << "only the call's own dispatch is counted";
      TearDown();
    }
  }
};

}  // namespace title_call
