// Preload: the byte cap and its shared reservation, repeated preloads, the thread count of the parallel driver,
// reservations given back by failed jobs, entries wanted on demand meanwhile, and what preloaded images are
// exempt from.
#include <gtest/gtest.h>

#include <set>

#include "cache_fixture.h"
#include "hdtex/texture_preload.h"

using namespace cachefix;

namespace {

struct HardwareThreads {
  explicit HardwareThreads(uint32_t n) { psx_texpreload::set_hardware_threads_override(n); }
  ~HardwareThreads() { psx_texpreload::set_hardware_threads_override(0); }
};

HdTexturePreloadStats preload(HdTexturePack* p, uint64_t cap, uint32_t threads, int want) {
  HdTexturePreloadStats st;
  std::memset(&st, 0x55, sizeof(st));
  EXPECT_EQ(hd_texture_pack_preload(p, cap, threads, &st), want);
  EXPECT_EQ(st.failed, st.total - st.loaded - st.over_cap);
  return st;
}

}  // namespace

TEST(HdPreload, TheCapDecidesWhatIsHeld) {
  fs::path dir = tovrik_test_dir() / "pack";
  for (uint32_t k = 1; k <= 3; k++) grey_entry(dir, k, 16, 16, uint8_t(k));
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  // Cap 0: every image is over the cap.
  HdTexturePreloadStats st = preload(p.get(), 0, 4, 0);
  EXPECT_EQ(st.total, 3);
  EXPECT_EQ(st.loaded, 0);
  EXPECT_EQ(st.over_cap, 3);
  EXPECT_EQ(st.failed, 0);
  EXPECT_EQ(st.bytes, 0u);
  // Room for two.
  st = preload(p.get(), 2 * 1024 + 1023, 1, 0);
  EXPECT_EQ(st.loaded, 2);
  EXPECT_EQ(st.over_cap, 1);
  EXPECT_EQ(st.bytes, 2048u);
  // The rest; then nothing is left to do: no jobs, the same bytes.
  st = preload(p.get(), 1u << 20, 4, 1);
  EXPECT_EQ(st.loaded, 3);
  EXPECT_EQ(st.bytes, 3072u);
  {
    StbWatch watch;
    st = preload(p.get(), 1u << 20, 4, 1);
    EXPECT_EQ(StbWatch::count.load(), 0u);
  }
  EXPECT_EQ(st.loaded, 3);
  EXPECT_EQ(st.bytes, 3072u);
  // A cap below what is held refuses and reports what is held.
  st = preload(p.get(), 3071, 4, -1);
  EXPECT_EQ(st.total, 3);
  EXPECT_EQ(st.loaded, 3);
  EXPECT_EQ(st.bytes, 3072u);
  for (uint32_t k = 1; k <= 3; k++) {
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), k, 1), 1);
    HdTexturePixels px;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.get(), k, 1, &px), 1);
    EXPECT_TRUE(lease_is_grey(px, uint8_t(k)));
    hd_texture_pixels_release(&px);
  }
  EXPECT_EQ(hd_texture_pack_preload(nullptr, 1, 1, &st), -1);
  EXPECT_EQ(st.total, 0);
}

TEST(HdPreload, FailuresAndTheRefusedCapReportWhatIsMissing) {
  fs::path dir = tovrik_test_dir() / "pack";
  grey_entry(dir, 1, 16, 16, 1);
  grey_entry(dir, 2, 16, 16, 2);
  bytes_entry(dir, 3, Bytes(64, 'x'));
  bytes_entry(dir, 4, imgfix::png_header_only(8192, 4096));  // never fits the 64 MiB budget
  grey_entry(dir, 5, 16, 16, 5);
  imgfix::write_bytes(dir / "0005-01.png", imgfix::read_bytes(dir / name_of(5)));  // ambiguous: not counted
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  HdTexturePreloadStats st = preload(p.get(), 1u << 30, 2, 0);
  EXPECT_EQ(st.total, 4);
  EXPECT_EQ(st.loaded, 2);
  EXPECT_EQ(st.failed, 2);
  EXPECT_EQ(st.over_cap, 0);
  EXPECT_EQ(st.bytes, 2048u);
  st = preload(p.get(), 2047, 2, -1);
  EXPECT_EQ(st.loaded, 2);
  EXPECT_EQ(st.failed, 2);
  EXPECT_EQ(st.bytes, 2048u);
  // A preloaded image survives any budget; an on-demand one does not.
  hd_texture_pack_set_decode_budget(p.get(), 1);
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 1);
  EXPECT_EQ(decoded_bytes(p.get()), 0u);
}

TEST(HdPreload, AFailedJobGivesItsReservationBack) {
  fs::path dir = tovrik_test_dir() / "pack";
  fs::create_directories(dir);
  Bytes good = imgfix::png_rgba(64, 64, imgfix::noise_rgba(64, 64, 1), dir / "scratch.bin");
  Bytes broken(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));  // the header reads, not the rest
  bytes_entry(dir, 1, good);
  for (uint32_t k = 2; k <= 6; k++) bytes_entry(dir, k, broken);
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  // One thread, room for one image: the good one gets in only if each broken one before it gave its bytes back
  // (the jobs run in catalogue order, which must put a broken one first for this to prove anything).
  ASSERT_NE(p->entries.begin()->first, hdtex::catalogue_key(1, 1));
  HdTexturePreloadStats st = preload(p.get(), 64 * 64 * 4, 1, 0);
  EXPECT_EQ(st.loaded, 1);
  EXPECT_EQ(st.bytes, 64u * 64u * 4u);
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 1);
}

TEST(HdPreload, AnEntryWantedOnDemandMeanwhileKeepsItsOwnDecode) {
  fs::path dir = tovrik_test_dir() / "pack";
  for (uint32_t k = 1; k <= 4; k++) grey_entry(dir, k, 16, 16, uint8_t(k));
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  HdTexturePreloadStats st;
  {
    Gate gate;
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 2, 1), 0);
    ASSERT_TRUE(gate.wait_entered());
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 3, 1), 0);  // still queued behind it
    st = preload(p.get(), 1u << 20, 2, 0);
  }
  EXPECT_EQ(st.total, 4);
  EXPECT_EQ(st.loaded, 2);
  EXPECT_EQ(st.failed, 2);
  EXPECT_EQ(st.bytes, 2048u);
  EXPECT_EQ(wait_decoded(p.get(), 2, 1), 1);
  EXPECT_EQ(wait_decoded(p.get(), 3, 1), 1);
  EXPECT_EQ(decoded_bytes(p.get()), 2048u);  // on demand, inside the budget
  // Once decoded on demand, a later preload takes them over and they leave the budget.
  st = preload(p.get(), 1u << 20, 2, 1);
  EXPECT_EQ(st.loaded, 4);
  EXPECT_EQ(st.bytes, 4096u);
  EXPECT_EQ(decoded_bytes(p.get()), 0u);
}

TEST(HdPreload, APreloadStoresAnImageThatFailedOnDemand) {
  fs::path dir = tovrik_test_dir() / "pack";
  bytes_entry(dir, 1, Bytes(10, 'x'));
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  ASSERT_EQ(wait_decoded(p.get(), 1, 1), -1);
  grey_entry(dir, 1, 8, 8, 33);  // the file mended on disk
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), -1);
  HdTexturePreloadStats st = preload(p.get(), 1u << 20, 1, 1);
  EXPECT_EQ(st.loaded, 1);
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 1);
}

TEST(HdPreload, TheDriverUsesAtMostTheHardwareThreads) {
  struct Case {
    const char* what;
    uint32_t hardware, requested, jobs;
    int extra;
  } cases[] = {
      {"4 requested, 2 hardware", 2, 4, 10, 1},
      {"one job", 8, 4, 1, 0},
      {"fewer jobs than threads", 8, 4, 3, 2},
      {"0 requested counts as 1", 8, 0, 10, 0},
      {"one hardware thread", 1, 4, 10, 0},
      {"no jobs", 8, 4, 0, 0},
  };
  for (const Case& c : cases) {
    HardwareThreads hw(c.hardware);
    std::vector<std::atomic<int>> runs(c.jobs);
    std::mutex m;
    std::set<std::thread::id> ids;
    int extra = psx_texpreload::run(c.jobs, c.requested, [&](uint32_t i) {
      runs[i]++;
      std::lock_guard<std::mutex> g(m);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(extra, c.extra) << c.what;
    EXPECT_LE(ids.size(), size_t(c.extra + 1)) << c.what;
    for (uint32_t i = 0; i < c.jobs; i++) EXPECT_EQ(runs[i].load(), 1) << c.what << " job " << i;
  }
  // The shared cap: reservations fit or fail whole, and what is given back can be taken again.
  psx_texpreload::Reservation r(100);
  EXPECT_TRUE(r.reserve(60));
  EXPECT_FALSE(r.reserve(41));
  EXPECT_TRUE(r.reserve(40));
  EXPECT_FALSE(r.reserve(1));
  r.give_back(60);
  EXPECT_TRUE(r.reserve(60));
  psx_texpreload::Reservation none(0);
  EXPECT_FALSE(none.reserve(1));
  EXPECT_TRUE(none.reserve(0));
  psx_texpreload::Reservation huge(~0ull);
  EXPECT_TRUE(huge.reserve(~0ull - 5));
  EXPECT_FALSE(huge.reserve(6));
}
