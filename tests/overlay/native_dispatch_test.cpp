// Native overlay dispatch through the real dirty-RAM dispatcher and the interpreter's JAL path, with shards from the
// shard builder (gcc and tcc) bound from a cache tree: a call runs natively with the results of interpreting it;
// a patched source byte makes it stale and interpreted, the byte restored makes it valid again, an unchanged rewrite
// costs one rehash; a restore of RAM makes every candidate prove itself again; segments and the miss cache; the
// range path of continuation mode and a refused entry.
#include "core/code_tracking.h"
#include "dispatch_rig.h"
#include "overlay/overlay_controls.h"

namespace {

using namespace mips;

struct Param {
  std::string cc;
  bool ram_8mb;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.cc << (p.ram_8mb ? " 8 MiB" : " 2 MiB"); }

std::vector<Param> params() {
  std::vector<Param> v{{"gcc", false}, {"gcc", true}};
#ifdef BUILT_SHARDS_TCC_KSEG0
  v.push_back({"tcc", false});
  v.push_back({"tcc", true});
#endif
  return v;
}

const char* built_kseg0(const std::string& cc) {
#ifdef BUILT_SHARDS_TCC_KSEG0
  if (cc == "tcc") return BUILT_SHARDS_TCC_KSEG0;
#endif
  return BUILT_SHARDS_GCC_KSEG0;
}

// The word address of the polynomial's low half in ov_crc32 (ori/addiu ..., 0x8320): a byte that changes the result.
uint32_t poly_low_half(const Rig& rig) {
  for (uint32_t a = OV_OV_CRC32; a < OV_OV_SORT; a += 4)
    if ((rig.ram_word(a) & 0xFFFF) == 0x8320u && (rig.ram_word(a) >> 26) == 0x0D) return a;
  ADD_FAILURE() << "no ori of 0x8320 in ov_crc32";
  return 0;
}

class OverlayDispatch : public ::testing::TestWithParam<Param> {
 protected:
  Rig rig;
  fs::path shard;
  void SetUp() override {
    rig.boot(GetParam().ram_8mb);
    shard = install_shard(built_library(built_kseg0(GetParam().cc)), rig.tree.tier(GetParam().cc.c_str()));
    rig.tree.init();
  }
  // The call interpreted, from the machine as it is now, then the state put back.
  Outcome interpreted(uint32_t entry, bool crc) {
    const CPUState ctx0 = rig.ctx;
    const std::vector<uint8_t> ram0(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const uint64_t cycles0 = psx_get_cycle_count();
    overlay_loader_set_native_exec(0);
    crc ? rig.args_crc() : rig.args_sort();
    psx_icache_reset();
    EXPECT_TRUE(rig.call(entry));
    const Outcome o = rig.outcome();
    overlay_loader_set_native_exec(1);
    rig.ctx = ctx0;
    std::memcpy(g_psx_ram, ram0.data(), ram0.size());
    psx_cycle_count = cycles0;
    psx_icache_reset();  // both runs start from the same cache
    return o;
  }
};

TEST_P(OverlayDispatch, NativeCallEqualsTheInterpretedOne) {
  for (bool crc : {true, false}) {
    const uint32_t entry = crc ? OV_OV_CRC32 : OV_OV_SORT;
    const Outcome want = interpreted(entry, crc);
    const Counters c0 = Counters::now();
    crc ? rig.args_crc() : rig.args_sort();
    ASSERT_TRUE(rig.call(entry));
    const Counters c1 = Counters::now();
    expect_same(rig.outcome(), want, crc ? "crc32" : "sort");
    EXPECT_GE(c1.native - c0.native, 1u) << "the call ran natively";
  }
  EXPECT_EQ(ovl::s_cand_n, 3) << "the first call bound the shard from the cache";
  EXPECT_EQ(ovl::s_nchecked, 1);
  EXPECT_EQ(ovl::s_checked[0], 0x00100000u) << "the region the lazy load looked at";
  EXPECT_EQ(ovl::s_last_file_found, 1);
}

// The interpreter's JAL into the shard: one call unit, then the interpreter goes on after the call.
TEST_P(OverlayDispatch, InterpretedCallerReachesTheShardThroughItsJal) {
  constexpr uint32_t kCaller = 0x80110000u;
  rig.put(kCaller, {ADDU(s0, ra, zero), JAL(OV_OV_CRC32), NOP, ADDIU(v1, v0, 1), JR(s0), NOP});
  auto run = [&](bool native) {
    psx_icache_reset();
    overlay_loader_set_native_exec(native);
    rig.args_crc();
    EXPECT_TRUE(rig.call(kCaller));
    overlay_loader_set_native_exec(1);
  };
  const CPUState ctx0 = rig.ctx;
  const std::vector<uint8_t> ram0(g_psx_ram, g_psx_ram + g_psx_ram_size);
  const uint64_t cycles0 = psx_get_cycle_count();
  run(false);
  const Outcome want = rig.outcome();
  rig.ctx = ctx0;
  std::memcpy(g_psx_ram, ram0.data(), ram0.size());
  psx_cycle_count = cycles0;
  psx_icache_reset();
  const Counters c0 = Counters::now();
  run(true);
  expect_same(rig.outcome(), want, "caller");
  EXPECT_EQ(Counters::now().native - c0.native, 1u);
  EXPECT_EQ(g_call_unit_depth, 0) << "the unit ended with the call";
}

TEST_P(OverlayDispatch, PatchedSourceIsInterpretedUntilRestored) {
  ASSERT_EQ(ovl::load_one_dll(shard.c_str(), nullptr), 3);
  const uint32_t at = poly_low_half(rig);
  const int c = ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF);
  ASSERT_GE(c, 0);
  ASSERT_EQ(ovl::s_cand[c].state, 0);
  const uint32_t word = rig.ram_word(at);
  // One source byte patched through the bus: the polynomial becomes ...8321.
  psx_write_byte(at, uint8_t((word & 0xFF) ^ 1));
  Counters c0 = Counters::now();
  const Outcome patched_interp = interpreted(OV_OV_CRC32, true);
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  Counters c1 = Counters::now();
  EXPECT_EQ(ovl::s_cand[c].state, 1);
  EXPECT_EQ(c1.invalidations - c0.invalidations, 1u);
  EXPECT_EQ(c1.native, c0.native) << "stale: nothing ran natively";
  expect_same(rig.outcome(), patched_interp, "the patched code");

  psx_write_byte(at, uint8_t(word & 0xFF));
  c0 = Counters::now();
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  c1 = Counters::now();
  EXPECT_EQ(ovl::s_cand[c].state, 0);
  EXPECT_EQ(c1.revalidations - c0.revalidations, 1u);
  EXPECT_EQ(c1.native - c0.native, 1u);

  // The same bytes written again: the pages' generation moved, so one rehash, then the fast path.
  psx_write_word(at, word);
  c0 = Counters::now();
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  c1 = Counters::now();
  EXPECT_EQ(c1.rehashes - c0.rehashes, 1u);
  EXPECT_EQ(c1.native - c0.native, 1u);
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  const Counters c2 = Counters::now();
  EXPECT_EQ(c2.rehashes, c1.rehashes);
  EXPECT_GT(c2.fastpath, c1.fastpath);
  EXPECT_EQ(c2.native - c1.native, 1u);
}

// RAM replaced wholesale (as a savestate restore does, without bus stores): every candidate proves itself again.
TEST_P(OverlayDispatch, RamRestoreRehashesEveryCandidate) {
  ASSERT_EQ(ovl::load_one_dll(shard.c_str(), nullptr), 3);
  const uint32_t at = poly_low_half(rig);
  const int crc = ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF), sort = ovl::idx_find(OV_OV_SORT & 0x1FFFFFFF);
  std::vector<uint8_t> image(g_psx_ram, g_psx_ram + g_psx_ram_size);
  image[at & 0x1FFFFF] ^= 1;
  std::memcpy(g_psx_ram, image.data(), image.size());
  overlay_watch_invalidate_after_ram_restore();

  Counters c0 = Counters::now();
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  Counters c1 = Counters::now();
  EXPECT_EQ(ovl::s_cand[crc].state, 1) << "changed bytes: refused at the next call";
  EXPECT_EQ(c1.native, c0.native);

  rig.args_sort();
  const uint32_t rehashes = c1.rehashes;
  const uint64_t native = c1.native;
  ASSERT_TRUE(rig.call(OV_OV_SORT));
  c1 = Counters::now();
  EXPECT_EQ(ovl::s_cand[sort].state, 0);
  EXPECT_GE(c1.native - native, 1u) << "equal bytes: it runs";
  EXPECT_EQ(c1.rehashes - rehashes, 2u) << "exactly one rehash each for ov_sort and the quicksort it calls";
}

INSTANTIATE_TEST_SUITE_P(Shards, OverlayDispatch, ::testing::ValuesIn(params()), [](const auto& info) {
  return info.param.cc + (info.param.ram_8mb ? "_8MiB" : "_2MiB");
});

}  // namespace
