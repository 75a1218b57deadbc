// What decides whether native code may run for an address: the delay-slot rule of a range set, the segments the
// dispatcher serves and its miss cache, range lookup among bound candidates (entry first, tier, registration
// order), the lazy loader's choice among the shards of a cache tree on disk (region, complete bundle, tier, time,
// path, a shard that fails to bind), files cut after the scan, loading frozen or netplay re-simulating, and the
// blocklist in every address form.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "dispatch_rig.h"
#include "overlay/overlay_controls.h"
#include "core/code_tracking.h"
#include "core/machine_hooks.h"

namespace {
int s_resimulating = 0;

// Netplay is not part of this test program: the lazy loader asks through the machine's state hooks, which this
// switch answers.
int fake_netplay_is_resimulating(void) { return s_resimulating; }
[[maybe_unused]] const bool s_fake_netplay =
    (g_psx_state_hooks.psx_netplay_is_resimulating = fake_netplay_is_resimulating, true);
}  // namespace

namespace {

using namespace mips;

TEST(OverlayDelaySlots, OneTableOfRangeSets) {
  tovrik_boot_guest_machine();
  constexpr uint32_t A = 0x00090000u;
  auto put = [](uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) std::memcpy(g_psx_ram + at, &w, 4), at += 4;
  };
  const uint32_t kBeql = 0x50000001u, kBc2f = 0x49000001u, kRegimmOther = 0x04020001u;
  struct {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offsets from A
    int expected;
  } rows[] = {
      {"ALU words only", {ADDU(v0, a0, a1), ADDU(v1, a0, a1)}, {{0, 8}}, 1},
      {"a covered slot", {BEQ(a0, a1, 2), ADDU(v0, a0, a1), JR(ra), NOP}, {{0, 16}}, 1},
      {"a branch as the last word, its slot outside", {ADDU(v0, a0, a1), BEQ(a0, a1, 2)}, {{0, 8}}, 0},
      {"the slot in a second range", {BEQ(a0, a1, 2), NOP, JR(ra), NOP}, {{0, 4}, {4, 12}}, 1},
      {"a branch-likely word", {kBeql, NOP}, {{0, 8}}, 0},
      {"a coprocessor branch", {kBc2f, NOP}, {{0, 8}}, 0},
      {"a REGIMM word that is no branch", {kRegimmOther, NOP}, {{0, 8}}, 0},
      {"BLTZAL, a REGIMM branch", {BLTZAL(a0, 2), NOP}, {{0, 8}}, 1},
      {"JR in a delay slot", {JR(ra), JR(ra), NOP}, {{0, 12}}, 0},
      {"J in a delay slot", {BEQ(a0, a1, 2), J(0x80090000u), NOP}, {{0, 12}}, 0},
      {"JAL with an ALU slot", {JAL(0x80090000u), ADDU(v0, a0, a1)}, {{0, 8}}, 1},
      {"an unaligned range", {NOP, NOP}, {{2, 4}}, 0},
      {"a range of 2 bytes", {NOP}, {{0, 2}}, 0},
  };
  for (auto& r : rows) {
    std::memset(g_psx_ram + A, 0, 64);
    uint32_t at = A;
    for (uint32_t w : r.words) put(at, {w}), at += 4;
    std::vector<uint32_t> start, len;
    for (auto [off, n] : r.ranges) start.push_back(0x80000000u | (A + off)), len.push_back(n);
    EXPECT_EQ(ranges_delay_slots_hashed(start.data(), len.data(), uint32_t(start.size())), r.expected) << r.name;
  }
  uint32_t s[17], l[17];
  for (int i = 0; i < 17; i++) s[i] = 0x80090000u + 8u * uint32_t(i), l[i] = 8;
  std::memset(g_psx_ram + A, 0, 17 * 8);
  EXPECT_EQ(ranges_delay_slots_hashed(s, l, 16), 1);
  EXPECT_EQ(ranges_delay_slots_hashed(s, l, 17), 0) << "more than 16 ranges";
  EXPECT_EQ(ranges_delay_slots_hashed(s, l, 0), 0) << "no range";
  const uint32_t past[1] = {0x801FFFF8u}, plen[1] = {16};
  EXPECT_EQ(ranges_delay_slots_hashed(past, plen, 1), 0) << "partly outside 2 MiB of RAM";
}

// A rig with the loader started on an empty cache and fixture shards bound by hand.
class OverlayLookup : public ::testing::Test {
 protected:
  Rig rig;
  void SetUp() override {
    rig.boot();
    rig.tree.init();
  }
  int bind(const char* library, const fs::path& folder, const std::string& name, const std::string& manifest) {
    install_shard(library, folder, name);
    write_text(folder / (name + ".ranges"), manifest);
    return ovl::load_one_dll((folder / (name + ".so")).c_str(), nullptr);
  }
  static std::string record(uint32_t entry, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::string crcs;
    uint32_t crc = 0xFFFFFFFFu;
    std::string rs;
    for (auto [s, n] : ranges) {
      crc = crc32_update(crc, g_psx_ram + (s & 0x1FFFFF), n);
      char line[40];
      std::snprintf(line, sizeof line, "R %08X %X\n", s, n);
      rs += line;
    }
    char head[40];
    std::snprintf(head, sizeof head, "F %08X %08X\n", entry, ~crc);
    return head + rs;
  }
};

TEST_F(OverlayLookup, SegmentsAndTheMissCache) {
  const Counters c0 = Counters::now();
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0xC0084010u), 0);
  EXPECT_EQ(Counters::now().interp - c0.interp, 1u);
  EXPECT_EQ(overlay_loader_segment_alias_interp(), 1u) << "another segment counts as an alias";
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  EXPECT_EQ(Counters::now().interp - c0.interp, 2u);
  EXPECT_EQ(overlay_loader_segment_alias_interp(), 1u) << "kseg0 is no alias";
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0xA0084010u), 0);
  EXPECT_EQ(overlay_loader_segment_alias_interp(), 2u);

  // Outside game text a miss is remembered: the second call does no lookup (the lazy loader adds no region).
  EXPECT_EQ(ovl::s_nchecked, 1) << "the kseg0 miss looked for a shard of its region";
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  ovl::s_nchecked = 0;
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  EXPECT_EQ(ovl::s_nchecked, 0) << "answered by the miss cache";
  overlay_loader_note_code_write();
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  EXPECT_EQ(ovl::s_nchecked, 1) << "a code write: looked up again";
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  EXPECT_EQ(ovl::s_nchecked, 1);
  overlay_loader_clear_lazy_miss();
  EXPECT_EQ(ovl::s_nchecked, 0) << "a savestate load empties the checked list";
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084010u), 0);
  EXPECT_EQ(ovl::s_nchecked, 1) << "and the missed address is looked up again";

  // Clean game text never uses the miss cache or the lazy loader.
  g_overlay_region_floor = 0x98000;
  g_text_image_lo = 0x10000;
  code_check_words_take();
  ovl::s_nchecked = 0;
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80050000u), 0);
  EXPECT_EQ(ovl::s_nchecked, 0);
  EXPECT_EQ(ovl::s_lazy_miss_cache[(0x80050000u & 0xFFFC) >> 2].addr, 0u);
}

TEST_F(OverlayLookup, RangeOutsideRamIsNeverRead) {
  const fs::path dir = scratch() / "gcc";
  // The second record's range runs past the end of 2 MiB of RAM.
  const std::string m = "P F1C5A1D0\n" + record(0x80084000u, {{0x80084000u, 0x100}}) +
                        "F 80084100 12345678\nR 80084100 100\nR 801FFF00 200\n";
  ASSERT_EQ(bind(FIXTURE_OK, dir, "00084000_00000000", m), 2);
  const int c = ovl::idx_find(0x84100);
  EXPECT_EQ(ovl::s_cand[c].state, 1);
  ovl::s_last_crc = 0xDEADBEEFu;
  ovl::s_cand[c].gen_sum ^= 1;  // force the content hash
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, 0x80084100u), 0);
  EXPECT_EQ(ovl::s_last_crc, 0u) << "the hash failed on the range without reading it";
  EXPECT_EQ(ovl::s_cand[c].state, 1);
}

TEST_F(OverlayLookup, RangeLookupWantsTheEntryFirstThenTierThenTheLaterOne) {
  g_psx_cps_mode = 1;
  const fs::path base = scratch();
  // An entry in its second range, whose first range starts below it: no answer for addresses after the entry.
  ASSERT_EQ(bind(FIXTURE_NOPAIR, base / "gcc", "00084000_00000001",
                 record(0x80084100u, {{0x80084000u, 0x100}, {0x80084100u, 0x100}})),
            1);
  EXPECT_EQ(ovl::overlay_find_by_range(0x80000000u, 0x84104), -1);
  // Two tiers over one function: tier 2 answers; two of tier 1: the later one.
  const std::string f = record(0x80085000u, {{0x80085000u, 0x100}});
  ASSERT_EQ(bind(FIXTURE_NOPAIR, base / "tcc", "00085000_00000001", f), 1);
  ASSERT_EQ(bind(FIXTURE_NOPAIR, base / "gcc", "00085000_00000002", f), 1);
  ASSERT_EQ(bind(FIXTURE_NOPAIR, base / "tcc", "00085000_00000003", f), 1);
  const int best = ovl::overlay_find_by_range(0x80000000u, 0x85010);
  ASSERT_GE(best, 0);
  EXPECT_EQ(ovl::s_cand[best].tier, 2);
  EXPECT_EQ(ovl::s_cand[best].dll, 2);
  EXPECT_EQ(ovl::overlay_find_by_range(0x80000000u, 0x85010), best) << "cached";
  EXPECT_EQ(ovl::overlay_find_by_range(0xA0000000u, 0x85010), -1) << "another segment";
  ovl::s_cand[best].state = 2;
  const int next = ovl::overlay_find_by_range(0x80000000u, 0x85010);
  ASSERT_GE(next, 0);
  EXPECT_EQ(ovl::s_cand[next].dll, 3) << "of the two tier-1 candidates, the later registered";
  g_psx_cps_mode = 0;
}

TEST_F(OverlayLookup, BlocklistMatchesEveryAddressForm) {
  for (int i = 0; i < 64; i++) ASSERT_EQ(overlay_loader_native_block_add(0x80090000u + 4u * uint32_t(i)), i + 1);
  EXPECT_EQ(overlay_loader_native_block_add(0x00090000u), 64) << "already there in physical form";
  EXPECT_EQ(overlay_loader_native_block_add(0x80095000u), -1) << "the 65th";
  EXPECT_EQ(ovl::overlay_native_blocked(0xA0090004u), 1) << "kseg1 form of a stored physical entry";
  EXPECT_EQ(ovl::overlay_native_blocked(0x80095000u), 0);
  EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
  uint32_t two[2];
  EXPECT_EQ(overlay_loader_native_block_list(two, 2), 64);
  EXPECT_EQ(two[1], 0x00090004u);
  overlay_loader_native_block_clear();
  EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 0);
  EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
}

TEST(OverlayLazyFrozen, FrozenLoadingOrResimulationTouchesNothing) {
  Rig rig;
  rig.boot();
  install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), rig.tree.tier("gcc"));
  rig.tree.init();
  overlay_loader_set_load_freeze(1);
  EXPECT_EQ(ovl::try_load_region(0x80000000u, OV_OV_CRC32 & 0x1FFFFFFF), 0);
  EXPECT_EQ(ovl::s_nchecked, 0);
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, OV_OV_CRC32), 0);
  EXPECT_EQ(ovl::s_cand_n, 0);
  overlay_loader_set_load_freeze(0);
  // Re-simulated frames must replay exactly what ran the first time: no shard enters them either.
  s_resimulating = 1;
  EXPECT_EQ(ovl::try_load_region(0x80000000u, OV_OV_CRC32 & 0x1FFFFFFF), 0);
  EXPECT_EQ(overlay_loader_dispatch(&rig.ctx, OV_OV_CRC32), 0);
  EXPECT_EQ(ovl::s_nchecked, 0);
  EXPECT_EQ(ovl::s_cand_n, 0);
  s_resimulating = 0;
  EXPECT_EQ(ovl::try_load_region(0x80000000u, OV_OV_CRC32 & 0x1FFFFFFF), 1);
  EXPECT_EQ(ovl::s_cand_n, 3);
}

// Files cut after the scan looked at them: a warm-up does not map the library (the dynamic loader would fault on
// its missing pages), and the lazy bind sets both shards that offer the address aside, one after the other, and
// leaves the call to the interpreter.
TEST(OverlayLazyDamaged, FilesCutAfterTheScanAreNeverMapped) {
  Rig rig;
  rig.boot();
  const fs::path built = built_library(BUILT_SHARDS_GCC_KSEG0);
  const fs::path lib = install_shard(built, rig.tree.tier("gcc"));
  const fs::path other = install_shard(built, rig.tree.tier("tcc"));
  rig.tree.init();
  ASSERT_EQ(ovl::s_cache_idx_count, 2);
  const int ci = ovl::cache_index_find(canon(lib).c_str()), oi = ovl::cache_index_find(canon(other).c_str());
  ASSERT_GE(ci, 0);
  ASSERT_GE(oi, 0);
  const std::string lib_path = canon(lib), other_path = canon(other);
  fs::resize_file(lib, fs::file_size(lib) / 2);
  fs::resize_file(fs::path(other).replace_extension(".ranges"), 0);

  ovl::s_image_warm_off = 0;
  ASSERT_EQ(ovl::overlay_image_warm_queue(&ci, 1), 1);
  for (int spins = 0; ovl::g_overlay_image_warm_pending.load() != 0 && spins < 2000; spins++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ovl::s_image_warm[ci].state.load(), -1) << "not mapped";

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ovl::try_load_region(0x80000000u, OV_OV_CRC32 & 0x1FFFFFFF), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tovrik: overlay shard " + lib_path + " is damaged (cut short: a load segment ends at byte"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("tovrik: overlay shard " + other_path + " is damaged (its manifest " +
                     fs::path(other).replace_extension(".ranges").filename().string() + " is empty)"),
            std::string::npos)
      << err;
  EXPECT_EQ(ovl::s_cache_idx[ci].load_failed, 1);
  EXPECT_EQ(ovl::s_cache_idx[oi].load_failed, 1);
  EXPECT_TRUE(fs::exists(lib_path + ".bad"));
  EXPECT_TRUE(fs::exists(other_path + ".bad"));
  EXPECT_EQ(ovl::s_cand_n, 0);
  EXPECT_EQ(overlay_loader_set_aside_count(), 2u);
}

// The lazy loader's choice among shards in the cache that offer one entry (0x80084000 in the region 0x84000).
enum class Choice { BundleOverExact, HigherTierExact, TimeThenPath, FailedBindTriesNext };

std::string choice_name(Choice c) {
  static const char* const names[] = {"BundleOverExact", "HigherTierExact", "TimeThenPath", "FailedBindTriesNext"};
  return names[int(c)];
}

void PrintTo(Choice c, std::ostream* os) { *os << choice_name(c); }

class OverlayLazyChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(OverlayLazyChoice, PicksTheBestShard) {
  Rig rig;
  rig.boot();
  const fs::path gcc = rig.tree.tier("gcc"), tcc = rig.tree.tier("tcc");
  auto manifest = [](std::initializer_list<uint32_t> entries, uint32_t crc_xor_of_last = 0) {
    std::string s = "P F1C5A1D0\n";
    int k = 0;
    for (uint32_t e : entries) {
      const bool last = ++k == int(entries.size());
      char line[96];
      std::snprintf(line, sizeof line, "F %08X %08X\nR %08X 100\n", e,
                    crc32_compute(g_psx_ram + (e & 0x1FFFFF), 0x100) ^ (last ? crc_xor_of_last : 0), e);
      s += line;
    }
    return s;
  };
  auto put = [](const char* lib, const fs::path& dir, const std::string& name, const std::string& m) {
    install_shard(lib, dir, name);
    write_text(dir / (name + ".ranges"), m);
    return canon(dir / (name + ".so"));
  };
  std::string want, other;
  switch (GetParam()) {
  case Choice::BundleOverExact:
    // An exact match of the region whose bundle has a stale record, against a complete bundle of another region.
    other = put(FIXTURE_OK, gcc, "00084000_00000001", manifest({0x80084000u, 0x80084100u}, 1));
    want = put(FIXTURE_OK, gcc, "00050000_00000002", manifest({0x80084000u}));
    break;
  case Choice::HigherTierExact:
    want = put(FIXTURE_OK, gcc, "00084000_00000001", manifest({0x80084000u, 0x80084100u}, 1));
    other = put(FIXTURE_OK, tcc, "00050000_00000002", manifest({0x80084000u}));
    break;
  case Choice::TimeThenPath: {
    other = put(FIXTURE_OK, gcc, "00084000_00000001", manifest({0x80084000u}));
    want = put(FIXTURE_OK, gcc, "00084000_00000002", manifest({0x80084000u}));
    const timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, other.c_str(), t, 0);
    ::utimensat(AT_FDCWD, want.c_str(), t, 0);
    break;
  }
  case Choice::FailedBindTriesNext:
    want = put(FIXTURE_OK, gcc, "00084000_00000001", manifest({0x80084000u}));
    other = put(FIXTURE_NOINIT, gcc, "00084000_00000002", manifest({0x80084000u}));  // sorts last, cannot bind
    break;
  }
  rig.tree.init();
  ASSERT_EQ(ovl::try_load_region(0x80000000u, 0x84000), 1) << last_msg();
  EXPECT_TRUE(ovl::loaded_path_known(want.c_str())) << last_msg();
  EXPECT_FALSE(ovl::loaded_path_known(other.c_str()));
  if (GetParam() == Choice::FailedBindTriesNext) {
    EXPECT_EQ(ovl::s_cache_idx[ovl::cache_index_find(other.c_str())].load_failed, 1) << "marked";
  }
  EXPECT_EQ(ovl::s_checked[0], 0x84000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlayLazyChoice,
                         ::testing::Values(Choice::BundleOverExact, Choice::HigherTierExact, Choice::TimeThenPath,
                                           Choice::FailedBindTriesNext),
                         [](const auto& info) { return choice_name(info.param); });

}  // namespace
