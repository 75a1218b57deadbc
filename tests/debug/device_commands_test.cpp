// The device inspection commands over the real server against the real devices: interrupts and the CPU's bits,
// distances to events, timers, DMA with its trace and CD-ROM history rings, the CD-ROM controller's rings and
// sector view, and the loading diagnostics. Keys are checked in the order the replies promise.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/cdrom_internal.h"
#include "core/psx_devices.h"
#include "debug/debug_client.h"
#include "debug/debug_text.h"

using ojson = nlohmann::ordered_json;

namespace {

// Parsing runs with exceptions off, so a malformed reply comes back as a discarded value and fails
// the expectation here with the request and the reply's first 300 characters. The failure is not
// fatal: the caller still receives the value. The ordered type matters, because plain
// nlohmann::json would sort the keys and hide their order in the reply.
ojson ask(const std::string& line) {
  const std::string r = debug_test_server().request(line);
  ojson j = ojson::parse(r, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}

// Returns the names in the order they stand in the reply, so comparing with a vector checks
// presence, absence and order at once. It takes objects only: the iterator's key() throws on an
// array.
std::vector<std::string> keys(const ojson& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

void dma_reg(uint32_t addr, uint32_t value) { dma_write(addr, value); }

// One CD-ROM DMA transfer opened and cancelled (no sector is ever ready in these tests).
void cdrom_dma_once(uint32_t madr) {
  // These are the address, block and control registers of DMA channel 3. The block value
  // 0x00010001 asks for one block of one word, which the history reports as requested_words 1. The
  // control value sets the start bits, and the zero written after it drops them, so the record
  // closes with completed 0.
  dma_reg(0x1F8010B0u, madr);
  dma_reg(0x1F8010B4u, 0x00010001u);
  dma_reg(0x1F8010B8u, 0x11000000u);
  dma_reg(0x1F8010B8u, 0);
}

}  // namespace

TEST(DebugDeviceCommands, IrqStateReadsControllerAndCpuBits) {
  DebugTestServer& s = debug_test_server();
  // Both registers are globals shared with the other tests, so they are saved here and put back
  // before the last expectations.
  const uint32_t saved_stat = i_stat, saved_mask = i_mask;
  i_stat = 0x0000000Du;
  i_mask = 0x00000005u;
  // Bit 0 is IEc, bit 10 is IM2 and bit 22 is BEV, so each flag in the reply must come from its
  // own bit.
  s.cpu.cop0[12] = 0x00400401u;
  ojson j = ask("{\"cmd\":\"irq_state\",\"id\":5}");
  EXPECT_EQ(keys(j), (std::vector<std::string>{"id", "ok", "i_stat", "i_mask", "pending", "cop0_sr", "IEc", "IM2",
                                                "BEV", "dpcr", "dicr"}));
  // 0x0D & 0x05 = 0x05: bit 3 is raised but masked, so it must not count as pending.
  EXPECT_EQ(j["pending"], "0x00000005");
  EXPECT_EQ(j["IEc"], 1);
  EXPECT_EQ(j["IM2"], 1);
  EXPECT_EQ(j["BEV"], 1);
  // With no CPU attached the command must still answer, with zeros for the CPU's fields. The
  // pointer is put back right after the request because the server is shared.
  debug_server_set_cpu(nullptr);
  j = ask("{\"cmd\":\"irq_state\"}");
  debug_server_set_cpu(&s.cpu);
  s.cpu.cop0[12] = 0;
  EXPECT_EQ(j["cop0_sr"], "0x00000000");
  EXPECT_EQ(j["IEc"], 0);
  EXPECT_EQ(j["BEV"], 0);

  // With the whole mask cleared, the distance to each source is expected to be 4294967295, the
  // largest 32-bit value, standing for no event.
  i_mask = 0;
  j = ask("{\"cmd\":\"cycles_to_next_event\"}");
  i_stat = saved_stat;
  i_mask = saved_mask;
  for (const char* dev : {"timers", "cdrom", "dma", "sio"}) EXPECT_EQ(j[dev], 4294967295u) << dev;
}

TEST(DebugDeviceCommands, TimersVblankAndDmaStateHaveTheirShapes) {
  ojson t = ask("{\"cmd\":\"timers_state\"}");
  ASSERT_EQ(t["timers"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t["timers"][i]["ch"], i);
    EXPECT_EQ(keys(t["timers"][i]), (std::vector<std::string>{"ch", "counter", "mode", "target", "irq_line", "frac"}));
  }
  ojson v = ask("{\"cmd\":\"vblank_rate\"}");
  EXPECT_EQ(keys(v), (std::vector<std::string>{"id", "ok", "cycle_paced_raise", "delivered", "pollhack_raise",
                                                "doff_min", "doff_max", "doff_cnt", "video_standard", "vblank_cycles",
                                                "hblank_cycles", "lines_per_frame", "video_standard_changes"}));
  // The numbers hang together: 33868800 cycles a second / 60 = 564480 a frame, and 564480 / 263
  // lines = 2146 with the remainder dropped. Under another video standard they are not checked.
  if (v["video_standard"] == "NTSC") {
    EXPECT_EQ(v["vblank_cycles"], 564480);
    EXPECT_EQ(v["hblank_cycles"], 2146);
    EXPECT_EQ(v["lines_per_frame"], 263);
  }
  ojson d = ask("{\"cmd\":\"dma_state\"}");
  ASSERT_EQ(d["channels"].size(), 7u);
  EXPECT_EQ(d["channels"][6]["ch"], 6);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"id", "ok", "dpcr", "dicr", "channels", "gpu_ot", "gpu_ot_chcr",
                                                "gpu_ot_cancels"}));
  EXPECT_TRUE(d["gpu_ot"].contains("words_max"));
}

TEST(DebugDeviceCommands, DmaTraceDumpClampsAndClears) {
  debug_test_server();  // boots the machine first, which resets the rings
  for (int i = 0; i < 40; ++i) dma_reg(0x1F8010F4u, 0);  // DICR writes are traced
  // A count of 0 is raised to 1, and the one entry is the newest, hence seq equal to total - 1.
  ojson one = ask("{\"cmd\":\"dma_trace_dump\",\"count\":0}");
  ASSERT_EQ(one["entries"].size(), 1u);
  EXPECT_EQ(one["entries"][0]["seq"].get<uint64_t>(), one["total"].get<uint64_t>() - 1);
  EXPECT_EQ(one["entries"][0]["kind"], "write");
  EXPECT_EQ(one["emitted"], 1);
  // The count is capped at 16384 entries. Only bounds are checked, since traffic other than the 40
  // writes above may be in the trace.
  ojson many = ask("{\"cmd\":\"dma_trace_dump\",\"count\":100000}");
  EXPECT_LE(many["entries"].size(), 16384u);
  EXPECT_GE(many["entries"].size(), 40u);
  // Compared as raw text, so spacing, key order and the closing newline are checked too, which a
  // parsed comparison would miss.
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"dma_trace_clear\",\"id\":3}"), "{\"id\":3,\"ok\":true}\n");
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"dma_trace_dump\",\"id\":3}"),
            "{\"id\":3,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
}

TEST(DebugDeviceCommands, DmaCdromHistoryWindowsAndFilters) {
  debug_test_server();
  // Bit 15 of DPCR enables channel 3; it is ORed in so that the other channels keep their
  // settings.
  dma_reg(0x1F8010F0u, dma_get_dpcr() | 0x8000u);
  dma_debug_clear_cdrom_history();
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"dma_cdrom_history\",\"id\":2}"),
            "{\"id\":2,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");
  // The ring keeps 8192 records, so 8200 transfers push out the first eight and leave seq 8 as the
  // oldest.
  for (uint32_t i = 0; i < 8200; ++i) cdrom_dma_once(0x1000u + i * 4);
  ojson all = ask("{\"cmd\":\"dma_cdrom_history\",\"count\":10}");
  EXPECT_EQ(all["total"], 8200);
  EXPECT_EQ(all["oldest"], 8);
  ASSERT_EQ(all["entries"].size(), 10u);
  EXPECT_EQ(all["entries"][0]["seq"], 8);
  EXPECT_EQ(all["entries"][0]["completed"], 0);
  EXPECT_EQ(all["entries"][0]["requested_words"], 1);
  // Without newest the window starts at the oldest record (8 to 17 here); with it, the last ten
  // are taken, still in ascending order. The last address is 0x1000 + 8199 * 4 = 0x901C.
  ojson newest = ask("{\"cmd\":\"dma_cdrom_history\",\"count\":10,\"newest\":1}");
  ASSERT_EQ(newest["entries"].size(), 10u);
  EXPECT_EQ(newest["entries"][0]["seq"], 8190);
  EXPECT_EQ(newest["entries"][9]["seq"], 8199);
  EXPECT_EQ(newest["entries"][9]["start_addr"], "0x0000901C");
  // A reversed frame range is no error: it just matches nothing.
  ojson none = ask("{\"cmd\":\"dma_cdrom_history\",\"frame_lo\":100,\"frame_hi\":90}");
  EXPECT_EQ(none["emitted"], 0);
  EXPECT_TRUE(none["entries"].empty());
  dma_debug_clear_cdrom_history();
}

TEST(DebugDeviceCommands, CdromRingsListNewestFirstAndFilter) {
  debug_test_server();
  cdrom_debug_clear_sector_history();
  cdrom_debug_clear_command_history();
  const uint8_t header[8] = {2, 1, 1, 0x64, 0x05, 0, 0, 0};
  uint8_t bytes[2048];
  for (int i = 0; i < 2048; ++i) bytes[i] = uint8_t(i);
  // The records get seq 0 to 3, so sector 16 is held twice, as seq 1 and seq 3.
  for (int lba : {15, 16, 17, 16}) record_sector_history(lba, 2048, 0x80, 1, bytes, header);
  // A JSON number is read as decimal but a string as hexadecimal, with or without 0x, so all three
  // forms mean sector 16.
  for (const char* form : {"16", "\"10\"", "\"0x10\""}) {
    ojson j = ask(std::string("{\"cmd\":\"cdrom_sector_history\",\"lba\":") + form + "}");
    ASSERT_EQ(j["entries"].size(), 2u) << form;
    EXPECT_EQ(j["entries"][0]["seq"], 3) << form;  // newest first
    EXPECT_EQ(j["entries"][1]["seq"], 1) << form;
    // 256 digits are 128 bytes: the listing shows only part of the 2048 recorded.
    EXPECT_EQ(j["entries"][0]["hex"].get<std::string>().size(), 256u) << form;
  }
  ojson all = ask("{\"cmd\":\"cdrom_sector_history\"}");
  EXPECT_EQ(all["entries"].size(), 4u);
  EXPECT_EQ(all["entries"][0]["xa_coding"], "0x05");

  // Setloc takes minute, second and sector in BCD: 00:02:16 is 2 * 75 + 16 = 166, less the 150
  // sectors of lead-in, sector 16.
  const uint8_t setloc[3] = {0x00, 0x02, 0x16};
  record_command_history('C', 0x02, setloc, 3);
  record_command_history('C', 0x06, nullptr, 0);
  ojson c = ask("{\"cmd\":\"cdrom_command_history\"}");
  ASSERT_EQ(c["entries"].size(), 2u);
  EXPECT_EQ(c["entries"][0]["cmd"], "0x06");
  EXPECT_EQ(c["entries"][1]["kind"], "exec");
  EXPECT_EQ(c["entries"][1]["params"], (ojson{"0x00", "0x02", "0x16"}));
  EXPECT_EQ(ask("{\"cmd\":\"cdrom_command_history\",\"frame_lo\":999999}")["emitted"], 0);
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"cdrom_command_history_clear\",\"id\":1}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"cdrom_command_history\",\"id\":1}"),
            "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n");

  trace_cdrom('W', 0x1F801801u, 0x19, 1);
  ojson tr = ask("{\"cmd\":\"cdrom_trace_dump\",\"count\":1}");
  ASSERT_EQ(tr["entries"].size(), 1u);
  EXPECT_EQ(tr["entries"][0]["kind"], "write");
  EXPECT_EQ(tr["entries"][0]["addr"], "0x1F801801");
  // The frame filter narrows what is emitted, while total still counts the whole trace.
  ojson late = ask("{\"cmd\":\"cdrom_trace_dump\",\"frame_lo\":999999}");
  EXPECT_EQ(late["emitted"], 0);
  EXPECT_GE(late["total"].get<uint64_t>(), 1u);
  EXPECT_EQ(debug_test_server().request("{\"cmd\":\"cdrom_trace_clear\",\"id\":1}"), "{\"id\":1,\"ok\":true}\n");
  EXPECT_EQ(ask("{\"cmd\":\"cdrom_trace_dump\"}")["total"], 0);
}

TEST(DebugDeviceCommands, CdromStateAndSectorDumpClamps) {
  ojson st = ask("{\"cmd\":\"cdrom_state\"}");
  EXPECT_EQ(keys(st).size(), 36u);
  EXPECT_EQ(keys(st).back(), "i_stat");
  // A negative offset is raised to 0 and the length is cut to at most 2340 bytes; each byte gives
  // two hex digits.
  ojson d = ask("{\"cmd\":\"cdrom_sector_dump\",\"offset\":-10,\"len\":5000}");
  EXPECT_EQ(d["offset"], 0);
  EXPECT_LE(d["len"].get<uint32_t>(), 2340u);
  EXPECT_EQ(d["hex"].get<std::string>().size(), d["len"].get<size_t>() * 2);
  ojson a = ask("{\"cmd\":\"cd_audio_state\"}");
  EXPECT_EQ(keys(a), (std::vector<std::string>{"id", "ok", "vol_ll", "vol_lr", "vol_rl", "vol_rr", "xa_active",
                                                "xa_file", "xa_channel", "xa_coding", "xa_stereo", "xa_rate"}));
}

TEST(DebugDeviceCommands, LoadingDiagnostics) {
  DebugTestServer& s = debug_test_server();
  // The log is not cleared first, so totals are measured from whatever earlier tests left in it.
  const uint32_t before = cd_dma_log_get_total();
  uint8_t data[64] = {};
  for (int lba = 10; lba < 40; ++lba) ASSERT_EQ(dma_host_cdrom_write(0x00010000u, data, sizeof data, lba), 1) << lba;
  ASSERT_EQ(cd_dma_log_get_total(), before + 30);
  // tail picks the newest 30 entries, the ones written above, and the sector range then filters
  // them. So count stays 30 while 16 entries, sectors 16 to 31 inclusive, are listed.
  std::string r = s.request("{\"cmd\":\"cd_read_log\",\"id\":4,\"lba_lo\":16,\"lba_hi\":31,\"tail\":30}");
  std::string joined;
  for (char c : r) joined += c == '\n' ? ' ' : c;
  ojson log = ojson::parse(joined, nullptr, false);
  ASSERT_FALSE(log.is_discarded()) << r;
  EXPECT_EQ(log["count"], 30);
  ASSERT_EQ(log["entries"].size(), 16u);
  EXPECT_EQ(log["entries"][0]["lba"], 16);
  EXPECT_EQ(log["entries"][15]["lba"], 31);
  // max_entries 0 lists nothing, yet count still reports the two entries that tail selected.
  EXPECT_EQ(s.request("{\"cmd\":\"cd_read_log\",\"id\":4,\"max_entries\":0,\"tail\":2}"),
            "{\"id\":4,\"ok\":true,\"total\":" + std::to_string(before + 30) + ",\"count\":2,\"entries\":[\n]}\n\n");

  // The rate is global: n 0 only reads it back, 10000 is cut to 4096, and the saved value is
  // restored afterwards.
  const int rate = cdrom_get_instant_rate();
  EXPECT_EQ(s.request("{\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":0}"),
            "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":" + std::to_string(rate) + "}\n\n");
  EXPECT_EQ(s.request("{\"cmd\":\"cdrom_instant_rate\",\"id\":1,\"n\":10000}"),
            "{\"id\":1,\"ok\":true,\"instant_max_per_frame\":4096}\n\n");
  cdrom_set_instant_rate(rate);

  ojson t0 = ask("{\"cmd\":\"turbo_loads\"}");
  // For turbo_loads, 2 is neither on nor off and leaves the setting as it was.
  ojson t2 = ask("{\"cmd\":\"turbo_loads\",\"n\":2}");
  EXPECT_EQ(t2["enabled"], t0["enabled"]);
  EXPECT_EQ(ask("{\"cmd\":\"turbo_loads\",\"n\":1}")["enabled"], 1);
  EXPECT_EQ(ask("{\"cmd\":\"turbo_loads\",\"n\":0}")["enabled"], 0);
  EXPECT_EQ(ask("{\"cmd\":\"turbo_audio_sink\",\"n\":1}")["enabled"], 1);
  EXPECT_EQ(ask("{\"cmd\":\"turbo_audio_sink\",\"n\":7}")["enabled"], 1);
  ask("{\"cmd\":\"turbo_audio_sink\",\"n\":0}");
  ojson o = ask("{\"cmd\":\"cd_overwrite\"}");
  EXPECT_EQ(o["overwrites"], 0);
  EXPECT_EQ(keys(o["first"]), (std::vector<std::string>{"prev_int", "new_int", "frame"}));
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the reply free.
  const std::string b = s.request("{\"cmd\":\"cdrom_bursts\",\"id\":1,\"count\":0}");
  EXPECT_EQ(b.rfind("{\"id\":1,\"ok\":true,\"total\":", 0), 0u) << b;
  EXPECT_TRUE(ask("{\"cmd\":\"cdrom_timing\",\"reset\":2}")["ok"].get<bool>());
  const std::string lt = s.request("{\"cmd\":\"load_transitions\",\"id\":1}");
  EXPECT_EQ(lt, "{\"id\":1,\"ok\":true,\"total\":0,\"edges\":[\n]}\n\n");
}

TEST(DebugDeviceCommands, EscapesEchoedText) {
  char out[64];
  debug_json_escape("a\tb\"c\\", out, sizeof out);
  EXPECT_STREQ(out, "a\\u0009b\\\"c\\\\");
  debug_json_escape(nullptr, out, sizeof out, "(null)");
  EXPECT_STREQ(out, "(null)");
  // One escape takes six characters plus the terminator, 7 of the 8 bytes. The second is dropped
  // whole, never cut in the middle, so the output stays valid JSON text.
  debug_json_escape("\t\t", out, 8);  // the second escape would not fit
  EXPECT_STREQ(out, "\\u0009");
}
