// The EXE mode's debug server: tovrik-game --exe FILE --max-cycles 0 --debug-port P runs a bare-metal program that
// loops until the test ends it, with the server listening from before its first instruction. The program sends one
// colour macroblock to the MDEC through DMA 0, reads the decoded pixels back through DMA 1 and spins.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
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
