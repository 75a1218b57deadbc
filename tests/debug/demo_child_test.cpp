// The device inspection and event-ring commands over TCP against the demo running in tovrik-game (headless, its
// debug server on a free port): every command once after the demo's "demo: crc32" line, each reply joined across
// its lines parsing as JSON that begins with "id" and "ok", and the values the demo's own activity fixes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/game_child.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Reads a reply's hexadecimal string, with or without "0x". Text that is no number gives 0, and a
// value that is not a string throws.
uint32_t hex(const ojson& v) { return uint32_t(std::strtoul(v.get<std::string>().c_str(), nullptr, 16)); }

}  // namespace

// All requests share one running child, so their order matters: early events are read first, the
// checks that need many frames wait for frame 120, and the commands that erase rings come last.
TEST(DebugDemoChild, DeviceCommandsAnswerFromTheRunningDemo) {
  // The first two variables arm the device and parity traces at start-up, so the dumps further
  // down find them armed without a control request.
  GameChild c = GameChild::demo(
      {"PSX_DEVTRACE=1", "PSX_PARITY_TRACE=1", "PSX_PARITY_TCB=0", "PSX_PARITY_TRIGGER=0"});
  ASSERT_TRUE(c.wait_for("demo: crc32", 60000)) << c.output.substr(0, 3000);

  // The key-on is early: read the SPU ring before the loop-end events push it out of the window.
  ojson ev = c.ask("{\"cmd\":\"spu_events\",\"count\":4096}");
  bool keyon = false;
  for (const auto& e : ev["events"]) keyon |= e["kind"] == "KEYON" && e["pitch"] == "0x1000";
  EXPECT_TRUE(keyon) << ev.dump().substr(0, 400);
  ojson voices = c.ask("{\"cmd\":\"spu_voices\"}");
  ASSERT_EQ(voices["voices"].size(), 24u);
  bool pitched = false;
  for (const auto& v : voices["voices"]) pitched |= v["pitch"] == "0x1000";
  EXPECT_TRUE(pitched);

  ojson irq = c.ask("{\"cmd\":\"irq_state\"}");
  // Both sides come from one reply, because the guest runs on between requests. Pending is the
  // status masked: 0x05 with mask 0x01 gives 0x01.
  EXPECT_EQ(hex(irq["pending"]), hex(irq["i_stat"]) & hex(irq["i_mask"]));
  const uint32_t sr = hex(irq["cop0_sr"]);
  // The decoded flags must match bits 0, 10 and 22 of the same SR value; 0x00400401 would set all
  // three.
  EXPECT_EQ(irq["IEc"], int(sr & 1));
  EXPECT_EQ(irq["IM2"], int((sr >> 10) & 1));
  EXPECT_EQ(irq["BEV"], int((sr >> 22) & 1));
  EXPECT_EQ(c.ask("{\"cmd\":\"timers_state\"}")["timers"].size(), 3u);
  ojson dma = c.ask("{\"cmd\":\"dma_state\"}");
  EXPECT_EQ(dma["channels"].size(), 7u);
  EXPECT_TRUE(dma.contains("gpu_ot"));
  // A count of 0 is raised to one entry, and a huge one is cut to 16384.
  EXPECT_EQ(c.ask("{\"cmd\":\"dma_trace_dump\",\"count\":0}")["entries"].size(), 1u);
  EXPECT_LE(c.ask("{\"cmd\":\"dma_trace_dump\",\"count\":100000}")["entries"].size(), 16384u);
  // A reversed range selects nothing and is no error. The unfiltered request after it shows that
  // the history has entries, so the 0 comes from the range.
  EXPECT_EQ(c.ask("{\"cmd\":\"dma_cdrom_history\",\"frame_lo\":100,\"frame_hi\":90}")["emitted"], 0);
  EXPECT_GE(c.ask("{\"cmd\":\"dma_cdrom_history\"}")["emitted"].get<int>(), 1);
  ojson vb = c.ask("{\"cmd\":\"vblank_rate\"}");
  // The line length is the frame's cycles divided by its lines, rounded down: 564480 / 263 gives
  // 2146, and 677376 / 314 gives 2157.
  if (vb["video_standard"] == "NTSC")
    EXPECT_EQ(std::vector<int>({vb["vblank_cycles"], vb["hblank_cycles"], vb["lines_per_frame"]}),
              std::vector<int>({564480, 2146, 263}));
  else
    EXPECT_EQ(std::vector<int>({vb["vblank_cycles"], vb["hblank_cycles"], vb["lines_per_frame"]}),
              std::vector<int>({677376, 2157, 314}));
  c.ask("{\"cmd\":\"cycles_to_next_event\"}");

  ojson cmds = c.ask("{\"cmd\":\"cdrom_command_history\"}");
  bool setloc = false, read = false;
  // Starting at the largest value lets the first entry pass whatever its number.
  uint64_t last_seq = UINT64_MAX;
  for (const auto& e : cmds["entries"]) {
    setloc |= e["cmd"] == "0x02";
    // Either read command counts, ReadN (0x06) or ReadS (0x1B).
    read |= e["cmd"] == "0x06" || e["cmd"] == "0x1B";
    EXPECT_LT(e["seq"].get<uint64_t>(), last_seq);  // newest first
    last_seq = e["seq"];
  }
  EXPECT_TRUE(setloc && read) << cmds.dump().substr(0, 400);
  // A number is taken as decimal and a string as hexadecimal, with or without the prefix, so 16,
  // "10" and "0x10" must list the same sector.
  const ojson by_bare = c.ask("{\"cmd\":\"cdrom_sector_history\",\"lba\":16}")["entries"];
  EXPECT_EQ(c.ask("{\"cmd\":\"cdrom_sector_history\",\"lba\":\"10\"}")["entries"], by_bare);
  EXPECT_EQ(c.ask("{\"cmd\":\"cdrom_sector_history\",\"lba\":\"0x10\"}")["entries"], by_bare);
  // An oversized length is cut to at most 2340, and a negative offset becomes 0.
  EXPECT_LE(c.ask("{\"cmd\":\"cdrom_sector_dump\",\"len\":5000}")["len"].get<int>(), 2340);
  EXPECT_EQ(c.ask("{\"cmd\":\"cdrom_sector_dump\",\"offset\":-10}")["offset"], 0);
  ojson st = c.ask("{\"cmd\":\"cdrom_state\"}");
  EXPECT_EQ(st["has_disc"], 1);
  c.ask("{\"cmd\":\"cd_audio_state\"}");
  c.ask("{\"cmd\":\"cdrom_trace_dump\",\"count\":16}");
  ojson log = c.ask("{\"cmd\":\"cd_read_log\",\"lba_lo\":16,\"lba_hi\":31}");
  // Both ends of the range are inclusive.
  for (const auto& e : log["entries"]) EXPECT_TRUE(e["lba"] >= 16 && e["lba"] <= 31) << e.dump();
  // Here 0 really means no entries, unlike the count of dma_trace_dump.
  EXPECT_TRUE(c.ask("{\"cmd\":\"cd_read_log\",\"max_entries\":0}")["entries"].empty());
  // The rate reported here is put back after the clamping check, so the rest of the test does not
  // run at 4096.
  const int rate = c.ask("{\"cmd\":\"cdrom_instant_rate\",\"n\":0}")["instant_max_per_frame"];
  EXPECT_EQ(c.ask("{\"cmd\":\"cdrom_instant_rate\",\"n\":10000}")["instant_max_per_frame"], 4096);
  c.ask("{\"cmd\":\"cdrom_instant_rate\",\"n\":" + std::to_string(rate) + "}");
  const ojson turbo = c.ask("{\"cmd\":\"turbo_loads\"}");
  // 2 is neither on nor off, so the setting must stay as it was.
  EXPECT_EQ(c.ask("{\"cmd\":\"turbo_loads\",\"n\":2}")["enabled"], turbo["enabled"]);
  c.ask("{\"cmd\":\"turbo_audio_sink\"}");
  c.ask("{\"cmd\":\"cdrom_timing\",\"reset\":2}");
  c.ask("{\"cmd\":\"cd_overwrite\"}");
  c.ask("{\"cmd\":\"cdrom_bursts\"}");
  c.ask("{\"cmd\":\"load_transitions\"}");

  // SPU RAM ends at 0x80000, so only 8 of the 16 bytes asked for remain after 0x7FFF8. A start at
  // the end itself gives none and does not wrap round.
  ojson end = c.ask("{\"cmd\":\"spu_ram\",\"addr\":\"0x7FFF8\",\"len\":16}");
  EXPECT_EQ(end["len"], 8);
  EXPECT_EQ(c.ask("{\"cmd\":\"spu_ram\",\"addr\":\"0x80000\"}")["len"], 0);
  c.ask("{\"cmd\":\"spu_status\"}");
  c.ask("{\"cmd\":\"audio_stats\"}");
  c.ask("{\"cmd\":\"audio_events\",\"count\":8}");
  // This command puts its failure text under "err", where gcp_ring and restore_trace_window use
  // "error".
  EXPECT_EQ(c.ask("{\"cmd\":\"audio_wav\"}")["err"], "missing path");
  EXPECT_EQ(c.ask("{\"cmd\":\"audio_wav\",\"path\":\"a.wav\"}")["err"], "dump failed (bad tap/path or empty ring)");
  ojson fmv = c.ask("{\"cmd\":\"fmv_state\"}");
  // Pad bits are active low, so all ones means that no button is held.
  EXPECT_EQ(fmv["pad1"], "0xFFFF");
  EXPECT_NE(fmv["config_path"].get<std::string>().find("game.toml"), std::string::npos);
  c.ask("{\"cmd\":\"mdec_state\"}");
  c.ask("{\"cmd\":\"mdec_trace\"}");

  // The translation's diagnostics: the demo's project has no tables.
  ojson xlate = c.ask("{\"cmd\":\"xlate\"}");
  EXPECT_EQ(xlate["xlate"]["apply"], false) << xlate.dump();
  EXPECT_EQ(xlate["xlate"]["table_entries"], 0);

  // The event ring: a tail, the file dump under the path rule, and names that are no command (looked up exactly).
  ojson tail = c.ask("{\"cmd\":\"event_ring_tail\",\"n\":3}");
  // More than three events in total shows that the tail of three was cut by "n" and not by a short
  // ring.
  EXPECT_GT(tail["ring"]["total"].get<uint64_t>(), 3u);
  EXPECT_EQ(tail["ring"]["events"].size(), 3u);
  ojson dump = c.ask("{\"cmd\":\"event_ring_dump\",\"path\":\"ev.json\"}");
  EXPECT_GT(dump["entries"].get<int>(), 0);
  EXPECT_TRUE(fs::exists(c.dir / "ev.json"));
  // A refusal must also leave nothing on disk, hence the look into the parent folder. The absolute
  // path below is refused although it points inside the working folder.
  EXPECT_EQ(c.ask("{\"cmd\":\"event_ring_dump\",\"path\":\"../ev.json\"}")["ok"], false);
  EXPECT_FALSE(fs::exists(c.dir.parent_path() / "ev.json"));
  EXPECT_EQ(c.ask("{\"cmd\":\"event_ring_dump\",\"path\":\"" + (c.dir / "abs.json").string() + "\"}")["ok"], false);
  // One wrong capital or a trailing space is enough to miss. The raw reply is compared byte for
  // byte, including the id echoed back.
  for (const char* name : {"no_such_command", "Host_key", "debug_key "})
    EXPECT_EQ(debug_send(c.port, std::string("{\"cmd\":\"") + name + "\",\"id\":7}\n"),
              "{\"id\":7,\"ok\":false,\"error\":\"unknown command\"}\n")
        << name;

  // The traces main armed from the environment, the cycle profile and the latency ring, after 120 frames.
  c.ask_until("{\"cmd\":\"frame\"}", [](const ojson& j) { return j.value("frame", 0) >= 120; });
  ojson dev = c.ask("{\"cmd\":\"devtrace_dump\",\"src\":0}");
  EXPECT_EQ(dev["armed"], 1);
  EXPECT_GT(dev["emitted"].get<int>(), 0);
  for (const auto& e : dev["events"]) EXPECT_EQ(e["src"], "vblank");
  ojson par = c.ask("{\"cmd\":\"parity_dump\",\"count\":5}");
  EXPECT_EQ(par["armed"], 1);
  ASSERT_EQ(par["entries"].size(), 5u);
  for (const auto& e : par["entries"]) EXPECT_EQ(e["reps"], 1);
  // Without arguments the control commands only report, and the traces stay armed.
  EXPECT_EQ(c.ask("{\"cmd\":\"parity_ctl\"}")["armed"], 1);
  EXPECT_EQ(c.ask("{\"cmd\":\"devtrace_ctl\"}")["armed"], 1);
  ojson gcp = c.ask("{\"cmd\":\"gcp_ring\",\"key\":\"fn\",\"top\":1}");
  EXPECT_EQ(gcp["period"], 1024);
  EXPECT_EQ(gcp["top"].size(), 1u);
  EXPECT_GT(gcp["rows"].get<uint64_t>(), 0u);
  // The title's compiled blocks write their record only where their start may reach a sample: the samples still
  // name them, among the hottest blocks beside the kernel's. (Frames by guest time, which every machine plays alike:
  // the demo's own loop takes over from the kernel's boot within them.)
  ojson blocks = c.ask("{\"cmd\":\"gcp_ring\",\"key\":\"block\",\"top\":8,\"frame_lo\":100,\"frame_hi\":119}");
  bool title_block = false;
  for (const auto& b : blocks["top"]) {
    const uint32_t a = uint32_t(std::stoul(b["addr"].get<std::string>(), nullptr, 16));
    // The title's code lies in main RAM above the kernel's first 64 KiB: 0x80010000 counts,
    // 0x8000FFFC does not.
    title_block = title_block || (a >= 0x80010000u && a < 0x80200000u);
  }
  EXPECT_TRUE(title_block) << blocks.dump();
  ojson lat = c.ask("{\"cmd\":\"latency\",\"window\":0}");
  EXPECT_GT(lat["summary"]["frame_period"]["n"].get<int>(), 0) << lat.dump();
  c.ask("{\"cmd\":\"latency\",\"raw\":1,\"count\":4}");
  ojson csv = c.ask("{\"cmd\":\"gcp_ring\",\"path\":\"p.csv\",\"frame_lo\":100}");
  EXPECT_GT(csv["rows"].get<uint64_t>(), 0u);
  EXPECT_TRUE(fs::exists(c.dir / "p.csv"));
  EXPECT_EQ(c.ask("{\"cmd\":\"gcp_ring\",\"path\":\"../p.csv\"}")["error"],
            "path outside the working folder (--debug-any-path allows it)");
  EXPECT_FALSE(fs::exists(c.dir.parent_path() / "p.csv"));

  // The freeze commands and the core's rings.
  const std::string fc = c.send("{\"cmd\":\"freeze_check\",\"id\":2}");
  // The raw text is searched to show that the history is the last member and is empty when not
  // asked for.
  EXPECT_NE(fc.find(",\"hist\":[]}"), std::string::npos) << fc.substr(0, 300);
  EXPECT_EQ(c.ask("{\"cmd\":\"freeze_check\"}")["window"], 256);
  ojson cf = c.ask("{\"cmd\":\"capture_freeze\",\"frame\":5}");
  EXPECT_EQ(cf["freeze_frame"], 5);
  EXPECT_EQ(cf["frozen"], 1) << "frame 5 is long past";
  EXPECT_EQ(c.ask("{\"cmd\":\"capture_freeze\"}")["freeze_frame"], 5) << "no frame keeps it";
  ojson irq5000 = c.ask("{\"cmd\":\"irqctx_ring\",\"count\":5000}");
  EXPECT_GT(irq5000["total"].get<uint64_t>(), 0u);
  EXPECT_LE(irq5000["entries"].size(), 4096u);
  EXPECT_EQ(c.ask("{\"cmd\":\"irqctx_ring\",\"count\":0}")["entries"].size(), 1u);
  ojson irqf = c.ask("{\"cmd\":\"irqctx_ring\",\"count\":4096,\"frame_lo\":100,\"frame_hi\":102}");
  for (const auto& e : irqf["entries"]) EXPECT_TRUE(e["frame"] >= 100 && e["frame"] <= 102) << e.dump();
  EXPECT_EQ(irqf["emitted"], irqf["entries"].size());
  ojson disp = c.ask("{\"cmd\":\"disp_ring\",\"count\":3}");
  // The demo may not have filled three entries yet. This ring lists oldest first with numbers from
  // 0, so a total of 10 gives 7, 8 and 9.
  if (disp["total"].get<uint64_t>() >= 3) {
    ASSERT_EQ(disp["entries"].size(), 3u);
    EXPECT_EQ(disp["entries"][2]["seq"], disp["total"].get<uint64_t>() - 1);
  }
  ojson ies = c.ask("{\"cmd\":\"irq_exc_stats\"}");
  // The ordered JSON type keeps the keys as written; the plain one would sort them and hide a
  // change of order.
  std::vector<std::string> src;
  for (auto it = ies["src"].begin(); it != ies["src"].end(); ++it) src.push_back(it.key());
  EXPECT_EQ(src, std::vector<std::string>({"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1",
                                           "spu", "lightpen", "sw"}));
  c.ask("{\"cmd\":\"dma_hold_stats\"}");
  c.ask("{\"cmd\":\"dma_hold_ring\",\"count\":8}");
  c.ask("{\"cmd\":\"sp_ring\",\"count\":8}");
  ojson d44 = c.ask("{\"cmd\":\"d44_ring\",\"id\":9}");
  if (d44["total"] == 0) EXPECT_EQ(d44.dump(), "{\"id\":9,\"ok\":true,\"total\":0,\"entries\":[]}");
  ojson tcr = c.ask("{\"cmd\":\"thread_ctx_ring\",\"count\":0}");
  EXPECT_TRUE(tcr.contains("total"));
  // A count of 0 gives an empty list here, while irqctx_ring raises it to one.
  EXPECT_EQ(tcr["entries"].size(), 0u);
  EXPECT_EQ(c.ask("{\"cmd\":\"sreg_trace_stats\"}")["capacity"], 262144);
  ojson sreg = c.ask("{\"cmd\":\"sreg_trace_dump\",\"count\":0}");
  EXPECT_EQ(sreg["total"], 0);
  EXPECT_EQ(sreg["emitted"], 0);
  EXPECT_EQ(c.ask("{\"cmd\":\"restore_trace_window\"}")["error"], "missing byte_seq");
  EXPECT_EQ(c.ask("{\"cmd\":\"restore_trace_window\",\"byte_seq\":4}")["byte_seq"], 4);
  for (const char* cmd : {"restore_trace", "restore_trace_clear", "thread_trace", "thread_trace_clear",
                          "sreg_trace_find", "sreg_trace_clear", "probe_trace", "probe_clear"})
    EXPECT_EQ(c.ask(std::string("{\"cmd\":\"") + cmd + "\"}")["ok"], true) << cmd;

  // Resetting the traces and clearing the event ring give their pages back rather than touching them all.
  const long rss_before = c.rss_kib();
  EXPECT_EQ(c.ask("{\"cmd\":\"parity_ctl\",\"reset\":1}")["ok"], true);
  EXPECT_EQ(c.ask("{\"cmd\":\"devtrace_ctl\",\"reset\":1}")["ok"], true);
  EXPECT_EQ(c.ask("{\"cmd\":\"event_ring_clear\"}")["cleared"], true);
  const long rss_after = c.rss_kib();
  // If the size could not be read, two zeros would pass the comparison without measuring anything.
  ASSERT_GT(rss_before, 0);
  EXPECT_LT(rss_after - rss_before, 4096) << rss_before << " -> " << rss_after << " KiB";

  // The ring clears leave empty listings.
  for (const char* clear : {"dma_trace_clear", "cdrom_trace_clear", "cdrom_command_history_clear",
                            "cdrom_sector_history_clear", "mdec_trace_clear", "spu_events_reset", "event_ring_clear"})
    EXPECT_EQ(c.ask(std::string("{\"cmd\":\"") + clear + "\"}")["ok"], true) << clear;
}
