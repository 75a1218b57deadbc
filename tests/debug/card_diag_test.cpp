// Memory-card diagnostics: the read summary's cap, the one-shot data-write watch on the real store path, the
// listings' clamps and resets in process; and over TCP, a bare-metal program in the EXE mode that reads sector 0 of
// a blank card through SIO0 and loops, whose read the summary shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/psx_memory.h"
#include "debug/game_child.h"
#include "support/mips_asm.h"
#include "support/test_tmp.h"

// Declared by hand, with C linkage: the linker compares names only, so a changed parameter list in
// the definition would go unnoticed here.
extern "C" void card_read_summary_record(int slot, uint8_t cmd, uint16_t sector, uint8_t checksum, int32_t data_idx,
                                         const uint8_t* peek);
extern "C" void card_data_writes_arm(uint8_t value, int state, int data_idx, int slot);

namespace fs = std::filesystem;
using namespace mips;

namespace {
nlohmann::json ask(const std::string& line) {
  // Line breaks become spaces before the parse, since a raw one inside a JSON string would make it
  // fail. A bad reply fails the test and comes back discarded.
  const std::string r = debug_test_server().request(line);
  std::string joined;
  for (char c : r) joined += c == '\n' ? ' ' : c;
  nlohmann::json j = nlohmann::json::parse(joined, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}
}  // namespace

TEST(DebugCardDiag, ReadSummaryKeepsTheFirst32) {
  debug_test_server();
  ask("{\"cmd\":\"card_read_summary_reset\"}");
  // The fourteen bytes not named are zero, hence the expected peek of 4D43 and 28 zero digits.
  const uint8_t peek[16] = {'M', 'C'};
  // Sectors 0 to 32 make 33 records. Entry 31 holding sector 31 shows that the last one was
  // dropped and the oldest kept.
  for (int i = 0; i < 33; ++i) card_read_summary_record(0, 0x52, uint16_t(i), 0x0E, 128, peek);
  nlohmann::json j = ask("{\"cmd\":\"card_read_summary\"}");
  EXPECT_EQ(j["count"], 32);
  EXPECT_EQ(j["cap"], 32);
  ASSERT_EQ(j["entries"].size(), 32u);
  EXPECT_EQ(j["entries"][31]["sector"], 31);
  EXPECT_EQ(j["entries"][0]["data_peek"], "4D43" + std::string(28, '0'));
  EXPECT_EQ(j["entries"][0]["dest_ram"], "0x00000000");
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"card_read_summary_reset\",\"id\":1}"), "{\"id\":1,\"ok\":true}\n\n");
  EXPECT_EQ(ask("{\"cmd\":\"card_read_summary\"}")["count"], 0);
}

TEST(DebugCardDiag, DataWriteWatchFiresOnceOnTheLowByte) {
  debug_test_server();
  ask("{\"cmd\":\"card_data_writes_reset\"}");
  card_data_writes_arm(0x5A, 10, 3, 1);
  EXPECT_NE(g_store_watch_armed & PSX_STORE_WATCH_CARD, 0u);
  psx_write_word(0x80001000u, 0x12345600u);  // low byte differs: nothing
  psx_write_word(0x80001004u, 0xAABBCC5Au);  // fires
  psx_write_word(0x80001008u, 0x0000005Au);  // already fired
  // The match cleared the arm bit, which is why the third store, with the same low byte, leaves
  // total_seq at 1.
  EXPECT_EQ(g_store_watch_armed & PSX_STORE_WATCH_CARD, 0u);
  // A count of 0 still lists the one entry held, and its address is given without the 0x80000000
  // segment bit.
  nlohmann::json j = ask("{\"cmd\":\"card_data_writes\",\"count\":0}");
  EXPECT_EQ(j["total_seq"], 1);
  ASSERT_EQ(j["entries"].size(), 1u);
  EXPECT_EQ(j["entries"][0]["addr"], "0x00001004");
  EXPECT_EQ(j["entries"][0]["value"], "0xAABBCC5A");
  EXPECT_EQ(j["entries"][0]["width"], 4);
  EXPECT_EQ(j["entries"][0]["mc_state"], 10);
  EXPECT_EQ(j["entries"][0]["slot"], 1);
  // A watch that has fired can be armed again; its hit is added after the first, at index 1, with
  // the byte store's width.
  card_data_writes_arm(0x77, 11, 4, 0);
  psx_write_byte(0x80001010u, 0x77);
  EXPECT_EQ(ask("{\"cmd\":\"card_data_writes\"}")["entries"][1]["width"], 1);
  ask("{\"cmd\":\"card_data_writes_reset\"}");
  EXPECT_EQ(ask("{\"cmd\":\"card_data_writes\"}")["avail"], 0);
  nlohmann::json tr = ask("{\"cmd\":\"card_trace_dump\",\"count\":-3,\"addr_lo\":16}");
  EXPECT_EQ(tr["count"], -3);
  EXPECT_EQ(tr["filtered"], 1);
  EXPECT_TRUE(tr["entries"].empty());
  nlohmann::json tx = ask("{\"cmd\":\"card_txn_dump\"}");
  EXPECT_EQ(tx["emitted"], tx["entries"].size());
}

namespace {
// Selects port 0, sends a card read of sector 0 (0x81 'R' then 138 more bytes), polling for each reply byte, then
// deselects and spins.
fs::path write_card_read_exe(const fs::path& dir) {
  // The request bytes start 0x200 past the load address, so the code before them must stay within
  // 128 words.
  constexpr uint32_t load = 0x80010000u, data = 0x200u, bytes = 140;
  auto LBU = [](uint32_t rt, int32_t off, uint32_t base) { return I(0x24, base, rt, uint32_t(off)); };
  auto LHU = [](uint32_t rt, int32_t off, uint32_t base) { return I(0x25, base, rt, uint32_t(off)); };
  auto SB = [](uint32_t rt, int32_t off, uint32_t base) { return I(0x28, base, rt, uint32_t(off)); };
  auto ANDI = [](uint32_t rt, uint32_t rs, uint32_t imm) { return I(0x0C, rs, rt, imm); };
  std::vector<uint32_t> c = {LUI(t0, 0x1F80),     ORI(t1, zero, 0x000D), SH(t1, 0x1048, t0), ORI(t1, zero, 0x0088),
                             SH(t1, 0x104E, t0),  ORI(t1, zero, 0x1003), SH(t1, 0x104A, t0), LUI(s0, load >> 16),
                             ORI(s0, s0, data),   ORI(s1, zero, bytes)};
  // Branch offsets count words from the instruction after the branch. The ten setup words put loop
  // at 10 and wait at 12; the BEQ at index 15 gets 12 - 15 - 1 = -4, and 16 - 4 is 12 again.
  const size_t loop = c.size();
  c.push_back(LBU(t2, 0, s0));
  c.push_back(SB(t2, 0x1040, t0));
  const size_t wait = c.size();
  c.push_back(LHU(t3, 0x1044, t0));
  c.push_back(NOP);
  c.push_back(ANDI(t3, t3, 2));
  c.push_back(BEQ(t3, zero, int32_t(wait) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  // Reading the data register takes the reply byte out, so the next wait sees the following byte
  // and not this one.
  c.push_back(LBU(t4, 0x1040, t0));
  c.push_back(ADDIU(s0, s0, 1));
  c.push_back(ADDIU(s1, s1, -1));
  c.push_back(BNE(s1, zero, int32_t(loop) - int32_t(c.size()) - 1));
  c.push_back(NOP);
  c.push_back(SH(zero, 0x104A, t0));
  // An offset of -1 branches to itself, which keeps the program from running into the request
  // bytes as code.
  c.push_back(BEQ(zero, zero, -1));
  c.push_back(NOP);
  while (c.size() < data / 4) c.push_back(NOP);
  c.push_back(0x00005281u);  // 0x81 'R', sector 0x0000
  // Little-endian order puts 0x81 first and 0x52 second in the word above. The 35 zero words added
  // here make 144 bytes, enough for the 140 sent.
  for (uint32_t k = 1; k < bytes / 4 + 1; ++k) c.push_back(0);
  return host_test::write_exe_at(dir / "card.exe", c, load, 0x801FFF00u);
}
}  // namespace

TEST(DebugCardDiag, ExeModeCardReadShowsInTheSummary) {
  const fs::path dir = tovrik_test_dir();
  const fs::path exe = write_card_read_exe(dir);
  GameChild g = GameChild::exe(exe);
  ASSERT_TRUE(g.wait_listening()) << g.output;
  const int port = g.port;
  nlohmann::json j;
  // The server can answer before the card read is done, so a missing or unparsable summary is
  // asked for again, up to 100 times with 50 ms pauses, about five seconds.
  for (int tries = 0; tries < 100; ++tries) {
    j = nlohmann::json::parse(debug_send(port, "{\"cmd\":\"card_read_summary\"}\n"), nullptr, false);
    if (!j.is_discarded() && j["count"] == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(j.is_discarded());
  ASSERT_EQ(j["count"], 1) << j.dump();
  EXPECT_EQ(j["entries"][0]["cmd"], "0x52");
  EXPECT_EQ(j["entries"][0]["sector"], 0);
  EXPECT_EQ(j["entries"][0]["data_peek"], "4D43" + std::string(28, '0'));
}
