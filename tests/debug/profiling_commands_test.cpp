// The phase sampler's tables and the profiling commands through the real in-process server, and the overlay
// commands a loader with nothing bound answers (their contents with shards bound are the overlay end-to-end
// check's; the sampler watching a running title is the live test's).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "debug/debug_ask.h"
#include "debug/phase_sampler.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// The table is open-addressed: an address starts at its hashed slot and walks forward through at
// most 16 slots to find itself or a free one. Static storage starts zeroed, so the test begins
// with an empty table and no drops.
TEST(PhaseSampler, HotTableProbesSixteenSlotsThenDrops) {
  static PhaseHotTable t;  // a table of the test's own: the sampler thread never sees it
  // 0x4000 apart, these all start probing at the same slot ((addr / 4) * 2481 has no low 12 bits left).
  for (uint32_t k = 0; k < 17; ++k) phot_add_to(t.addr, t.count, &t.drops, 0x80010000u + 0x4000u * k);
  // The first address already sits in its start slot, so this sample finds it there although the
  // 16 slots are full, and raises its count from 1 to 2 instead of adding a drop.
  phot_add_to(t.addr, t.count, &t.drops, 0x80010000u);
  // Address 0 marks a free slot, so it can't be stored as a sample: the checks below still find 16
  // used slots and one drop after this call.
  phot_add_to(t.addr, t.count, &t.drops, 0);
  // Worked out, 0x80010000 / 4 is 0x20004000, whose low 12 bits are 0, so start is 0. The
  // sixteenth address, 0x8004C000, ends in slot 15 and the seventeenth, 0x80050000, has nowhere
  // left to go.
  const uint32_t start = ((0x80010000u / 4) * 2481u) & 0xFFFu;
  int used = 0;
  for (uint32_t a : t.addr) used += a != 0;
  EXPECT_EQ(used, 16);
  EXPECT_EQ(t.drops, 1u) << "the seventeenth address finds no slot";
  EXPECT_EQ(t.addr[start], 0x80010000u);
  EXPECT_EQ(t.count[start], 2u) << "a second sample of the first address counts in its slot";
  EXPECT_EQ(t.addr[(start + 15) & 0xFFF], 0x80010000u + 0x4000u * 15);
}

// The key check relies on ordered_json keeping the reply's own order. Each key is followed by a
// space, so the expected text ends in one too, and a key added, renamed or moved in the reply
// fails here.
TEST(PhaseSampler, ProfilingCommandsAnswerInTheirFormat) {
  // No guest runs here: every sample the thread takes counts as "other".
  const ojson p = debug_ask("{\"cmd\":\"phase_profile\",\"id\":3}");
  std::string keys;
  for (const auto& [k, v] : p.items()) keys += k + " ";
  EXPECT_EQ(keys,
            "id ok window_s samples interp_samples interp_share native_samples native_share static_samples "
            "static_share gpu_samples gpu_share other_samples other_share exc_samples exc_share samples_total "
            "interp_total ");
  EXPECT_EQ(p["window_s"], 10);
  EXPECT_EQ(p["interp_samples"], 0);
  EXPECT_EQ(p["interp_share"], 0.0);
  // Both counts come from one reply, so they can be compared however many samples the thread has
  // taken by now.
  EXPECT_EQ(p["samples"], p["other_samples"]);
  // The window is held to 1..62 seconds: 100 becomes 62, 0 and -5 become 1, and 7 passes
  // unchanged. The request above, which names no window, got 10.
  for (const auto& [window, used] : {std::pair{100, 62}, {0, 1}, {-5, 1}, {7, 7}})
    EXPECT_EQ(debug_ask("{\"cmd\":\"phase_profile\",\"window\":" + std::to_string(window) + "}")["window_s"], used)
        << window;

  // Equal counts keep slot order; a larger count comes first; "top" is clamped to 64.
  PhaseHotTable& st = phase_hot_table(true);
  // This is the table the command itself reads, so the seeds give it counts of 1, 2 and 3, and
  // they stay in it for later tests of the same process.
  for (uint32_t a : {0x80030000u, 0x80020000u, 0x80020000u, 0x80040000u, 0x80040000u, 0x80040000u})
    phot_add_to(st.addr, st.count, &st.drops, a);
  const ojson hot = debug_ask("{\"cmd\":\"phase_hot\",\"set\":\"static\",\"top\":500}");
  EXPECT_EQ(hot["set"], "static");
  // The seeds went into the table without passing the sampler, so the phase total stays 0. The
  // shares are then 0.0 as well, where a plain division by the total would have no result.
  EXPECT_EQ(hot["phase_samples_total"], 0) << "the static phase was never sampled";
  ASSERT_EQ(hot["top"].size(), 3u) << hot.dump();
  EXPECT_EQ(hot["top"][0]["addr"], "0x80040000");
  EXPECT_EQ(hot["top"][0]["samples"], 3);
  EXPECT_EQ(hot["top"][0]["share"], 0.0);
  // 0x80020000 and 0x80030000 have a count each of 2 and 1.
  EXPECT_EQ(hot["top"][1]["addr"], "0x80020000");
  EXPECT_EQ(hot["top"][2]["addr"], "0x80030000");
  EXPECT_EQ(debug_ask("{\"cmd\":\"phase_hot\",\"top\":1,\"set\":\"static\"}")["top"].size(), 1u);
  // A request without "set" reads the native table, which the static seeds above leave empty.
  const ojson native = debug_ask("{\"cmd\":\"phase_hot\"}");
  EXPECT_EQ(native["set"], "native");
  EXPECT_TRUE(native["top"].empty());

  const ojson starv = debug_ask("{\"cmd\":\"starv_ring\",\"count\":5000,\"kind\":2}");
  EXPECT_EQ(starv["total"], 0);
  EXPECT_EQ(starv["returned"], 0);
  EXPECT_EQ(starv["entries"], ojson::array());
  EXPECT_TRUE(debug_ask("{\"cmd\":\"stack_profile\"}")["sp"].is_object());
  EXPECT_EQ(debug_ask("{\"cmd\":\"ce_profile\"}")["ce"]["cur_frame"], 4294967295u);
  EXPECT_EQ(debug_ask("{\"cmd\":\"vk_perf\",\"count\":5}")["vk_perf"], ojson::array());
}

TEST(DebugOverlayCommands, AnIdleLoaderAnswersEveryInspectionAndControl) {
  const ojson st = debug_ask("{\"cmd\":\"overlay_loader_status\"}");
  EXPECT_EQ(st["ok"], true);
  EXPECT_FALSE(st.contains("checked")) << "no region was checked";
  EXPECT_EQ(st["regions"], st["loads"]);
  EXPECT_TRUE(st.contains("image_warm_pending")) << st.dump();
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_static_entries\"}")["error"],
            "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
  EXPECT_TRUE(debug_ask("{\"cmd\":\"overlay_native_ring\"}").contains("ring"));
  const ojson ac = debug_ask("{\"cmd\":\"autocompile_status\"}");
  EXPECT_EQ(ac["autocapture"]["wedged"], 0);
  EXPECT_TRUE(ac["compile"].is_object()) << ac.dump();

  // A rate limit of 0 is raised to 1, the value the reply shows.
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_irq_ratelimit\",\"n\":0}")["ratelimit"], 1);
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_irq_suppress_off\"}")["was_suppressed"], 0);
  // The mode is compared with its case: only the exact lower-case word selects conservative, and
  // "CONSERVATIVE" falls back to normal. The last pair leaves the setting at normal for whatever
  // runs next.
  for (const auto& [mode, shown] : {std::pair{"conservative", "conservative"}, {"CONSERVATIVE", "normal"},
                                    {"normal", "normal"}})
    EXPECT_EQ(debug_ask(std::string("{\"cmd\":\"overlay_native_event_granularity\",\"mode\":\"") + mode + "\"}")
                  ["event_granularity"],
              shown)
        << mode;
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_native_event_granularity\"}")["error"],
            "missing mode (conservative|normal)");

  // Sixty-five different addresses, 16 bytes apart from 0x80100000 to 0x80100400, are one more
  // than the list holds, so the last one is not added.
  for (int k = 0; k < 65; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "{\"cmd\":\"overlay_native_block\",\"addr\":\"0x%08X\"}", 0x80100000u + k * 16);
    debug_ask(line);
  }
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_native_block\"}")["count"], 64) << "a full list keeps its 64";
  // With both members in one request the clear comes first and the address is added afterwards, so
  // exactly one entry is left of the 64. The segment bits are masked off: 0x80123450 is listed as
  // 0x00123450.
  const ojson one = debug_ask("{\"cmd\":\"overlay_native_block\",\"clear\":1,\"addr\":\"0x80123450\"}");
  EXPECT_EQ(one["blocked"], ojson::array({"0x00123450"})) << "blocked entries are physical";
  // The block list belongs to the in-process server and outlives the test, so it is emptied here.
  debug_ask("{\"cmd\":\"overlay_native_block\",\"clear\":1}");
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_cps_probe\",\"addr\":\"80100000\"}")["probe_pc"], "0x00100000");
  EXPECT_EQ(debug_ask("{\"cmd\":\"overlay_rescan\"}")["ok"], true);
  const ojson run = debug_ask("{\"cmd\":\"autocompile_run\"}");
  EXPECT_EQ(run["started"], 0) << "no provider is set up here";
}

// The ping comes first so that the in-process server is up before its RAM pointer is asked for.
TEST(DebugOverlayCommands, DumpWritesEachRunOfDirtyPagesAsARegionFile) {
  // Two dirty pages around a clean one, in the guest RAM the in-process server reads.
  debug_ask("{\"cmd\":\"ping\"}");
  uint8_t* ram = memory_get_ram_ptr();
  ASSERT_NE(ram, nullptr);
  const uint32_t base = 0x1F0000;  // above anything the idle machine writes
  // The pattern repeats every 256 bytes, so the three pages hold equal bytes; the regions are told
  // apart by their addresses.
  for (uint32_t i = 0; i < 3 * 4096; ++i) ram[base + i] = uint8_t(i * 7 + 1);
  // The saved copy puts the bitmap back at the end, while words is the one that gets edited.
  std::vector<uint32_t> saved(dirty_ram_get_bitmap_word_count()), words;
  for (uint32_t i = 0; i < saved.size(); ++i) saved[i] = dirty_ram_get_bitmap_word(i);
  words = saved;
  const uint32_t page = base / 4096;
  // Page 0x1F0 is 496, that is word 15, bit 16. The mask 7 clears the bits of pages 496 to 498 and
  // 5, binary 101, sets the outer two, leaving page 497 clean between them. All three bits must
  // lie in one word for this to work.
  words[page / 32] = (words[page / 32] & ~(7u << (page % 32))) | (5u << (page % 32));
  dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));

  const fs::path dir = tovrik_test_dir();
  const fs::path cwd = fs::current_path();
  // Relative paths in the requests resolve against the process's working folder, which the
  // in-process server shares with the test.
  fs::current_path(dir);
  const ojson d = debug_ask("{\"cmd\":\"overlay_dump\",\"lo\":\"0x1F0000\",\"dir\":\"dump\"}");
  const ojson bare = debug_ask("{\"cmd\":\"overlay_dump\",\"lo\":2031616,\"dir\":\"dump\"}");
  const ojson outside = debug_ask("{\"cmd\":\"overlay_dump\",\"dir\":\"../o\"}");
  // Client paths of both overlay writers are refused whole: nothing lands where a path cut to 511 characters
  // points. The dirty pages above are still there to be written.
  std::string dots;
  // These 252 pairs make 504 characters that still name the current folder. Adding "././cut" or
  // "fp.json" reaches exactly 511, so a longer name cut there would land on the path listed as
  // unwritten.
  for (int i = 0; i < 252; ++i) dots += "./";
  struct Refusal {
    const char* name;
    std::string request, error;
    fs::path unwritten;
  };
  const Refusal refusals[] = {
      {"dump folder longer than 511 characters",
       "{\"cmd\":\"overlay_dump\",\"lo\":\"0x1F0000\",\"dir\":\"" + dots + "././cut-long\"}",
       "cannot create dump folder", dir / "cut"},
      {"fingerprint file outside the working folder", "{\"cmd\":\"overlay_fp_dump\",\"path\":\"../fp.json\"}",
       "path outside the working folder (--debug-any-path allows it)", dir.parent_path() / "fp.json"},
      {"fingerprint file longer than 511 characters",
       "{\"cmd\":\"overlay_fp_dump\",\"path\":\"" + dots + "fp.json-long.json\"}", "cannot write fingerprint file",
       dir / "fp.json"},
  };
  for (const Refusal& r : refusals) {
    const ojson reply = debug_ask(r.request);
    EXPECT_EQ(reply.value("error", ""), r.error) << r.name << ": " << reply.dump();
    EXPECT_FALSE(fs::exists(r.unwritten)) << r.name;
  }
  // At 504 + 7 = 511 characters this path is just short enough. It has to follow the refusals, one
  // of which checks that the same fp.json does not exist yet.
  const ojson fp = debug_ask("{\"cmd\":\"overlay_fp_dump\",\"path\":\"" + dots + "fp.json\"}");
  // The folder is restored before the first assertion that can leave the test early.
  fs::current_path(cwd);
  EXPECT_EQ(fp.value("ok", false), true) << "511 characters are taken: " << fp.dump();
  EXPECT_TRUE(fs::exists(dir / "fp.json"));

  ASSERT_EQ(d["regions"].size(), 2u) << d.dump();
  // 2031616 is 0x1F0000. The equal second reply also shows that a dump leaves the dirty bits set.
  EXPECT_EQ(d, bare) << "a bare decimal start is the same address";
  for (int k = 0; k < 2; ++k) {
    const ojson& r = d["regions"][k];
    EXPECT_EQ(r["addr"], k ? "0x001F2000" : "0x001F0000");
    EXPECT_EQ(r["size"], 4096);
    std::ifstream f(dir / "dump" / r["file"].get<std::string>(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(ram + base + k * 8192), 4096));
    // The file is named by the checksum's hex digits, with the leading "0x" cut off.
    EXPECT_EQ(r["file"].get<std::string>(), r["crc32"].get<std::string>().substr(2) + ".bin");
  }
  EXPECT_EQ(outside["ok"], false);
  EXPECT_FALSE(fs::exists(dir.parent_path() / "o"));
  dirty_ram_set_bitmap_words(saved.data(), uint32_t(saved.size()));
}
