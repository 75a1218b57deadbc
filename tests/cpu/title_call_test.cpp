// The title path's kept answers against the switches of the CPU and core: each writer, flipping its switch while
// a directly called body runs, sends that body's return to the dispatcher loop.
#include "core/bios_hle.h"
#include "core/idle_skip.h"
#include "core/idle_skip_quick.h"
#include "cpu/lockstep_api.h"
#include "cpu/title_call_fixture.h"

namespace {

using namespace title_call;

// The fixture's module with F's return block left out of the index.
uint16_t s_index_without_back[0x100 / 4 + 1];
PsxGameModule s_module_without_back;

// A word of F's return block changed without the bus: no code-change note, so only the bytes tell.
void change_back_silently() {
  const uint32_t word = 0x24420063u;
  std::memcpy(g_psx_ram + (kBack & 0x1FFFFFu), &word, 4);
}
void restore_words() {
  g_overlay_region_floor = 0x200000;
  g_text_image_lo = 0;
  code_check_words_take();
}

TEST_F(TitleCall, ASwitchFlippedWhileTheCalleeRunsSendsItsReturnToTheLoop) {
  std::memcpy(s_index_without_back, s_index, sizeof s_index_without_back);
  s_index_without_back[(kBack - kF) / 4] = 0;
  s_module_without_back = s_module;
  s_module_without_back.dispatch_index = s_index_without_back;
  const uint32_t saved_deliver = psx_bios_image.deliver_event_ret, saved_shell = psx_bios_image.shell_entry_phys;
  const TitleCall::Flip cases[] = {
      {"the function lockstep's window", [] { ls_func_set_window(0x80000000u, 0x80100000u); },
       [] { ls_func_set_window(0, 0); }},
      {"an interpreted span over the return block", [] { dirty_ram_span_set(kBack & 0x1FFFFFFFu, kBack + 8); },
       [] { dirty_ram_span_set(0, 0); }},
      {"the VSync query routine moved to the return block", [] { psx_vsync_query_hle_configure(kBack, 0, 0, 0, 0); },
       [] { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); }},
      {"the BIOS HLE hook's boot skip, the shell's entry at the return block",
       [] {
         psx_bios_image.shell_entry_phys = kBack & 0x1FFFFFFFu;
         psx_bios_hle_configure(0, 1);
       },
       [] {
         psx_bios_hle_configure(0, 0);
         psx_bios_image.shell_entry_phys = 0;
       }},
      {"the return block's code changed", [] { psx_write_word(kBack, 0x24420063u); }, [] {}},
      {"the title's start mark awaited", [] { fntrace_set_game_range(0x80060000u, 0, 0); },
       [] { fntrace_set_game_range(0, 0, 0); }},
      {"a bail set", [] { g_psx_call_bail = 1; }, [] { g_psx_call_bail = 0; }},
      {"the dispatcher's environment reset (its recursion limit unread)", [] { dirty_ram_dispatch_env_reset(); },
       [] {}},
      {"the title module replaced by one without the return block (the code check's generation alone moves)",
       [] { psx_game_module_install(&s_module_without_back); }, [] { psx_game_module_install(&s_module); }},
      // The code check's four words are read by no kept yes: their writer takes them, and so moves the generation.
      {"the overlay floor lowered under the return block, its code changed silently",
       [] {
         change_back_silently();
         g_overlay_region_floor = kF & 0x1FFFFFFFu;
         code_check_words_take();
       },
       restore_words},
      {"the image's first byte raised above the return block, its code changed silently",
       [] {
         change_back_silently();
         g_text_image_lo = (kBack & 0x1FFFFFFFu) + 4;
         code_check_words_take();
       },
       restore_words},
  };
  // An event return to deliver to: the HLE hook installs.
  check_flips(cases, [] { psx_bios_image.deliver_event_ret = 0x80001234u; });
  psx_bios_image.deliver_event_ret = saved_deliver;
  psx_bios_image.shell_entry_phys = saved_shell;
}

// The BIOS HLE hook, on by default, acts only at the vectors and the shell's entry: elsewhere the calls and returns
// go on without the loop with it installed, and at the shell's entry (boot skip) the call goes to the loop.
TEST_F(TitleCall, TheBiosHleHookRefusesOnlyWhereItActs) {
  const PsxBiosImage saved = psx_bios_image;
  psx_bios_image.deliver_event_ret = 0x80001234u;
  psx_bios_image.shell_entry_phys = 0x00030000u;  // none of the bodies'
  psx_bios_hle_configure(1, 1);
  ASSERT_TRUE(psx_bios_hle_enabled() && psx_bios_hle_boot_skip_enabled());
  ctx.gpr[29] = 0x801FFF00u;
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    const uint64_t calls0 = g_psx_title_calls;
    const Seen seen = run();
    EXPECT_EQ(seen.answer, 1) << "the return went on in F, not through the loop";
    EXPECT_EQ(seen.g_runs, 1);
    EXPECT_EQ(g_psx_title_calls, calls0 + 1);
    EXPECT_EQ(ctx.pc, kFrameEnd);
  }
  // The shell's entry at G's: the hook may take the call there, so the loop gets it (the hook's own test is the
  // loop's to make).
  psx_bios_image.shell_entry_phys = kG & 0x1FFFFFFFu;
  psx_bios_hle_configure(1, 1);
  const uint64_t calls0 = g_psx_title_calls;
  const Seen seen = run();
  EXPECT_EQ(g_psx_title_calls, calls0) << "no direct call at the shell's entry";
  EXPECT_EQ(seen.answer, 0);
  EXPECT_EQ(seen.g_runs, 0);
  psx_bios_hle_configure(0, 0);
  psx_bios_image = saved;
}

// The title path keeps a yes at G's entry (for F's call) and at F's return block (for G's return). Neither may
// answer the other kind of transfer: a JR of G back to its entry (no resume point of G) or a JAL to F's return
// block (no function entry) would enter a body at an address it has no block or entry for.
TEST_F(TitleCall, AKeptYesAnswersOnlyItsOwnKindOfTransfer) {
  static CPUState* s_ctx;
  static int s_jr, s_jal;
  s_ctx = &ctx;
  s_jr = s_jal = -1;
  ctx.gpr[29] = 0x801FFF00u;
  for (int k = 0; k < 2; k++) ASSERT_EQ(run().answer, 1);
  for (const uint32_t x : {kG, kBack})
    ASSERT_EQ(g_psx_native_verdicts[(x >> 2) & (PSX_NATIVE_VERDICTS - 1)].next_module, &kNoTable)
        << std::hex << x << ": the yes is kept";
  // Each as G's L_continue and L_call make it: its exit's deferral first, then the deferral back.
  g_flip = [] {
    const uint32_t pc = s_ctx->pc;
    g_psx_cyc_bb_defer--;
    s_ctx->pc = kG;
    s_jr = psx_title_continue(s_ctx, body_g);
    s_ctx->pc = kBack;
    s_jal = psx_title_call(s_ctx, body_g, body_f);
    g_psx_cyc_bb_defer++;
    s_ctx->pc = pc;
  };
  const uint64_t continues0 = g_psx_title_continues, calls0 = g_psx_title_calls;
  const Seen seen = run();
  g_flip = nullptr;
  EXPECT_EQ(s_jr, 0) << "a JR of G to its own entry";
  EXPECT_EQ(s_jal, 0) << "a JAL to F's return block";
  EXPECT_EQ(seen.answer, 1) << "the call itself is untouched";
  EXPECT_EQ(g_psx_title_continues, continues0 + 2) << "the call and its return, nothing for the refused ones";
  EXPECT_EQ(g_psx_title_calls, calls0 + 1);
}

// A JR of F to its own return block (kept after the quiet runs): 2 only when nothing was called out, so F keeps
// its block view; a safe point whose host polls are due or that takes the full check calls out, and F must reopen.
TEST_F(TitleCall, AContinueSaysWhetherItCalledOut) {
  ctx.gpr[29] = 0x801FFF00u;
  for (int k = 0; k < 2; k++) ASSERT_EQ(run().answer, 1);
  static int s_answers[3];
  g_on_resume = [](CPUState* c) {
    g_on_resume = nullptr;
    const uint32_t pc = c->pc;
    const uint32_t polls = s_fast_polls_left;
    int* a = s_answers;
    g_psx_cyc_bb_defer--;  // the exit's deferral, as L_continue makes it
    c->pc = kBack;
    *a++ = psx_title_continue(c, body_f);
    s_fast_polls_left = 1;  // this check's host polls are due
    c->pc = kBack;
    *a++ = psx_title_continue(c, body_f);
    s_fast_polls_left = polls;
    i_mask = i_stat = 1u;  // a pending interrupt IEc lets through: the full check
    c->cop0[12] |= 0x401u;
    c->pc = kBack;
    *a++ = psx_title_continue(c, body_f);
    g_psx_cyc_bb_defer++;
    c->pc = pc;
  };
  s_answers[0] = s_answers[1] = s_answers[2] = -1;
  const uint64_t continues0 = g_psx_title_continues;
  run();
  EXPECT_EQ(s_answers[0], 2) << "quiet: the view holds";
  EXPECT_EQ(s_answers[1], 1) << "host polls";
  EXPECT_EQ(s_answers[2], 1) << "the full check";
  EXPECT_EQ(g_psx_title_continues, continues0 + 5) << "the call, its return and the three continues";
}

// With idle skip on every entry's check is the detector's note: one that only starts its candidate again at the
// return block (the last note was elsewhere, at another cycle) calls nothing out, so F keeps its view.
TEST_F(TitleCall, AContinueUnderIdleSkipsQuickNoteKeepsTheView) {
  ctx.gpr[29] = 0x801FFF00u;
  for (int k = 0; k < 2; k++) ASSERT_EQ(run().answer, 1);
  static int s_answer;
  static uint32_t s_note_pc;
  g_on_resume = [](CPUState* c) {
    g_on_resume = nullptr;
    const uint32_t pc = c->pc;
    g_psx_cyc_bb_defer--;
    g_idle_skip_enabled = 1;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, true);
    // A first note for the detector's whole test, then one elsewhere: the return block's note is then quick.
    c->pc = kBack;
    (void)psx_title_continue(c, body_f);
    psx_cycle_count += 2;
    psx_check_interrupts_at(c, kG);
    psx_cycle_count += 2;
    c->pc = kBack;
    s_answer = psx_title_continue(c, body_f);
    s_note_pc = g_idle_quick.pc;
    g_idle_skip_enabled = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, false);
    g_psx_cyc_bb_defer++;
    c->pc = pc;
  };
  s_answer = -1;
  run();
  EXPECT_EQ(s_note_pc, kBack) << "the detector's candidate starts again at the return block";
  EXPECT_EQ(s_answer, 2) << "the quick note called nothing out";
}

}  // namespace
