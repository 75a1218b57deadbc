// Glyph patches on the real GPU front end and software rasteriser, fed by GP0 A0h uploads, and the "xlate"
// diagnostics: statistics in their order, the label list, the worklist of captured strings and its reload, the
// buffer limits.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "xlate_fixture.h"

namespace {

using namespace xlate_test;

// Uploads `pixels` (w x h, row by row) to (x, y) through the GPU's CPU-to-VRAM command.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
  for (size_t i = 0; i < pixels.size(); i += 2)
    gpu_write_gp0(uint32_t(pixels[i]) | uint32_t(i + 1 < pixels.size() ? pixels[i + 1] : 0) << 16);
}
std::vector<uint16_t> block(int w, int h, uint16_t base) {
  std::vector<uint16_t> p(size_t(w) * size_t(h));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(base + i);
  return p;
}
std::vector<uint16_t> vram_rect(int x, int y, int w, int h) {
  std::vector<uint16_t> out;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) out.push_back(gpu_get_vram()[(y + r) * 1024 + x + c]);
  return out;
}
std::string patch(int x, int y, int w, int h, const std::vector<uint16_t>& src, const std::vector<uint16_t>& dst) {
  return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) + "\nw = " + std::to_string(w) +
         "\nh = " + std::to_string(h) + "\nsrc_hex = \"" + halfword_hex(src) + "\"\nen_hex = \"" + halfword_hex(dst) +
         "\"\n";
}

struct Gpu {
  Gpu() {
    tovrik_boot_guest_machine();
    gpu_init();
    gr_set_backend(0);
  }
};

}  // namespace

TEST(XlateVram, PatchesFollowUploadsThatHoldThem) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  const std::vector<uint16_t> a = block(4, 2, 0x1000), b = block(4, 2, 0x2000), c = block(2, 1, 0x3000);
  Project p;
  p.table("t.toml", patch(10, 20, 4, 2, a, b) + patch(100, 20, 2, 1, c, block(2, 1, 0x4000)));
  p.init();
  Gpu gpu;

  // A whole-VRAM upload: the patch whose pixels are there is written, the other not.
  std::vector<uint16_t> all(1024 * 512, 0);
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 4; ++col) all[size_t(20 + r) * 1024 + 10 + col] = a[size_t(r * 4 + col)];
  upload(0, 0, 1024, 512, all);
  EXPECT_EQ(vram_rect(10, 20, 4, 2), b);
  EXPECT_EQ(vram_rect(100, 20, 2, 1), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(stats()["vram_applied"], 1);
  // Applied and not overwritten since: its expected pixels are gone, so it is not written again.
  EXPECT_EQ(xlate_json("vpatch")["applied_now"], 0);

  // Uploads one pixel narrower than the patch, in two pieces: the pixels are all there, the patch is not applied.
  upload(13, 20, 1, 2, {a[3], a[7]});
  upload(10, 20, 3, 2, {a[0], a[1], a[2], a[4], a[5], a[6]});
  EXPECT_EQ(vram_rect(10, 20, 4, 2), a);
  EXPECT_EQ(stats()["vram_applied"], 1);
  // "vpatch" applies every patch whose pixels show, wherever the last upload was.
  const nlohmann::json now = xlate_json("vpatch");
  EXPECT_EQ(now, nlohmann::json::parse(R"({"applied_now":1,"patches":[{"x":10,"y":20,"w":4,"h":2,"applied":2},)"
                                       R"({"x":100,"y":20,"w":2,"h":1,"applied":0}]})"));
  EXPECT_EQ(vram_rect(10, 20, 4, 2), b);

  // Untranslated: no patch is loaded and none is written.
  ScopedEnv jp("PSX_LANG", "jp");
  p.init();
  upload(10, 20, 4, 2, a);
  EXPECT_EQ(vram_rect(10, 20, 4, 2), a);
  EXPECT_EQ(xlate_json("vpatch"), nlohmann::json::parse(R"({"applied_now":0,"patches":[]})"));
}

TEST(XlateDiagnostics, StatsLabelsAndTheWorklist) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  ScopedEnv capture("PSX_XLATE_CAPTURE", "1");
  const Bytes japanese = {0x82, 0xB1, 0x82, 0xF1, 0x82, 0xC9, 0x82, 0xBF, 0x82, 0xCD};
  Project p;
  p.table("t.toml", "[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82a0\"\nen = \"say \\\"hi\\\"\\\\\"\n");
  p.init();

  const std::string keys[] = {"lang", "apply", "capture", "table_entries", "distinct_captured", "calls", "hits",
                              "glyph_labels", "glyph_patched", "glyph_pending", "vram_patches", "vram_applied",
                              "msg_inplace", "msg_inplace_patched", "msg_inplace_pending"};
  std::string buf(4096, '\0');
  buf.resize(size_t(text_xlate_debug_json(nullptr, buf.data(), 4096)));
  const nlohmann::ordered_json s = nlohmann::ordered_json::parse(buf);
  std::vector<std::string> order;
  for (const auto& [k, v] : s.items()) order.push_back(k);
  EXPECT_EQ(order, std::vector<std::string>(std::begin(keys), std::end(keys))) << buf;
  EXPECT_EQ(buf.find(' '), std::string::npos) << "no spaces";
  EXPECT_EQ(s["capture"], true);
  EXPECT_EQ(xlate_json("stats"), nlohmann::json::parse(buf)) << "no sub is stats";

  const nlohmann::json labels = xlate_json("glyph");
  ASSERT_TRUE(labels.is_array()) << "a label with a quotation mark keeps the reply JSON";
  EXPECT_EQ(labels[0]["en"], "say \"hi\"\\");

  // A Japanese message seen at dispatch is on the worklist, with the bytes a table's src_hex takes. Captured
  // strings last as long as the process, so the worklist is this test's only in a process of its own.
  if (s["distinct_captured"] != 0) GTEST_SKIP() << "strings captured before this test (run it alone, as ctest does)";
  Guest g;
  g.put(0x80100000u, {0});
  g.put(0x80100001u, japanese);
  g.dispatch(0x80100001u);
  nlohmann::json todo = xlate_json("todo");
  ASSERT_EQ(todo.size(), 1u) << todo.dump();
  EXPECT_EQ(todo[0]["hex"], hex(japanese));
  EXPECT_EQ(todo[0]["addr"], "80100001");
  EXPECT_EQ(todo[0]["len"], 10);
  EXPECT_EQ(todo[0]["hash"].get<std::string>().size(), 16u);

  // Translated and reloaded: off the worklist, marked in the full list, and replaced from now on.
  p.table("u.toml", "[[entry]]\nsrc_hex = \"" + todo[0]["hex"].get<std::string>() + "\"\nen = \"Done\"\n");
  EXPECT_EQ(xlate_json("reload"), nlohmann::json::parse(R"({"reloaded":true,"entries":1})"));
  EXPECT_EQ(xlate_json("todo"), nlohmann::json::array());
  EXPECT_EQ(xlate_json("anything")[0]["xl"], true);
  g.dispatch(0x80100001u);
  EXPECT_NE(g.ctx.gpr[4], 0x80100001u);

  // The buffer is never passed: nothing for no room, and lists cut to the margins stay JSON.
  char tiny[8] = {'x'};
  EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
  EXPECT_EQ(text_xlate_debug_json("stats", tiny, 0), 0);
  EXPECT_EQ(tiny[0], 'x');
  EXPECT_EQ(text_xlate_debug_json("stats", tiny, 1), 0);
  EXPECT_EQ(tiny[0], 0);
  char small[300];
  const int n = text_xlate_debug_json("all", small, sizeof small);
  EXPECT_EQ(std::string(small, size_t(n)), "[]") << "no string is started with less than 512 bytes left";
}
