// Datashards driven directly, as nothing in the system calls their hooks: the bus's reports while a recording is
// armed (inputs, outputs, I/O and ROM reads, the byte budget), re-entry, a changed input, the ".dss" files (round
// trip, a fresh start loading and replaying them, the refusals of files whose numbers do not add up), the folder,
// the statistics, and a bounded slice of the file reader's fuzz case.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "dss_fuzz_one.h"
#include "loader_fixture.h"
#include "overlay/datashard.h"
#include "psx_helpers.h"

namespace {

using json = nlohmann::json;
using ovl::DataShard;

constexpr uint32_t kKey = 0x80104000u;
// Main RAM as seen through its cached addresses. Masked with 0x1FFFFF, kIn becomes offset 0x160000
// and kOut 0x170000, the form the ranges of a record use.
constexpr uint32_t kIn = 0x80160000u, kOut = 0x80170000u, kRa = 0x80001000u, kSp = 0x801FF000u;

// The text is a JSON fragment, so braces are added before parsing. ds_stats_json returns the
// length of the full text even when the buffer is smaller, so buf must stay larger than the
// fragment or the string would be built from bytes past its end.
json stats() {
  char buf[1024];
  const int n = ds_stats_json(buf, sizeof buf);
  return json::parse("{" + std::string(buf, size_t(n)) + "}");
}

class Datashard : public ::testing::Test {
 protected:
  CPUState ctx{};
  void SetUp() override { boot(false); }
  // The RAM size is chosen before the machine boots. ds_test_reset clears records and counters
  // left by an earlier test, including a recording that test left armed, and each reset in these
  // tests is followed by enabling datashards again.
  void boot(bool ram_8mb) {
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    tovrik_boot_guest_machine();
    psx_ram_reset_size_request();
    ovl::ds_test_reset();
    ds_init(nullptr, nullptr);
    ds_set_enabled(1);
    psx_cpu_state_init(&ctx);
    ctx.gpr[29] = kSp;
    ctx.gpr[31] = kRa;
    // The four argument registers are part of what a record matches on: a call with a different a1
    // is not replayed.
    ctx.gpr[4] = kIn, ctx.gpr[5] = 16, ctx.gpr[6] = kOut, ctx.gpr[7] = 7;
    // Each byte of the word at offset k is k + 1, so the first words are 0x01010101 and
    // 0x05050505. 64 bytes are filled, though body() reads only the first 16.
    for (uint32_t k = 0; k < 64; k += 4) psx_write_word(kIn + k, 0x01010101u * (k + 1));
  }
  // The recorded function: sums four input words into one output word, and keeps a scratch word it writes first.
  void body() {
    // With the input from boot(), the words add up to 0x1C1C1C1C (1 + 5 + 9 + 13 = 28 in each
    // byte), and the XOR with the scratch word makes the result 0xC2B1A2F3.
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 16; k += 4) sum += psx_read_word(kIn + k);
    psx_write_word(kOut + 4, 0xDEADBEEFu);
    // This read sees only bytes the call wrote itself, so it must not turn kOut + 4 into an input.
    sum ^= psx_read_word(kOut + 4);
    psx_write_word(kOut, sum);
    ctx.gpr[2] = sum;
    ctx.gpr[8] = 0x1234;
    ctx.hi = 7, ctx.lo = 9;
  }
  // An enter that returns 0 leaves the work to the caller, so the body runs here between enter and
  // ret. The cycles are added by hand so that a test knows the exact cost a record should hold. A
  // failed ASSERT leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE around some calls.
  void recorded_call(uint64_t cycles = 100) {
    ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
    ASSERT_EQ(g_ds_recording, 1);
    body();
    psx_cycle_count += cycles;
    psx_datashard_ret(&ctx);
    ASSERT_EQ(g_ds_recording, 0);
  }
};

TEST_F(Datashard, WordWrittenThenReadIsOnlyAnOutput) {
  recorded_call();
  DataShard* d = ovl::ds_bucket_head(kKey);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->in_ranges.size(), 1u);
  EXPECT_EQ(d->in_ranges[0].index, kIn & 0x1FFFFF);
  EXPECT_EQ(d->in_ranges[0].length, 16u);
  ASSERT_EQ(d->out_ranges.size(), 1u) << "the sum and the scratch word beside it are one run";
  EXPECT_EQ(d->out_ranges[0].index, kOut & 0x1FFFFF);
  EXPECT_EQ(d->out_ranges[0].length, 8u);
  EXPECT_EQ(d->in_bytes.size(), 16u);
  // The record numbers registers its own way: slot 1 holds gpr[2], slot 7 holds gpr[8], and slots
  // 17 and 18 hold hi and lo.
  EXPECT_EQ(d->regs[1], ctx.gpr[2]);
  EXPECT_EQ(d->regs[7], 0x1234u);
  EXPECT_EQ(d->regs[17], 7u);
  EXPECT_EQ(d->regs[18], 9u);
  EXPECT_EQ(d->cycles, 100u);
  EXPECT_EQ(d->args[0], kIn);
  EXPECT_EQ(d->in_crc, crc32_compute(d->in_bytes.data(), d->in_bytes.size()));
  const json s = stats();
  EXPECT_EQ(s["captures_armed"], 1);
  EXPECT_EQ(s["captures_ok"], 1);
  EXPECT_EQ(s["shards"], 1);
  EXPECT_EQ(s["recording"], 0);
}

TEST_F(Datashard, ReplayWritesOutputsSetsRegistersAndCreditsCycles) {
  recorded_call(5000);
  const uint32_t sum = ctx.gpr[2];
  // Memory and result registers are cleared first, so the values checked below can only come from
  // the replay; body() is not run again.
  psx_write_word(kOut, 0), psx_write_word(kOut + 4, 0);
  ctx.gpr[2] = ctx.gpr[8] = 0;
  ctx.pc = 0;
  // Batched cycles still pending would otherwise be counted in the difference measured across the
  // replay. The second flush brings in the credited ones.
  psx_cyc_batch_flush();
  const uint64_t t0 = psx_get_cycle_count();
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 1);
  EXPECT_EQ(ctx.pc, kRa) << "the caller resumes at ra";
  EXPECT_EQ(psx_read_word(kOut), sum);
  EXPECT_EQ(psx_read_word(kOut + 4), 0xDEADBEEFu);
  EXPECT_EQ(ctx.gpr[2], sum);
  EXPECT_EQ(ctx.gpr[8], 0x1234u);
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_get_cycle_count() - t0, 5000u);
  const json s = stats();
  EXPECT_EQ(s["replays"], 1);
  EXPECT_EQ(s["cyc_credited"], 5000);
  // Two output words, the sum and the scratch word, make 8 bytes.
  EXPECT_EQ(s["bytes_replayed"], 8);
  EXPECT_EQ(ovl::ds_bucket_head(kKey)->replays, 1u);
  // Other arguments: no replay, a new recording.
  ctx.gpr[5] = 17;
  EXPECT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  EXPECT_EQ(g_ds_recording, 1);
}

TEST_F(Datashard, ChangedInputFailsVerificationAndRecordsAgain) {
  recorded_call();
  // The second byte of the second word goes from 0x05 to 0x77. The arguments stay the same, so
  // only the comparison of input bytes can reject the old record.
  psx_write_byte(kIn + 5, 0x77);
  // The helper's own check that enter returns 0 proves that the old record was not replayed.
  ASSERT_NO_FATAL_FAILURE(recorded_call());
  EXPECT_EQ(stats()["verify_fail"], 1);
  DataShard* newer = ovl::ds_bucket_head(kKey);
  ASSERT_NE(newer, nullptr);
  ASSERT_NE(newer->next, nullptr);
  EXPECT_EQ(newer->next->next, nullptr) << "two records";
  EXPECT_EQ(newer->in_bytes[5], 0x77) << "the newer first";
  EXPECT_NE(newer->next->in_bytes[5], 0x77);
}

TEST_F(Datashard, PoisonedRecordingsLeaveNoRecord) {
  struct Case {
    const char* name;
    void (*during)(CPUState* ctx);
    const char* counter;
  };
  // Each entry does one thing in the middle of an otherwise good recording and names the reason
  // counter it must raise. Re-entry poisons for the same key, or for another key from a different
  // context; another key from the same context does not, as
  // NestedCallOfAnotherKeyStaysInTheRecording shows.
  const Case cases[] = {
      {"I/O read", [](CPUState*) { psx_read_word(0x1F801070u); }, "poison_mmio"},
      {"recursive re-entry", [](CPUState* c) { psx_datashard_enter(c, kKey); }, "poison_stale"},
      {"another context", [](CPUState*) { CPUState other{}; psx_datashard_enter(&other, kKey + 0x100); }, "poison_stale"},
      {"store during DMA", [](CPUState*) { ds_note_dma_write(); }, "poison_dma"},
      {"thread switch", [](CPUState*) { ds_note_thread_switch(); }, "poison_thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counters start from zero for each case, so a value of exactly 1 belongs to that case alone.
    ovl::ds_test_reset();
    ds_set_enabled(1);
    ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
    body();
    c.during(&ctx);
    psx_datashard_ret(&ctx);
    EXPECT_EQ(ovl::ds_bucket_head(kKey), nullptr);
    const json s = stats();
    EXPECT_EQ(s[c.counter], 1);
    EXPECT_EQ(s["captures_poisoned"], 1);
    EXPECT_EQ(s["last_poison_key"], "0x80104000");
    EXPECT_EQ(s["captures_ok"], 0);
  }
}

TEST_F(Datashard, NestedCallOfAnotherKeyStaysInTheRecording) {
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  // The inner enter returns 0 without starting a recording of its own, so the single ret below
  // closes the outer one and the record is filed under kKey.
  EXPECT_EQ(psx_datashard_enter(&ctx, kKey + 0x40), 0);
  body();
  psx_datashard_ret(&ctx);
  EXPECT_NE(ovl::ds_bucket_head(kKey), nullptr);
  EXPECT_EQ(stats()["captures_poisoned"], 0);
}

TEST_F(Datashard, RomReadIsNeitherRecordedNorPoisoning) {
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  psx_read_word(0xBFC00100u);
  body();
  psx_datashard_ret(&ctx);
  DataShard* d = ovl::ds_bucket_head(kKey);
  ASSERT_NE(d, nullptr);
  // The one range is the input of body(); the ROM word adds none.
  EXPECT_EQ(d->in_ranges.size(), 1u);
  EXPECT_EQ(stats()["captures_poisoned"], 0);
}

TEST_F(Datashard, ScratchpadBytesAreIndexedAfterRam) {
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  psx_write_word(0x1F800010u, 0xCAFEF00Du);
  psx_datashard_ret(&ctx);
  DataShard* d = ovl::ds_bucket_head(kKey);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->out_ranges.size(), 1u);
  // RAM takes indices 0 to 0x7FFFFF even in the 2 MiB mode, so scratchpad offset 0x10 becomes
  // 0x800010.
  EXPECT_EQ(d->out_ranges[0].index, 0x800010u);
  psx_write_word(0x1F800010u, 0);
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 1);
  EXPECT_EQ(psx_read_word(0x1F800010u), 0xCAFEF00Du);
}

TEST_F(Datashard, MoreThanFourMebibytesPoisonWithReasonBudget) {
  // The sweep needs more than 4 MiB of distinct RAM, which the 2 MiB machine from SetUp does not
  // have.
  boot(true);
  ASSERT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  // The bound is inclusive: 0x100001 words, or 4 MiB plus 4 bytes, one word over the budget.
  for (uint32_t a = 0; a <= 0x400000u; a += 4) psx_read_word(0x80000000u + a);
  psx_datashard_ret(&ctx);
  const json s = stats();
  EXPECT_EQ(s["poison_budget"], 1);
  EXPECT_EQ(s["captures_ok"], 0);
  EXPECT_EQ(ovl::ds_bucket_head(kKey), nullptr);
  // The next recording starts from clean maps.
  ASSERT_NO_FATAL_FAILURE(recorded_call());
  EXPECT_EQ(ovl::ds_bucket_head(kKey)->in_ranges.size(), 1u);
}

TEST_F(Datashard, DisabledEnterDoesNothing) {
  ds_set_enabled(0);
  EXPECT_EQ(psx_datashard_enter(&ctx, kKey), 0);
  EXPECT_EQ(g_ds_recording, 0);
  EXPECT_EQ(stats()["enters"], 0);
  EXPECT_EQ(stats()["enabled"], 0);
}

TEST_F(Datashard, StatsKeepTheirKeyOrder) {
  char buf[1024];
  const int n = ds_stats_json(buf, sizeof buf);
  const std::string s(buf, size_t(n));
  const char* keys[] = {"enabled", "enters", "replays", "captures_armed", "captures_ok", "captures_poisoned",
                        "verify_fail", "shards", "bytes_replayed", "cyc_credited", "recording", "last_key",
                        "last_poison_key", "poison_mmio", "poison_dma", "poison_thread", "poison_budget",
                        "poison_stale"};
  size_t at = 0;
  for (const char* k : keys) {
    // The quotes and colon make the whole key match, and each search starts after the previous
    // hit, so a key out of order is not found.
    const size_t p = s.find("\"" + std::string(k) + "\":", at);
    ASSERT_NE(p, std::string::npos) << k << " in order in " << s;
    at = p + 1;
  }
  EXPECT_EQ(s.front(), '"') << "a fragment without braces";
  char small[8];
  EXPECT_EQ(ds_stats_json(small, sizeof small), n) << "the full length asked for";
}

// ---- Files -------------------------------------------------------------------------------------------------------------
class DatashardFiles : public Datashard {
 protected:
  fs::path folder;
  // The base SetUp calls ds_init with null paths, so the real folder has to be set after it.
  void SetUp() override {
    Datashard::SetUp();
    const fs::path root = scratch() / "nested" / "cache";
    ds_init(root.c_str(), kTestGame);
    folder = root / kTestGame / "datashards";
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> v;
    for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path());
    return v;
  }
  // Loads what the folder holds for kKey as a fresh start would and tries a replay.
  int fresh_enter() {
    // The reset drops the records in memory but keeps the folder, so a replay here can only come
    // from a file. ctx must still hold the recorded arguments and RAM the recorded inputs.
    ovl::ds_test_reset();
    ds_set_enabled(1);
    return psx_datashard_enter(&ctx, kKey);
  }
};

TEST_F(DatashardFiles, InitMakesTheFolderWithItsParents) {
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ovl::ds_folder(), folder.string());
  ds_init(folder.parent_path().parent_path().c_str(), kTestGame);  // existing: fine
  EXPECT_TRUE(fs::is_directory(folder));
  const std::string huge(1100, 'x');
  ds_init(huge.c_str(), kTestGame);
  EXPECT_EQ(ovl::ds_folder(), nullptr) << "a path that does not fit names no folder";
}

TEST_F(DatashardFiles, RecordRoundTripsAndAFreshStartReplaysIt) {
  recorded_call(3000);
  // A reference to the live record, used only before fresh_enter() resets the table.
  const DataShard& d = *ovl::ds_bucket_head(kKey);
  char name[32];
  std::snprintf(name, sizeof name, "%08X_%08X.dss", kKey, d.in_crc);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0].filename(), name);
  const std::string bytes = read_text(files()[0]);
  // A header of 0x7C bytes, then at least one range of 8 bytes: index and length.
  ASSERT_GE(bytes.size(), 0x7Cu + 8);
  uint32_t magic, first_index;
  std::memcpy(&magic, bytes.data(), 4);
  std::memcpy(&first_index, bytes.data() + 0x7C, 4);
  // The bytes 50 44 53 31 read as a little-endian word.
  EXPECT_EQ(magic, 0x31534450u);
  EXPECT_EQ(bytes.substr(0, 4), "PDS1");
  EXPECT_EQ(first_index, kIn & 0x1FFFFF) << "the input ranges at 0x7C";
  EXPECT_EQ(ovl::ds_file_bytes(d), std::vector<uint8_t>(bytes.begin(), bytes.end()));

  const uint32_t sum = ctx.gpr[2];
  psx_write_word(kOut, 0);
  ctx.gpr[2] = 0;
  ASSERT_EQ(fresh_enter(), 1) << "loaded on the first enter of the key and replayed";
  EXPECT_EQ(psx_read_word(kOut), sum);
  EXPECT_EQ(ctx.gpr[2], sum);
  EXPECT_EQ(stats()["shards"], 1);
  EXPECT_EQ(stats()["cyc_credited"], 3000);
}

TEST_F(DatashardFiles, FilesWhoseNumbersDoNotAddUpAreIgnored) {
  recorded_call();
  const fs::path good = files()[0];
  const std::string bytes = read_text(good);
  // Left in place, the good file would be loaded beside each bad one and replayed.
  fs::remove(good);
  // The string is taken by value, so each case patches its own copy and bytes stays intact.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
    return s;
  };
  struct Case {
    const char* name;
    std::string file;
  };
  // The index space ends at 0x800400: a range at 0x8003F8 of length 16 would reach 0x800408. An
  // output byte count of 0xFFFFFFF0 plus the 16 input bytes wraps to 0 in 32 bits, so a check of
  // the sizes must not add them in that width.
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() - 1)},
      {"header only", bytes.substr(0, 0x40)},
      {"one byte more", bytes + "x"},
      {"input count past the end", put32(bytes, 0x10, 0x10000000u)},
      {"output byte count past the end", put32(bytes, 0x1C, 0xFFFFFFF0u)},
      {"range at 0x800400", put32(bytes, 0x7C, 0x800400u)},
      {"range running past the index space", put32(put32(bytes, 0x7C, 0x8003F8u), 0x80, 16)},
      {"lengths not adding up", put32(bytes, 0x80, 15)},
      {"another key", put32(bytes, 4, kKey + 4)},
      {"bad magic", put32(bytes, 0, 0x32534450u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[32];
    // The name carries the right key, so the contents alone must cause the refusal.
    std::snprintf(name, sizeof name, "%08X_BAD.dss", kKey);
    write_text(folder / name, c.file);
    EXPECT_EQ(fresh_enter(), 0);
    EXPECT_EQ(stats()["shards"], 0);
    EXPECT_EQ(g_ds_recording, 1) << "nothing usable: a recording is armed instead";
    fs::remove(folder / name);
  }
  // The good bytes under any name of the key are used.
  char name[32];
  std::snprintf(name, sizeof name, "%08X_00000000.dss", kKey);
  write_text(folder / name, bytes);
  EXPECT_EQ(fresh_enter(), 1);
}

TEST(DatashardFuzz, BoundedSliceOfMutations) {
  DataShard d{};
  d.key = kKey;
  d.in_ranges = {{0x100, 3}, {0x800000, 2}};
  d.in_bytes = {1, 2, 3, 4, 5};
  // This range crosses from the last two RAM bytes into the first two of the scratchpad, which is
  // valid because only the end of the whole index space limits a range.
  d.out_ranges = {{0x7FFFFE, 4}};
  d.out_bytes = {9, 8, 7, 6};
  d.cycles = 0x123456789ull;
  const std::vector<uint8_t> base = ovl::ds_file_bytes(d);
  dss_fuzz_one(base.data(), base.size());
  // dss_fuzz_one returns quietly when the parser refuses its input, so this separate parse proves
  // that the unmodified file is accepted. The caller owns the returned record.
  DataShard* parsed = ovl::ds_parse_file(base.data(), base.size(), kKey);
  ASSERT_NE(parsed, nullptr);
  delete parsed;
  // A fixed seed makes each run try the same mutations.
  uint32_t seed = 99;
  auto lcg = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 4000; round++) {
    std::vector<uint8_t> m = base;
    const int edits = 1 + int(lcg() % 4);
    for (int e = 0; e < edits; e++) {
      const uint32_t r = lcg();
      // About one edit in seven cuts the file to a shorter length, possibly zero, after which the
      // remaining edits of the round do nothing. The others overwrite one byte.
      if (r % 7 == 0 && !m.empty())
        m.resize(lcg() % m.size());
      else if (!m.empty())
        m[lcg() % m.size()] = uint8_t(lcg() >> 24);
    }
    dss_fuzz_one(m.data(), m.size());
  }
}

}  // namespace
