// The EXE mode's debug server: tovrik-game --exe FILE --max-cycles 0 --debug-port P runs a bare-metal program that
// loops until the test ends it, with the server listening from before its first instruction. The programs: one
// colour macroblock sent to the MDEC through DMA 0 and its pixels read back through DMA 1; an image uploaded and a
// quad drawn through GP0; a known number of GTE commands. The run's cards come from the card folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "debug/game_child.h"
#include "support/mips_asm.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using namespace mips;

namespace {

constexpr uint32_t kLoad = 0x80010000u, kDataOffset = 0x200u, kInWords = 6, kOutWords = 192;

// lui/ori/sw helpers on the I/O base in t0.
void store_io(std::vector<uint32_t>& c, uint32_t offset, uint32_t value) {
  c.push_back(LUI(t1, value >> 16));
  c.push_back(ORI(t1, t1, value & 0xFFFF));
  c.push_back(SW(t1, int32_t(offset), t0));
}

fs::path write_mdec_exe(const fs::path& dir) {
  std::vector<uint32_t> c;
  c.push_back(LUI(t0, 0x1F80));
  c.push_back(LW(t1, 0x10F0, t0));  // DPCR: enable channels 0 and 1
  c.push_back(NOP);
  c.push_back(ORI(t1, t1, 0x88));
  c.push_back(SW(t1, 0x10F0, t0));
  store_io(c, 0x1824, 0x60000000u);             // MDEC control: DMA in and out enabled
  store_io(c, 0x1820, 0x30000000u | kInWords);  // decode macroblocks, 24-bit output, 6 parameter words
  store_io(c, 0x1080, kLoad + kDataOffset);     // DMA 0 from the data below
  store_io(c, 0x1084, 0x00010000u | kInWords);
  store_io(c, 0x1088, 0x01000201u);
  store_io(c, 0x1090, 0x80020000u);  // DMA 1 into RAM at 0x20000
  store_io(c, 0x1094, 0x00060020u);  // 6 blocks of 32 words
  store_io(c, 0x1098, 0x01000200u);
  const size_t wait = c.size();  // until DMA 1 is done
  c.push_back(LW(t2, 0x1098, t0));
  c.push_back(LUI(t3, 0x0100));
  c.push_back(R(0x24, t2, t3, t2));  // and t2, t2, t3
  c.push_back(BNE(t2, zero, int32_t(wait) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  c.push_back(BEQ(zero, zero, -1));  // spin until the test ends the run
  c.push_back(NOP);
  while (c.size() < kDataOffset / 4) c.push_back(NOP);
  for (uint32_t k = 0; k < kInWords; ++k) c.push_back(0xFE000410u);  // each block: DC 0x10 at scale 1, end of block

  return host_test::write_exe_at(dir / "mdec.exe", c, kLoad, 0x801FFF00u);
}

}  // namespace

TEST(DebugExeMode, ServerWatchesALoopingProgramsMdecTransfers) {
  const fs::path dir = tovrik_test_dir();
  const fs::path exe = write_mdec_exe(dir);
  GameChild g = GameChild::exe(exe, {"--debug-any-path"});
  ASSERT_TRUE(g.wait_listening()) << g.output;
  const int port = g.port;
  nlohmann::json m;
  for (int tries = 0; tries < 100; ++tries) {  // the transfers finish as guest time passes
    m = nlohmann::json::parse(debug_send(port, "{\"cmd\":\"mdec_state\",\"id\":1}\n"), nullptr, false);
    if (!m.is_discarded() && m["dma_out_words"] == kOutWords) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(m.is_discarded());
  EXPECT_EQ(m["dma_in_words"], kInWords);
  EXPECT_EQ(m["dma_out_words"], kOutWords);
  EXPECT_EQ(m["decode_macroblocks"], 1);
  EXPECT_EQ(m["decode_blocks"], 6);
  EXPECT_EQ(debug_send(port, "{\"cmd\":\"mdec_trace\",\"id\":2}\n"),
            "{\"id\":2,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n");
  EXPECT_EQ(debug_send(port, "{\"cmd\":\"frame\",\"id\":3}\n"), "{\"id\":3,\"ok\":true,\"frame\":0}\n");
  // --debug-any-path lifts the folder rule for files a client names.
  const fs::path abs = fs::temp_directory_path() / ("tovrik_ev_" + std::to_string(port) + ".json");
  EXPECT_EQ(g.ask("{\"cmd\":\"event_ring_dump\",\"path\":\"" + abs.string() + "\"}")["ok"], true);
  EXPECT_TRUE(fs::exists(abs));
  fs::remove(abs);
  const nlohmann::json regs = nlohmann::json::parse(debug_send(port, "{\"cmd\":\"get_registers\"}\n"), nullptr, false);
  ASSERT_FALSE(regs.is_discarded());
  const uint32_t pc = uint32_t(std::strtoul(regs["pc"].get<std::string>().c_str(), nullptr, 16));
  EXPECT_GE(pc, kLoad);
  EXPECT_LT(pc, kLoad + kDataOffset);

}

namespace {

constexpr uint32_t kImageOffset = 0x400u;
// Gouraud quad: red, green, blue and white corners at (10,10), (64,10), (10,64), (64,64).
constexpr uint32_t kQuad[8] = {0x380000FFu, 0x000A000Au, 0x0000FF00u, 0x000A0040u,
                               0x00FF0000u, 0x0040000Au, 0x00FFFFFFu, 0x00400040u};

// Uploads a 16x16 image at (640, 0) through GP0 A0h (pixel n is 0x2000 + n), sets a 320x240 draw area, then draws
// one Gouraud-shaded quad in a loop until the test ends the run.
fs::path write_gpu_exe(const fs::path& dir) {
  std::vector<uint32_t> c;
  c.push_back(LUI(t0, 0x1F80));
  store_io(c, 0x1810, 0xA0000000u);
  store_io(c, 0x1810, 0x00000280u);  // y 0, x 640
  store_io(c, 0x1810, 0x00100010u);  // 16 x 16
  c.push_back(LUI(t4, (kLoad + kImageOffset) >> 16));
  c.push_back(ORI(t4, t4, (kLoad + kImageOffset) & 0xFFFF));
  c.push_back(ADDIU(t5, zero, 128));
  const size_t copy = c.size();
  c.push_back(LW(t1, 0, t4));
  c.push_back(NOP);
  c.push_back(SW(t1, 0x1810, t0));
  c.push_back(ADDIU(t4, t4, 4));
  c.push_back(ADDIU(t5, t5, -1));
  c.push_back(BNE(t5, zero, int32_t(copy) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  store_io(c, 0x1810, 0xE3000000u);
  store_io(c, 0x1810, 0xE4000000u | (239u << 10) | 319u);
  const size_t loop = c.size();
  for (uint32_t w : kQuad) store_io(c, 0x1810, w);
  c.push_back(BEQ(zero, zero, int32_t(loop) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  EXPECT_LE(c.size(), kImageOffset / 4);
  while (c.size() < kImageOffset / 4) c.push_back(NOP);
  for (uint32_t n = 0; n < 256; n += 2) c.push_back((0x2000u + n) | (0x2001u + n) << 16);
  return host_test::write_exe_at(dir / "gpu.exe", c, kLoad, 0x801FFF00u);
}

}  // namespace

TEST(DebugExeMode, PicturePathCommandsOverAnUploadingProgram) {
  const fs::path dir = tovrik_test_dir();
  const fs::path exe = write_gpu_exe(dir);
  GameChild g = GameChild::exe(exe);
  ASSERT_TRUE(g.wait_listening()) << g.output;
  nlohmann::ordered_json a0 = g.ask_until("{\"cmd\":\"a0_history\"}", [](const auto& j) { return j.value("count", 0) > 0; });
  ASSERT_TRUE(a0.is_object()) << g.output;
  ASSERT_GE(a0["count"].get<int>(), 1) << a0.dump();
  EXPECT_EQ(a0["uploads"][0]["x"], 640);
  EXPECT_EQ(a0["uploads"][0]["y"], 0);
  EXPECT_EQ(a0["uploads"][0]["w"], 16);
  EXPECT_EQ(a0["uploads"][0]["h"], 16);
  EXPECT_EQ(a0["uploads"][0]["fw0"], "0x20012000") << "the first two pixels";
  EXPECT_EQ(g.ask("{\"cmd\":\"vram_peek\",\"x\":640,\"w\":4}")["hex"], "2000200120022003") << "the first pixels";
  EXPECT_EQ(g.ask("{\"cmd\":\"capture_quads\"}")["ok"], true);
  nlohmann::ordered_json quads =
      g.ask_until("{\"cmd\":\"get_quads\"}", [](const auto& j) { return j.value("count", 0) > 0; });
  ASSERT_GE(quads["count"].get<int>(), 1) << quads.dump();
  EXPECT_LE(quads["count"].get<int>(), 32);
  EXPECT_EQ(quads["quads"].size(), quads["count"].get<size_t>());
  for (const auto& q : quads["quads"]) {
    EXPECT_EQ(q["v"], nlohmann::ordered_json::parse("[10,10,64,10,10,64,64,64]"));
    EXPECT_EQ(q["c"], nlohmann::ordered_json::parse("[\"0x0000FF\",\"0x00FF00\",\"0xFF0000\",\"0xFFFFFF\"]"));
  }
  EXPECT_EQ(g.ask("{\"cmd\":\"get_quads\"}"), quads) << "the loop draws on, the list stays";
  // The program's data words, as the EXE file holds them.
  std::ifstream f(exe, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  nlohmann::ordered_json words = g.ask("{\"cmd\":\"mem_words\",\"addr\":\"0x80010400\",\"count\":4}")["words"];
  ASSERT_EQ(words.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + 2048 + kImageOffset + 4 * k, 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", w);
    EXPECT_EQ(words[k], hex) << k;
  }
  for (const std::string& req : picture_path_requests()) EXPECT_EQ(g.ask(req)["ok"], true) << req;
  EXPECT_EQ(g.ask("{\"cmd\":\"gpu_frame_dump\",\"frame\":0}")["count"], 0);
  EXPECT_EQ(g.ask("{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80010000\"}")["error"],
            "aspect-cone site not configured");
  g.ask("{\"cmd\":\"pgxp_store_ring\"}");
  EXPECT_EQ(g.ask("{\"cmd\":\"ws_census\",\"action\":\"on\"}")["on"], 1);
  EXPECT_EQ(g.ask("{\"cmd\":\"ws_census\",\"start\":0,\"end\":2147483647,\"out\":\"../c.csv\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
}

// The cards of an EXE-mode run are those of the card folder, as a game session's: --memcard-dir, else "memcards"
// beside the program (with no settings.toml there naming another); never the working folder.
TEST(DebugExeMode, CardsLiveInTheCardFolderNotTheWorkingFolder) {
  const fs::path dir = tovrik_test_dir();
  const fs::path exe = write_mdec_exe(dir);
  const struct {
    const char* name;
    std::vector<std::string> extra;
    fs::path folder;
  } cases[] = {
      {"--memcard-dir", {"--memcard-dir", (dir / "cards").string()}, dir / "cards"},
      {"default", {}, fs::path(TOVRIK_GAME).parent_path() / "memcards"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameChild g = GameChild::exe(exe, c.extra, GameChild::Cards::programs);
    ASSERT_TRUE(g.wait_listening()) << g.output;
    const nlohmann::ordered_json mc = g.ask("{\"cmd\":\"mc_status\"}");
    const fs::path folder = fs::weakly_canonical(c.folder);
    EXPECT_EQ(fs::weakly_canonical(mc["slot0"]["path"].get<std::string>()), folder / "card1.mcd") << mc.dump();
    EXPECT_EQ(fs::weakly_canonical(mc["slot1"]["path"].get<std::string>()), folder / "card2.mcd") << mc.dump();
    EXPECT_TRUE(fs::is_directory(c.folder));
  }
  EXPECT_FALSE(fs::exists(dir / "card1.mcd"));
}

// gte_state's command count over a program that issues a known number of GTE commands (five kinds, four times
// round a loop, COP2 enabled first), then marks RAM and spins: the count is exactly those commands.
TEST(DebugExeMode, GteStateCountsTheCommandsTheProgramIssued) {
  // RTPS, NCLIP, AVSZ3, SQR, RTPT.
  constexpr uint32_t kCommands[] = {0x0180001u, 0x1400006u, 0x158002Du, 0x0A00428u, 0x0280030u};
  constexpr uint32_t kRounds = 4, kMarker = 0x600DF00Du;
  std::vector<uint32_t> c;
  c.push_back(MFC0(t1, 12));
  c.push_back(LUI(t2, 0x4000));      // SR.CU2
  c.push_back(R(0x25, t1, t2, t1));  // or t1, t1, t2
  c.push_back(MTC0(t1, 12));
  c.push_back(ADDIU(t4, zero, kRounds));
  const size_t loop = c.size();
  for (uint32_t cmd : kCommands) c.push_back((0x12u << 26) | (1u << 25) | cmd);
  c.push_back(ADDIU(t4, t4, -1));
  c.push_back(BNE(t4, zero, int32_t(loop) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  c.push_back(LUI(t0, 0x8002));
  c.push_back(LUI(t1, kMarker >> 16));
  c.push_back(ORI(t1, t1, kMarker & 0xFFFF));
  c.push_back(SW(t1, 0, t0));
  c.push_back(BEQ(zero, zero, -1));  // spin until the test ends the run
  c.push_back(NOP);
  const fs::path exe = host_test::write_exe_at(tovrik_test_dir() / "gte.exe", c, kLoad, 0x801FFF00u);

  GameChild g = GameChild::exe(exe);
  ASSERT_TRUE(g.wait_listening()) << g.output;
  const nlohmann::ordered_json mark = g.ask_until("{\"cmd\":\"mem_words\",\"addr\":\"0x80020000\",\"count\":1}",
                                                  [](const auto& j) { return j["words"][0] == "0x600DF00D"; });
  ASSERT_EQ(mark["words"][0], "0x600DF00D") << g.output;
  const nlohmann::ordered_json gte = g.ask("{\"cmd\":\"gte_state\"}");
  EXPECT_EQ(gte["gte_exec"], std::size(kCommands) * kRounds) << gte.dump();
}
