// The renderer's debug commands on a real context (llvmpipe) through the real server: switches that keep their
// state for a negative or missing key, the level-of-detail and bloom rules, the refusal switch, the peek's clamps
// and refusals, the VRAM comparison's region rule, counts and samples, and the command that answers nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "debug/debug_client.h"
#include "gl/coh_fixture.h"
#include "gpu/gpu_backend.h"
#include "present/post_stages.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "psx_mod_render.h"

int g_coh_test_netplay = 0;  // read by the fixture's reset only

namespace {

using Json = nlohmann::ordered_json;

// One request served on this thread, which holds the GL context as the program's main thread does: the client
// runs beside it while this thread polls the server.
std::string request(const std::string& line) {
  DebugTestServer& server = debug_test_server();
  // The pump is stopped before the client starts, because a poll on the pump's thread would run GL
  // commands without the context. It stays stopped on return.
  server.pumping.store(false);
  server.settle();
  std::string reply;
  std::atomic<bool> done{false};
  // The client thread writes reply before it raises done, and this thread reads reply after the
  // join, so the plain string needs no lock.
  std::thread client([&] {
    reply = server.request(line);
    done.store(true);
  });
  // Polling has to go on until the client has its answer. Joining first would hang, since this
  // thread is the one that serves the request.
  while (!done.load()) {
    debug_server_poll();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  client.join();
  return reply;
}
// Line breaks in the reply become spaces before parsing, so a raw break inside a string can't
// spoil the JSON. Parsing throws nothing: a bad or empty reply fails the expectation, shows its
// first 300 characters and hands back a discarded value.
Json ask(const std::string& line) {
  const std::string r = request(line);
  std::string joined;
  for (char c : r) joined += c == '\n' ? ' ' : c;
  Json j = Json::parse(joined, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}

class DebugRendererGl : public coh::Fixture {};

TEST_F(DebugRendererGl, SwitchesApplyKeysOfZeroOrMoreAndAlwaysReport) {
  // Each set value differs from the one restored at the end of the case, so a command that ignored
  // its key would be noticed. The rows with 0 show that zero is a value to apply, not a missing
  // key.
  const struct {
    const char *cmd, *key;
    int set;
  } cases[] = {{"post_aa", "mode", 2},          {"fmv_chroma", "on", 1},      {"accurate_blending", "on", 0},
               {"texture_filter", "mode", 1},   {"dithering", "mode", 2},     {"gl_ws_ablate", "mode", 3},
               {"gl_wide_fast", "on", 0},       {"gl_texwin_batch", "on", 1}};
  for (const auto& c : cases) {
    // The object is left open so that a key can be appended: the first row sends cmd post_aa, id
    // 5, mode 2. Closing it at once gives the request without a key.
    const std::string base = std::string("{\"cmd\":\"") + c.cmd + "\",\"id\":5";
    const Json set = ask(base + ",\"" + c.key + "\":" + std::to_string(c.set) + "}");
    EXPECT_EQ(set[c.key], c.set) << c.cmd;
    EXPECT_EQ(ask(base + ",\"" + c.key + "\":-1}")[c.key], c.set) << c.cmd << ": -1 keeps";
    EXPECT_EQ(ask(base + ",\"" + c.key + "\":\"x\"}")[c.key], c.set) << c.cmd << ": not a number keeps";
    const Json report = ask(base + "}");
    EXPECT_EQ(report[c.key], c.set) << c.cmd << ": no key keeps";
    EXPECT_EQ(report["id"], 5);
  }
  // The renderer keeps these settings after the case ends, so they are put back through the
  // setters directly.
  gl_renderer_set_post_aa(0);
  gr_set_texture_filter(0);
  gl_renderer_set_dithering(1);
  gl_renderer_set_ws_ablate(0);
  gl_renderer_set_accurate_blending(1);
  gl_renderer_set_wide_fast(1);
  gl_renderer_set_texture_window_batching(0);
  gl_renderer_set_fmv_chroma_smoothing(0);
}

// The requests build on one another: 1 and 2, then aniso 4 with mode still 1, then 40 cut to 16,
// then mode 0 with aniso still 16. Reordering them changes the expected replies.
TEST_F(DebugRendererGl, TextureLodKeepsTheOtherHalfAndClampsAnisotropy) {
  EXPECT_EQ(ask("{\"cmd\":\"texture_lod\",\"mode\":1,\"aniso\":2}").dump(), "{\"id\":0,\"ok\":true,\"mode\":1,\"aniso\":2}");
  EXPECT_EQ(ask("{\"cmd\":\"texture_lod\",\"aniso\":4}").dump(), "{\"id\":0,\"ok\":true,\"mode\":1,\"aniso\":4}");
  EXPECT_EQ(ask("{\"cmd\":\"texture_lod\",\"aniso\":40}")["aniso"], 16);
  EXPECT_EQ(ask("{\"cmd\":\"texture_lod\",\"mode\":0}").dump(), "{\"id\":0,\"ok\":true,\"mode\":0,\"aniso\":16}");
  gl_renderer_set_texture_lod(0, 1);
}

TEST_F(DebugRendererGl, BloomTakesStrengthInRangeAndThresholdAboveZero) {
  // Both numbers are exact in binary, so they can be compared for equality after the trip through
  // text.
  const Json a = ask("{\"cmd\":\"bloom\",\"strength\": 1.25,\"threshold\":0.5,\"time\":3}");
  EXPECT_EQ(a["strength"], 1.25);
  EXPECT_EQ(a["threshold"], 0.5);
  // Values out of range are dropped, not clamped: strength stays 1.25 instead of becoming 2, and
  // the threshold stays 0.5.
  const Json b = ask("{\"cmd\":\"bloom\",\"strength\":3,\"threshold\":-1}");
  EXPECT_EQ(b["strength"], 1.25) << "3 lies outside 0..2";
  EXPECT_EQ(b["threshold"], 0.5);
  // The ordered JSON type keeps the keys as they arrived, so this comparison fixes their order as
  // well as their names.
  std::vector<std::string> keys;
  for (const auto& kv : b.items()) keys.push_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "strength", "threshold", "passes", "timed", "us_mean",
                                             "gen_timed", "gen_us_mean", "reused"}));
  EXPECT_EQ(ask("{\"cmd\":\"bloom\",\"strength\":0}")["strength"], 0.0);
}

TEST_F(DebugRendererGl, RefusalSwitchesOnWithoutAKeyAndReportsTheStatus) {
  const Json on = ask("{\"cmd\":\"render_pass_refuse\",\"id\":2}");
  EXPECT_EQ(on["on"], 1);
  EXPECT_EQ(on["status"], psx_mod_render_pass_status());
  const Json off = ask("{\"cmd\":\"render_pass_refuse\",\"on\":0}");
  EXPECT_EQ(off["on"], 0);
  EXPECT_EQ(off["status"], psx_mod_render_pass_status());
  EXPECT_EQ(ask("{\"cmd\":\"render_pass_refuse\",\"on\":7}")["on"], 1) << "any non-zero is on";
  gl_renderer_pass_force_refuse(0);
}

TEST_F(DebugRendererGl, PeekClampsItsRectangleAndRefusesOneOutsideVram) {
  const Json wide = ask("{\"cmd\":\"gl_fbo_peek\",\"x\":3,\"y\":4,\"w\":500}");
  EXPECT_EQ(wide["w"], 128);
  EXPECT_EQ(wide["h"], 1);
  // Each pixel takes four hex digits, so 128 pixels in one row give 512. The assertion stops the
  // case before substr reads a short string.
  ASSERT_EQ(wide["hex"].get<std::string>().size(), 128u * 4);
  char first[8];
  std::snprintf(first, sizeof first, "%04x", coh::at(3, 4));
  EXPECT_EQ(wide["hex"].get<std::string>().substr(0, 4), first) << "the renderer's copy equals the uploaded pattern";
  EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"w\":0,\"h\":0}")["hex"].get<std::string>().size(), 4u) << "at least 1x1";
  // Columns 1020 to 1027 would pass the last one, 1023. The width is clamped to its limit, but a
  // rectangle that leaves VRAM is refused whole.
  EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"x\":1020,\"w\":8}")["error"], "GL pipeline inactive or rect out of range");
  EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"y\":-1}")["error"], "GL pipeline inactive or rect out of range");
  std::vector<std::string> keys;
  for (const auto& kv : wide.items()) keys.push_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "x", "y", "w", "h", "gpu_dirty", "pending", "pack", "hex"}));
}

TEST_F(DebugRendererGl, VramDiffChecksItsRegionCountsAndSamples) {
  // Both corners belong to the region, so the largest allowed are 1023 and 511. The last two
  // entries put the first corner past the second.
  for (const char* bad : {"\"x1\":1024", "\"y1\":512", "\"x0\":-1", "\"x0\":5,\"x1\":4", "\"y0\":9,\"y1\":8"})
    EXPECT_EQ(ask(std::string("{\"cmd\":\"gl_vram_diff\",") + bad + "}")["error"], "bad region") << bad;
  // With no mismatch the box keeps its inverted start values, minimum 1024,512 and maximum -1,-1.
  // This has to be asked before the CPU copy is changed below.
  EXPECT_EQ(ask("{\"cmd\":\"gl_vram_diff\",\"id\":1}").dump(),
            "{\"id\":1,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":0,"
            "\"samples_xy_fbo_cpu\":[]}");
  // 2000 words changed in the CPU copy only, 1000 per row from (0, 10).
  for (int i = 0; i < 2000; ++i) coh::at(i % 1000, 10 + i / 1000) ^= 0x0101;
  const Json d = ask("{\"cmd\":\"gl_vram_diff\"}");
  EXPECT_EQ(d["mismatches"], 2000);
  EXPECT_EQ(d["bbox"], Json::parse("[0,10,999,11]"));
  const Json& s = d["samples_xy_fbo_cpu"];
  ASSERT_EQ(s.size(), 3u) << d.dump();
  // Samples lie 977 mismatches apart. Index 1954 falls in the second row at 1954 - 1000 = 954, and
  // the next, 2931, is past the 2000 changed words, so there are three.
  const int at[3][2] = {{0, 10}, {977, 10}, {954, 11}};  // the 1st, 978th and 1955th
  for (int k = 0; k < 3; ++k) {
    char gpu[8], cpu[8];
    const uint16_t c = coh::at(at[k][0], at[k][1]);
    // Applying the same XOR again gives back the word from before the change, which the renderer's
    // copy still holds.
    std::snprintf(gpu, sizeof gpu, "0x%04X", unsigned(c ^ 0x0101));
    std::snprintf(cpu, sizeof cpu, "0x%04X", unsigned(c));
    EXPECT_EQ(s[k], Json::array({at[k][0], at[k][1], gpu, cpu})) << k;
  }
  // Columns 0 to 9 of row 11, ends included, are ten changed words.
  EXPECT_EQ(ask("{\"cmd\":\"gl_vram_diff\",\"x0\":0,\"y0\":11,\"x1\":9,\"y1\":11}")["mismatches"], 10);
}

TEST_F(DebugRendererGl, PostShaderReportsTheChainItWasGiven) {
  const Json r = ask("{\"cmd\":\"post_shader\",\"path\":\"no_such_chain.glslp\"}");
  EXPECT_EQ(r["loaded"], 0);
  EXPECT_EQ(r["path"], "no_such_chain.glslp");
  EXPECT_TRUE(r.contains("status"));
  gl_renderer_set_post_shader("");
}

TEST_F(DebugRendererGl, SynthRecurseAnswersNothingAtAll) {
  // The raw request is used because ask() would fail on a reply that isn't JSON.
  EXPECT_EQ(request("{\"cmd\":\"synth_recurse\",\"id\":3}"), "");
  EXPECT_EQ(ask("{\"cmd\":\"ping\",\"id\":4}")["ok"], true) << "the server goes on";
}

}  // namespace
