// A native plugin reaching the render-pass entries the way the program offers them: its own shared object,
// registered from its constructor before main, activated by the session plan, called by the dispatcher when the
// interpreted title calls the frame function it hooks and by the vblank. Real GL on llvmpipe; the title's drawing
// code is the render-pass fixture's GP0 rectangle.
#include "core/machine_hook_calls.h"
#include "cpu_state.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_plan.h"
#include "platform/plat_time.h"
#include "plugin/render_plugin.h"
#include "present/present_hooks.h"
#include "psx_contract.h"
#include "render_pass_gl/render_pass_gl_fixture.h"

extern "C" {
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);
void mod_runtime_on_vblank(void);
}

using namespace rpgl;

namespace {

// The host front end's interpolation setters a frame of passes switches the blend mode with, in presentation's host
// table before main: this program has no host front end, and blending here is the double's.
bool accept_setters() {
  g_present_host_hooks.psx_mod_set_frame_interpolation_blend = [](uint32_t) { return 1; };
  g_present_host_hooks.psx_mod_set_frame_interpolation_source = [](uint32_t) { return 1; };
  g_present_host_hooks.psx_mod_set_frame_interpolation = [](uint32_t) { return 1; };
  return true;
}
const bool s_setters = accept_setters();

constexpr uint32_t kMain = 0x80032000u;

class RenderPassPlugin : public RenderPassGl {
 public:
  void TearDown() override {
    TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
    m.plan = TovrikV4::ModResolution{};
    m.initialized = false;
    TovrikV4::clear_function_entry_hooks();
    gl_renderer_stereo_set_presentation(0);
    RenderPassGl::TearDown();
  }
};

// No object with a destructor lives across the guest run: a pass may leave guest code by a non-local exit.
void run_title(CPUState* ctx) {
  uint32_t pc = kMain;
  for (int i = 0; i < 100 && pc; i++) {
    if (!dirty_ram_dispatch(ctx, pc, 0)) break;
    pc = ctx->pc;
  }
}

TEST_F(RenderPassPlugin, TheTitlesFrameCallDrawsAPairAndPassesThroughThePlugin) {
  EXPECT_EQ(render_plugin_log.activations, 0) << "registered, not yet active";
  // The title: main calls the frame function, which sets v1 and returns; main sets a0 and ends at address 0.
  ASSERT_EQ(guest_rect({int(RP_X), int(RP_Y), 16, 16}, 0x0000FF, 0x60, RP_LEFT_START), RP_LEFT_START + RP_DRAW_BYTES);
  ASSERT_EQ(guest_rect({int(RP_X), int(RP_Y), 16, 16}, 0x00FF00, 0x60, RP_RIGHT_START),
            RP_RIGHT_START + RP_DRAW_BYTES);
  put(RP_FRAME_FN, {mips::ADDIU(mips::v1, mips::zero, 7), mips::JR(mips::ra), mips::NOP});
  put(kMain, {mips::JAL(RP_FRAME_FN), mips::NOP, mips::ADDIU(mips::a0, mips::zero, 1), mips::JR(mips::zero),
              mips::NOP});
  const Rect rect{int(RP_X), int(RP_Y), int(RP_W), int(RP_H)};
  capture_size(rect);
  // A source frame has been presented, leaving the host a frame's time idle, and the next present is due: the
  // frame's passes have phases and a budget to plan with.
  g_blend.next_present = 1e6;
  render_pass_note_source_interval();
  render_pass_note_idle_ticks(plat_perf_frequency() / 60);
  const Snapshot before = snap(rect);

  mods_test::plan_with_plugin(RP_PLUGIN_ID, "test.render-pkg");
  mod_runtime_activate_plugins();
  ASSERT_EQ(mod_runtime_activation_error(), nullptr);
  EXPECT_EQ(render_plugin_log.activations, 1);
  EXPECT_EQ(render_plugin_log.status_at_activation, 0) << "render passes are ready";
  ASSERT_EQ(g_psx_mod_function_entry_hooks, 1u);

  run_title(&ctx);
  EXPECT_EQ(ctx.gpr[mips::v1], 7u) << "the hooked frame function still ran";
  EXPECT_EQ(ctx.gpr[mips::a0], 1u) << "and the title went on after it";
  ASSERT_EQ(render_plugin_log.frames, 1);
  EXPECT_EQ(render_plugin_log.pose_outside, 0) << "a pose outside a pass is refused";
  EXPECT_EQ(render_plugin_log.stereo, 1);
  EXPECT_EQ(render_plugin_log.eyes_seen, 3u);
  EXPECT_EQ(render_plugin_log.eye_offsets, 2);
  EXPECT_EQ(render_plugin_log.eye_spans, 2);
  EXPECT_GE(render_plugin_log.passes, 1);
  EXPECT_EQ(render_plugin_log.pass_poses, render_plugin_log.passes);
  EXPECT_EQ(render_plugin_log.pass_spans, render_plugin_log.passes);
  EXPECT_GT(render_plugin_log.last_phase, 0u);
  EXPECT_LT(render_plugin_log.last_phase, 65536u);
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_EQ(st.passes, uint64_t(render_plugin_log.passes) + 2) << "the two eyes and each kept pass committed";

  // The pair holds each eye's own drawing; the title's surfaces are as they were.
  const StereoPairStage* p = stereo_current_pair();
  ASSERT_NE(p, nullptr);
  const auto left = texture_rgb(p->eye_tex[0], p->eye_w[0], p->eye_h[0]);
  const auto right = texture_rgb(p->eye_tex[1], p->eye_w[1], p->eye_h[1]);
  EXPECT_GE(left[0], 0xE0);
  EXPECT_LT(left[1], 0x20);
  EXPECT_LT(right[0], 0x20);
  EXPECT_GE(right[1], 0xE0);
  EXPECT_TRUE(snap(rect) == before);

  // The vblank reaches the plugin, which switches the stereo presentation on.
  mod_runtime_on_vblank();
  EXPECT_EQ(render_plugin_log.vblanks, 1);
  EXPECT_EQ(render_plugin_log.presentation, 1);
  EXPECT_EQ(gl_renderer_stereo_mode(), 1);
}

}  // namespace
