// Capture of a real run: two pages of code delivered through the host CD-ROM DMA path after the game started, run by
// the interpreter through the real dirty-RAM dispatcher frame after frame, captured by automatic capture's writer
// thread. The capture file must hold exactly the delivered bytes and the words the interpreter ran.
#include <chrono>
#include <thread>

#include "capture_fixture.h"
#include "dispatch_rig.h"
#include "host/host_values.h"
#include "overlay/code_provider.h"

extern "C" int dma_host_cdrom_write(uint32_t addr, const uint8_t* data, uint32_t length, int lba);

namespace {

using namespace capfix;
using namespace mips;

int s_requests = 0;
int run_request() { return ++s_requests, 1; }
int run_busy() { return 0; }
const PsxCodeProvider kRunProvider = {"run", nullptr, run_request, run_busy, nullptr};

TEST(OverlayCaptureRun, CodeDeliveredByDmaAndInterpretedIsCapturedByTheWriter) {
  Rig rig;
  rig.boot();
  overlay_capture_reset_for_test();
  const fs::path dir = tovrik_test_dir(), path = dir / "overlay_captures.json";
  ASSERT_EQ(overlay_capture_set_path(path.c_str()), 1);
  overlay_capture_set_enabled(1);
  overlay_autocapture_set_enabled(1);
  overlay_autocapture_set_provider(&kRunProvider);

  // Page A calls into page B; everything else in the two pages is data that never runs.
  constexpr uint32_t kA = 0x80170000u, kB = 0x80171000u;
  std::vector<uint8_t> code(8192);
  for (size_t i = 0; i < code.size(); i++) code[i] = uint8_t(i * 13 + 5);
  const uint32_t a_words[] = {ADDIU(sp, sp, -8), SW(ra, 0, sp), JAL(kB), NOP, LW(ra, 0, sp), JR(ra), ADDIU(sp, sp, 8)};
  const uint32_t b_words[] = {ADDU(v0, a0, a1), JR(ra), NOP};
  std::memcpy(code.data(), a_words, sizeof a_words);
  std::memcpy(code.data() + 0x1000, b_words, sizeof b_words);
  std::vector<uint32_t> ran;
  for (size_t i = 0; i < std::size(a_words); i++) ran.push_back(kA + 4 * uint32_t(i));
  for (size_t i = 0; i < std::size(b_words); i++) ran.push_back(kB + 4 * uint32_t(i));

  fntrace_restore_game_started(1);
  ASSERT_EQ(dma_host_cdrom_write(kA, code.data(), uint32_t(code.size()), 1000), 1);
  ASSERT_TRUE(overlay_capture_active()) << "the block after the game started activates capture";
  EXPECT_EQ(overlay_capture_count(), 1u);

  s_frame_count = 1000;
  int state = 0;
  for (int frame = 0; frame < 400 && s_requests == 0; frame++) {
    for (int k = 0; k < 2; k++) {
      rig.ctx.gpr[a0] = 40, rig.ctx.gpr[a1] = uint32_t(frame);
      ASSERT_TRUE(rig.call(kA)) << frame;
      ASSERT_EQ(rig.ctx.gpr[v0], 40u + uint32_t(frame));
    }
    s_frame_count++;
    overlay_autocapture_tick();
    // The writer runs on its own; the frames wait for it only so the test ends in bounded frames.
    for (int i = 0; i < 2000; i++) {
      overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
      if (state != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  overlay_autocapture_set_provider(nullptr);
  ASSERT_EQ(s_requests, 1) << "a capture was written and its compile requested";
  preserve_writer_stop();
  fntrace_restore_game_started(0);

  const json recs = json::parse(slurp(path));
  ASSERT_EQ(recs.size(), 1u);
  const json& r = recs[0];
  EXPECT_EQ(r["load_addr"], "0x80170000");
  EXPECT_EQ(r["size"], 8196);
  EXPECT_EQ(r["guard_bytes"], 4);
  std::vector<uint8_t> expected = code;
  expected.insert(expected.end(), g_psx_ram + 0x172000, g_psx_ram + 0x172004);
  EXPECT_TRUE(b64_decode(r["bytes_b64"].get<std::string>()) == expected) << "the delivered bytes and the guard";
  std::vector<uint32_t> executed;
  for (const auto& a : r["executed_pcs"]) executed.push_back(uint32_t(std::stoul(a.get<std::string>(), nullptr, 16)));
  EXPECT_EQ(executed, ran);
  auto has = [](const json& list, const char* addr) {
    for (const auto& a : list)
      if (a == addr) return true;
    return false;
  };
  EXPECT_TRUE(has(r["dispatch_entry_pcs"], "0x80170000"));
  EXPECT_TRUE(has(r["dispatch_entry_segments"]["kseg0"], "0x80170000"));
  EXPECT_TRUE(has(r["seeds"], "0x80170000"));
}

}  // namespace
