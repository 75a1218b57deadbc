// The GPU, GTE, guest memory and VRAM view commands through the real server, over the real GPU front end:
// an image upload and a Gouraud-shaded quad sent through GP0, then the histories, the quad capture, VRAM, guest
// words and the fixed answers of the empty capture and GTE rings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "debug/debug_ask.h"
#include "debug/debug_client.h"
#include "debug/debug_internal.h"
#include "cpu/gte_api.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "gpu/ws_cull.h"

using ojson = nlohmann::ordered_json;

namespace {

ojson ask(const std::string& line) { return debug_ask(line); }

// A 16x16 upload at (640, 0) whose pixel n is 0x1000 + n, and one shaded quad, through GP0 on the pump's thread
// stopped (the commands and the GPU share the guest thread).
void draw(DebugTestServer& s) {
  s.pumping.store(false);
  s.settle();
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(0x00000280u);  // y 0, x 640
  gpu_write_gp0(0x00100010u);  // 16 x 16
  // Two pixels go in one word, the left one in the low half: n = 0 sends 0x10011000. The 256
  // pixels need exactly 128 words; with fewer, the GPU would take the commands that follow as
  // image data.
  for (uint32_t n = 0; n < 256; n += 2) gpu_write_gp0((0x1000u + n) | (0x1001u + n) << 16);
  gpu_write_gp0(0xE3000000u);  // draw area 0,0 ..
  // The lower right corner is 319,239, with y starting at bit 10.
  gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
  // The first word carries both the command and the first colour. After it vertices and colours
  // alternate, each vertex with y in the high half: 0x000A0040 is x 64, y 10.
  gpu_write_gp0(0x380000FFu);  // Gouraud quad, red
  gpu_write_gp0(0x000A000Au);
  gpu_write_gp0(0x0000FF00u);
  gpu_write_gp0(0x000A0040u);
  gpu_write_gp0(0x00FF0000u);
  gpu_write_gp0(0x0040000Au);
  gpu_write_gp0(0x00FFFFFFu);
  gpu_write_gp0(0x00400040u);
  // The pump goes back on before a command is asked, so that the server is polled again.
  s.pumping.store(true);
}

}  // namespace

TEST(DebugGpuViews, UploadsQuadsAndVram) {
  DebugTestServer& s = debug_test_server();
  s.pumping.store(false);
  s.settle();
  // The GPU is reset while the pump is stopped, so no command runs in the middle of it.
  gpu_init();
  s.pumping.store(true);
  // The capture has to be armed before the quad is drawn, or the list read below would lack it.
  ask("{\"cmd\":\"capture_quads\"}");
  draw(s);

  ojson a0 = ask("{\"cmd\":\"a0_history\"}");
  ASSERT_GE(a0["count"].get<int>(), 1);
  const ojson& up = a0["uploads"][0];
  EXPECT_EQ(up["x"], 640);
  EXPECT_EQ(up["y"], 0);
  EXPECT_EQ(up["w"], 16);
  EXPECT_EQ(up["h"], 16);
  EXPECT_EQ(up["stk"].size(), 10u);
  // Without y and h the reply is one row from the top: the first four uploaded pixels, 0x1000 to
  // 0x1003, four digits each.
  EXPECT_EQ(ask("{\"cmd\":\"vram_peek\",\"x\":640,\"w\":4}")["hex"], "1000100110021003");
  // Columns 1020 to 1023 exist and 1024 to 1027 do not. This command keeps the width of 8 and
  // fills the rest with zeros, so the second half of the 32 digits is zero. The renderer's
  // gl_fbo_peek refuses such a rectangle.
  ojson edge = ask("{\"cmd\":\"vram_peek\",\"x\":1020,\"w\":8}");
  EXPECT_EQ(edge["w"], 8);
  EXPECT_EQ(edge["hex"].get<std::string>().size(), 32u);
  EXPECT_EQ(edge["hex"].get<std::string>().substr(16), "0000000000000000") << "beyond the right edge";
  // A width above the limit is cut to 128, and a height of 0 does not make the request fail.
  EXPECT_EQ(ask("{\"cmd\":\"vram_peek\",\"w\":500,\"h\":0}")["w"], 128);

  ojson quads = ask("{\"cmd\":\"get_quads\"}");
  ASSERT_EQ(quads["count"], 1);
  // Vertices are listed as x,y pairs in the order they were sent.
  EXPECT_EQ(quads["quads"][0]["v"], ojson::parse("[10,10,64,10,10,64,64,64]"));
  // Colours keep the low 24 bits of their words, so the first loses its command byte: 0x380000FF
  // becomes 0x0000FF. Red sits in the lowest byte.
  EXPECT_EQ(quads["quads"][0]["c"], ojson::parse("[\"0x0000FF\",\"0x00FF00\",\"0xFF0000\",\"0xFFFFFF\"]"));
  // The same quad is sent once more. Had get_quads left the capture armed, the second reply would
  // hold two quads and differ from the first.
  draw(s);
  EXPECT_EQ(ask("{\"cmd\":\"get_quads\"}"), quads) << "reading disarms but keeps the list";

  ojson ops = ask("{\"cmd\":\"gpu_opcodes\"}");
  // Lower bounds are used because the counters may hold more than the two draws of this case.
  EXPECT_GE(ops["opcodes"]["0x38"].get<int>(), 2);
  EXPECT_GE(ops["opcodes"]["0xA0"].get<int>(), 2);
  EXPECT_EQ(ask("{\"cmd\":\"c0_history\"}")["count"], 0);
}

TEST(DebugGpuViews, FixedAnswersAndErrors) {
  DebugTestServer& s = debug_test_server();
  ojson ring = ask("{\"cmd\":\"gpu_ring_stats\"}");
  EXPECT_EQ(ring.dump(),
            "{\"id\":0,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}");
  // A negative frame is answered like a missing one, while a count of 0 is a valid request for no
  // entries.
  EXPECT_EQ(ask("{\"cmd\":\"gpu_frame_dump\",\"frame\":-3}")["error"], "missing frame");
  EXPECT_EQ(ask("{\"cmd\":\"gpu_frame_dump\"}")["error"], "missing frame");
  ojson fd = ask("{\"cmd\":\"gpu_frame_dump\",\"frame\":2,\"count\":0}");
  EXPECT_EQ(fd["count"], 0);
  EXPECT_TRUE(fd["entries"].empty());
  EXPECT_EQ(ask("{\"cmd\":\"gte_ring_dump\",\"render\":5,\"newest\":0}")["emitted"], 0);
  // A negative offset is raised to 0, and the reply shows the value used.
  EXPECT_EQ(ask("{\"cmd\":\"gte_intpl_dump\",\"offset\":-4}")["offset"], 0);
  EXPECT_TRUE(ask("{\"cmd\":\"gte_frame_stats\"}")["frames"].empty());
  EXPECT_EQ(ask("{\"cmd\":\"gte_latch_dump\"}")["latch_total"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"func_override\"}").dump(), "{\"id\":0,\"ok\":true,\"count\":0,\"overrides\":[]}");

  // The CPU is detached to reach the error, and the registers are filled before it is attached
  // again.
  debug_server_set_cpu(nullptr);
  EXPECT_EQ(ask("{\"cmd\":\"gte_state\"}")["error"], "no cpu");
  // The two register sets start from different bases, so a reply that mixed them up would show:
  // control 31 is 0x200 + 31 = 0x21F and data 0 is 0x100.
  for (int i = 0; i < 32; ++i) s.cpu.cop2_data[i] = 0x100u + i, s.cpu.cop2_ctrl[i] = 0x200u + i;
  debug_server_set_cpu(&s.cpu);
  ojson gte = ask("{\"cmd\":\"gte_state\"}");
  ASSERT_EQ(gte["gte_ctrl"].size(), 32u);
  ASSERT_EQ(gte["gte_data"].size(), 32u);
  EXPECT_EQ(gte["gte_ctrl"][31], "0x0000021F");
  EXPECT_EQ(gte["gte_data"][0], "0x00000100");
}

TEST(DebugGpuViews, MemWordsReadTheGuestBus) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  const uint32_t words[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  // The words lie at physical 0x1000, which the guest also sees at 0x80001000. The case reads them
  // through both addresses.
  std::memcpy(g_psx_ram + 0x1000, words, sizeof words);
  std::memcpy(g_psx_ram + 0x4096, words, 4);
  EXPECT_EQ(ask("{\"cmd\":\"mem_words\"}")["error"], "missing addr");
  // The JSON number 4096 means 0x1000, while the string "4096" further down is read as hexadecimal
  // and means 0x4096. A count of 0 is raised to one word.
  ojson one = ask("{\"cmd\":\"mem_words\",\"addr\":4096,\"count\":0}");
  EXPECT_EQ(one["addr"], "0x00001000") << "bare digits are read as hexadecimal text of the number";
  EXPECT_EQ(one["words"], ojson::array({"0x11223344"}));
  EXPECT_EQ(ask("{\"cmd\":\"mem_words\",\"addr\":\"4096\",\"count\":1}")["addr"], "0x00004096");
  EXPECT_EQ(ask("{\"cmd\":\"mem_words\",\"addr\":\"0x80001000\",\"count\":3}")["words"],
            ojson::array({"0x11223344", "0x55667788", "0x99AABBCC"}));
  // A string needs no 0x prefix, and a count of 999 is cut to 256 words.
  EXPECT_EQ(ask("{\"cmd\":\"mem_words\",\"addr\":\"80001000\",\"count\":999}")["words"].size(), 256u);
  // A device register is read as the guest reads it: I_MASK through the bus.
  char imask[16];
  // The expected text is made by a bus read on this thread, so the check does not depend on what
  // an earlier case left in the register.
  std::snprintf(imask, sizeof imask, "0x%08X", psx_read_word(0x1F801074u));
  EXPECT_EQ(ask("{\"cmd\":\"mem_words\",\"addr\":\"1F801074\",\"count\":1}")["words"][0], imask);
}

// Over the real GTE and PGXP code; the store ring is asked first, before anything here arms the PGXP engine.
TEST(DebugGpuViews, PrecisionGeometryCommands) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  EXPECT_EQ(ask("{\"cmd\":\"pgxp_store_ring\"}")["error"], "pgxp store ring not allocated (engine never armed)");

  // Switched off first, so that the 1 reported below can only come from the pgxp command.
  gte_geometry_correction_set(false);
  ojson on = ask("{\"cmd\":\"pgxp\",\"geometry\":1}");
  EXPECT_EQ(ask("{\"cmd\":\"geom_correction\"}")["geometry_correction"], 1);
  EXPECT_EQ(on["enabled"], pgxp_enabled() ? 1 : 0) << "worked out again through the texture setter";
  // This has to come first: the next request sends text that is not a number, and the 0.5 set here
  // must survive it.
  ojson half = ask("{\"cmd\":\"pgxp\",\"tolerance\":\".5\"}");
  // The raw reply is searched because parsing would lose the three fixed decimals of 0.500.
  const std::string raw = debug_test_server().request("{\"cmd\":\"pgxp\",\"tolerance\":\"abc\"}");
  EXPECT_NE(raw.find("\"tolerance\":0.500,"), std::string::npos) << raw;
  EXPECT_EQ(half["tolerance"], 0.5);
  std::vector<std::string> keys;
  for (auto it = half.begin(); it != half.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "enabled", "cpu_mode", "tolerance", "position_fallback",
                                            "preserve_projection", "culling", "suppress", "active", "depth_buffer",
                                            "depth_tris", "depth_clears", "seam_tris", "depth_clear_reasons"}));
  ask("{\"cmd\":\"pgxp\",\"geometry\":0}");

  // From index 30 only four slots are left, 30 to 33, so a request for ten is cut. The gte request
  // for 40 gets 32.
  EXPECT_EQ(ask("{\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"index\":30,\"count\":10}")["slots"].size(), 4u);
  EXPECT_EQ(ask("{\"cmd\":\"pgxp_shadow\",\"space\":\"gte\",\"index\":0,\"count\":40}")["slots"].size(), 32u);
  // A count of 0 empties the list, yet the total is still reported.
  ojson miss = ask("{\"cmd\":\"pgxp_miss_ring\",\"count\":0}");
  EXPECT_TRUE(miss.contains("total"));
  EXPECT_TRUE(miss["entries"].empty());
  const ojson all = ask("{\"cmd\":\"pgxp_tri_ring\"}");
  // The box is inverted, so applying it would leave no triangle. The reply must equal the
  // unfiltered one.
  EXPECT_EQ(ask("{\"cmd\":\"pgxp_tri_ring\",\"y0\":5000,\"x1\":-5000,\"y1\":-5000}"), all)
      << "without x0 the box keys are ignored";

  // The reset removes counts from earlier cases, so the three calls below are the only ones
  // listed. They share one address and so make one site with a count of 3.
  gte_nclip_stats_reset();
  for (int k = 0; k < 3; ++k) gte_nclip_exact_sign(5, 0x80010000u);
  // The reply is built from the old counts before they are cleared; the next request finds both
  // lists empty.
  ojson first = ask("{\"cmd\":\"nclip_stats\",\"reset\":1}");
  ASSERT_EQ(first["sites"].size(), 1u) << "the old counts, once";
  EXPECT_EQ(first["sites"][0][0], "0x80010000");
  EXPECT_EQ(first["sites"][0][1], 3);
  ojson after = ask("{\"cmd\":\"nclip_stats\"}");
  EXPECT_TRUE(after["funcs"].empty());
  EXPECT_TRUE(after["sites"].empty());
}

TEST(DebugGpuViews, GpuStateKeysAndDisplay) {
  DebugTestServer& s = debug_test_server();
  // The pump stays stopped while the GPU is reset and programmed, so the state reported later is
  // complete.
  s.pumping.store(false);
  s.settle();
  gpu_init();
  gpu_write_gp1(0x08000001u);  // 320 x 240
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
  s.pumping.store(true);
  ojson st = ask("{\"cmd\":\"gpu_state\"}");
  std::vector<std::string> keys;
  for (auto it = st.begin(); it != st.end(); ++it) keys.push_back(it.key());
  // Readers of this reply may depend on the key order, so a key added to the command has to be
  // added here at the same place.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "display_x", "display_y", "width", "height",
                                            "screen_offset_y", "depth", "depth24", "disabled", "h_display",
                                            "v_display", "hres1", "hres2", "gpustat", "gp0_writes", "gp0_nop",
                                            "gp0_fill", "gp0_draw", "gp0_env", "gp0_copy", "draw_area", "draw_offset",
                                            "vertical_split", "ws"}));
  EXPECT_EQ(st["width"], 320);
  // Both corners come from the two GP0 words above: 0xE3 gives 0,0 and 0xE4 gives 319,239.
  EXPECT_EQ(st["draw_area"], ojson::parse("[0,0,319,239]"));
  EXPECT_EQ(st["ws"]["backdrop"].size(), 13u);
}

TEST(DebugWidescreen, KnobsAndTheirChecks) {
  debug_test_server();  // booted first: its start-up resets what the case sets up
  // Here -1 is a real value that clears the override, so the first refused number is -2. It gets
  // the same error as a request without the key.
  EXPECT_EQ(ask("{\"cmd\":\"ws_margin\",\"value\":-2}")["error"], "missing value (>=0 to force, -1 to clear)");
  EXPECT_EQ(ask("{\"cmd\":\"ws_margin\"}")["error"], "missing value (>=0 to force, -1 to clear)");
  ojson m = ask("{\"cmd\":\"ws_margin\",\"value\":-1}");
  EXPECT_EQ(m["override"], -1);
  EXPECT_TRUE(m.contains("activation_margin"));
  EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\"}")["error"], "missing tag_rects (0|1)");
  EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":-1}")["error"], "missing tag_rects (0|1)");
  // Any positive number counts as on and is reported as 1; a negative one is refused as missing.
  // The flag is cleared again afterwards.
  EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":5}")["tag_rects"], 1);
  ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":0}");
  EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\"}")["error"], "missing address");
  // The address is well formed, so this error differs from the one for a missing address.
  EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80777770\"}")["error"],
            "aspect-cone site not configured");
  ojson aspect = ask("{\"cmd\":\"ws_aspect\",\"num\":4,\"den\":3}");
  EXPECT_EQ(aspect["ok"], true);
  EXPECT_EQ(aspect["num"], 4);
  EXPECT_EQ(ask("{\"cmd\":\"ws_aspect\",\"num\":0,\"den\":3}")["error"], "need num>0 den>0 (4 3 = squash off)");
  // The current margin is saved because the requests below change it; the last of them writes it
  // back.
  const int32_t margin = g_ws_bd_margin;
  ojson bd = ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":-123456789}");
  EXPECT_EQ(bd["margin"], margin) << "that value only reports";
  // The sign picks the mode: -2 is adaptive, -1 is whole-row, and 3, a count of columns, is
  // widen-cols.
  EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":-2}")["mode"], "adaptive");
  EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":-1}")["mode"], "whole-row");
  EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":3}")["mode"], "widen-cols");
  EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":" + std::to_string(margin) + "}")["margin"], margin);
  const int32_t far = gte_ws_get_far_threshold();
  // The far threshold treats the same special number as a plain query. The request after it writes
  // the current value back, so nothing changes.
  EXPECT_EQ(ask("{\"cmd\":\"ws_far_threshold\",\"t\":-123456789}")["threshold"], far);
  EXPECT_EQ(ask("{\"cmd\":\"ws_far_threshold\",\"t\":" + std::to_string(far) + "}")["threshold"], far);
  ojson dome = ask("{\"cmd\":\"ws_dome\"}");
  EXPECT_EQ(dome.dump(), "{\"id\":0,\"ok\":true,\"on\":1,\"num\":16,\"den\":9}") << "on with 16:9 without keys";
  // The query without keys has switched the dome on, so it has to be switched off for later cases.
  ask("{\"cmd\":\"ws_dome\",\"on\":0}");
  EXPECT_EQ(ask("{\"cmd\":\"ws_dome_probe\"}")["funcs"].size(), ask("{\"cmd\":\"ws_dome_probe\"}")["n"].get<size_t>());
  ojson fresh = ask("{\"cmd\":\"trelm_freshfix\"}");
  EXPECT_EQ(fresh["validate_total"], 0);
  EXPECT_EQ(fresh["validate_bad"], -1);
  // The action is matched by case: "ON" is not taken as "on", so the command goes on to ask for
  // start and end.
  EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"action\":\"ON\"}")["error"], "missing start/end (or action on|off)");
  // The range is valid here, so the refusal comes from the output path, which climbs out of the
  // working folder.
  EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"start\":0,\"end\":10,\"out\":\"../c.csv\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  ojson nw = ask("{\"cmd\":\"ws_nw\",\"on\":0,\"projection_correction\":1}");
  std::vector<std::string> nw_keys;
  for (auto it = nw.begin(); it != nw.end(); ++it) nw_keys.push_back(it.key());
  EXPECT_EQ(nw_keys, (std::vector<std::string>{"id", "ok", "native_wide", "mode", "nw_extra", "projection_correction",
                                               "projection_vertices", "nclip_rescues", "oversize_triangles"}));
  EXPECT_EQ(nw["native_wide"], 0);
  EXPECT_EQ(nw["projection_correction"], 1);
  EXPECT_EQ(nw["projection_vertices"], 0) << "switching the correction starts its count again";
  EXPECT_EQ(nw["oversize_triangles"], 0) << "no OpenGL renderer";
  // The key left out and the negative one both keep what the request before had set, 0 and 1.
  ojson same = ask("{\"cmd\":\"ws_nw\",\"on\":-1}");
  EXPECT_EQ(same["native_wide"], 0) << "a negative value changes nothing";
  EXPECT_EQ(same["projection_correction"], 1);
  // Any positive number counts as on, so 7 is reported as 1. The case leaves native wide on and
  // the correction off.
  ojson back = ask("{\"cmd\":\"ws_nw\",\"on\":7,\"projection_correction\":0}");
  EXPECT_EQ(back["native_wide"], 1);
  EXPECT_EQ(back["projection_correction"], 0);
  ojson tags = ask("{\"cmd\":\"ws_tag_stats\"}");
  EXPECT_EQ(tags["hud"].size(), 7u);
  EXPECT_TRUE(tags.contains("world_roles"));
  EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_ring\"}")["ok"], true);
  EXPECT_EQ(ask("{\"cmd\":\"ws_ui_groups\"}")["ok"], true);

  ojson st = ask("{\"cmd\":\"ws_backdrop_stretch\",\"pct\":120}");
  EXPECT_EQ(st["pct"], 120);
  EXPECT_EQ(st["dbg"].size(), 10u);
  EXPECT_EQ(st["dbg"]["bd_lo"].get<std::string>().size(), 8u) << "eight lower-case digits, no prefix";
  // Addresses are reduced to physical ones, so 0x80010000 is shown as 00010000. The clut keeps its
  // low 16 bits: 1ABCD becomes abcd.
  ojson dbg = ask("{\"cmd\":\"ws_dbg_stretch\",\"mode\":1,\"lo\":\"0x80010000\",\"hi\":\"80020000\",\"clut\":\"1ABCD\"}");
  EXPECT_EQ(dbg["on"], 1) << "a debug mode forces the stretch on";
  EXPECT_EQ(dbg["lo"], "00010000");
  EXPECT_EQ(dbg["clut"], "abcd");
  // The debug mode forces the stretch on, so it is cleared before the stretch itself is switched
  // off.
  ask("{\"cmd\":\"ws_dbg_stretch\",\"mode\":0,\"pct\":0}");
  ask("{\"cmd\":\"ws_backdrop_stretch\",\"on\":0,\"mode\":0}");
}
