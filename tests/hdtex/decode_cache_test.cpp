// The Beetle-style decode cache: requests and leases, the queue bound, lasting failures, LRU eviction within the
// budget with leases that outlive it, images that never fit, the header check before stb allocates, and the
// cross-thread uses (run under ThreadSanitizer by CI).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>

#include "cache_fixture.h"

using namespace cachefix;

TEST(HdDecodeCache, FirstRequestQueuesAndALeaseFollows) {
  fs::path dir = tovrik_test_dir() / "pack";
  fs::create_directories(dir);
  const Bytes src = imgfix::noise_rgba(40, 30, 3);
  ASSERT_TRUE(imgfix::write_png_file(dir / name_of(1), 40, 30, &src));
  grey_entry(dir, 2, 4, 4, 9);
  grey_entry(dir, 3, 4, 4, 9);
  imgfix::write_bytes(dir / "0003-0001.png", imgfix::read_bytes(dir / name_of(3)));  // key 3 ambiguous
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  HdTexturePixels px;
  {
    Gate gate;
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 0);
    EXPECT_TRUE(has_item(p.get(), 1));
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.get(), 1, 1, &px), 0);
    EXPECT_EQ(px.lease, nullptr);
    ASSERT_TRUE(gate.wait_entered());
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 0);  // decoding
  }
  ASSERT_EQ(wait_decoded(p.get(), 1, 1), 1);
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.get(), 1, 1, &px), 1);
  EXPECT_EQ(px.width, 40u);
  EXPECT_EQ(px.height, 30u);
  EXPECT_EQ(px.stride, 160u);
  ASSERT_NE(px.lease, nullptr);
  EXPECT_EQ(0, std::memcmp(px.pixels, src.data(), src.size()));
  hd_texture_pixels_release(&px);
  EXPECT_EQ(px.pixels, nullptr);
  EXPECT_EQ(px.lease, nullptr);
  hd_texture_pixels_release(&px);  // a zeroed record
  hd_texture_pixels_release(nullptr);
  EXPECT_EQ(decoded_bytes(p.get()), 40u * 30u * 4u);

  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 9, 9), -1);  // not in the catalogue
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 3, 1), -1);  // ambiguous
  EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 1), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(p.get(), 1, 1, nullptr), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 1, &px), -1);
  EXPECT_EQ(hd_texture_pack_acquire_decoded(p.get(), 2, 1, &px), 0);  // never asked for
  hd_texture_pack_set_decode_budget(nullptr, 5);
  // Budget 0: evicts what is held and refuses new keys.
  hd_texture_pack_set_decode_budget(p.get(), 0);
  EXPECT_FALSE(has_item(p.get(), 1));
  EXPECT_EQ(decoded_bytes(p.get()), 0u);
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 2, 1), -1);
}

TEST(HdDecodeCache, AtMostThirtyTwoKeysWait) {
  fs::path dir = tovrik_test_dir() / "pack";
  for (uint32_t k = 1; k <= 34; k++) grey_entry(dir, k, 2, 2, uint8_t(k));
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  {
    Gate gate;
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 0);
    ASSERT_TRUE(gate.wait_entered());  // key 1 is decoding, off the queue
    for (uint32_t k = 2; k <= 33; k++) EXPECT_EQ(hd_texture_pack_request_decode(p.get(), k, 1), 0) << k;
    EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 34, 1), 0);
    EXPECT_FALSE(has_item(p.get(), 34));
    EXPECT_EQ(item_count(p.get()), 33u);
  }
  for (uint32_t k = 1; k <= 33; k++) EXPECT_EQ(wait_decoded(p.get(), k, 1), 1) << k;
  EXPECT_EQ(wait_decoded(p.get(), 34, 1), 1);
  HdTexturePixels px;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.get(), 34, 1, &px), 1);
  EXPECT_TRUE(lease_is_grey(px, 34));
  hd_texture_pixels_release(&px);
}

TEST(HdDecodeCache, AnImageThatDoesNotDecodeFailsForTheLifeOfThePack) {
  fs::path dir = tovrik_test_dir() / "pack";
  fs::create_directories(dir);
  Bytes png = imgfix::png_rgba(32, 32, imgfix::noise_rgba(32, 32, 1), dir / "scratch.bin");
  bytes_entry(dir, 1, Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)));  // truncated IDAT
  bytes_entry(dir, 2, {});                                                                 // empty
  bytes_entry(dir, 3, Bytes(100, 'x'));                                                    // not an image
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  for (uint32_t k = 1; k <= 3; k++) {
    EXPECT_EQ(wait_decoded(p.get(), k, 1), -1) << k;
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.get(), k, 1, &px), -1) << k;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (uint32_t k = 1; k <= 3; k++) EXPECT_EQ(hd_texture_pack_request_decode(p.get(), k, 1), -1) << k;
  EXPECT_EQ(decoded_bytes(p.get()), 0u);
}

TEST(HdDecodeCache, TheLeastRecentlyUsedGivesWayAndItsLeaseLivesOn) {
  fs::path dir = tovrik_test_dir() / "pack";
  grey_entry(dir, 40, 4096, 2560, 40);  // 40 MiB as RGBA
  grey_entry(dir, 20, 4096, 1280, 20);  // 20 MiB
  grey_entry(dir, 16, 2048, 2048, 16);  // 16 MiB
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  ASSERT_EQ(wait_decoded(p.get(), 40, 1), 1);
  HdTexturePixels old_lease;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.get(), 40, 1, &old_lease), 1);
  ASSERT_EQ(wait_decoded(p.get(), 20, 1), 1);  // now the more recently used
  EXPECT_EQ(decoded_bytes(p.get()), 60u << 20);
  ASSERT_EQ(wait_decoded(p.get(), 16, 1), 1);
  EXPECT_FALSE(has_item(p.get(), 40));
  EXPECT_TRUE(has_item(p.get(), 20));
  EXPECT_EQ(decoded_bytes(p.get()), 36u << 20);
  // The evicted image's pixels stay readable until the lease goes.
  EXPECT_EQ(old_lease.width, 4096u);
  EXPECT_TRUE(lease_is_grey(old_lease, 40));
  hd_texture_pixels_release(&old_lease);
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 20, 1), 1);
  // Asked again, the evicted key queues anew.
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 40, 1), 0);
  EXPECT_EQ(wait_decoded(p.get(), 40, 1), 1);
  EXPECT_LE(decoded_bytes(p.get()), 64u << 20);
}

TEST(HdDecodeCache, ImagesBeyondTheBudgetFailBeforeStbAllocates) {
  fs::path dir = tovrik_test_dir() / "pack";
  bytes_entry(dir, 1, imgfix::png_header_only(8192, 4096));  // 128 MiB
  bytes_entry(dir, 2, imgfix::png_header_only(8192, 8192));  // a few bytes declaring 256 MiB
  grey_entry(dir, 3, 8192, 2048, 77);                         // exactly 64 MiB, the widest the image probe takes
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  {
    StbWatch watch;
    EXPECT_EQ(wait_decoded(p.get(), 1, 1), -1);
    EXPECT_EQ(wait_decoded(p.get(), 2, 1), -1);
    EXPECT_LE(StbWatch::largest.load(), uint64_t(64) << 20);
    EXPECT_LT(StbWatch::largest.load(), 65536u);  // headers only
  }
  ASSERT_EQ(wait_decoded(p.get(), 3, 1), 1);
  EXPECT_EQ(decoded_bytes(p.get()), 64u << 20);
  HdTexturePixels px;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(p.get(), 3, 1, &px), 1);
  EXPECT_EQ(px.stride, 8192u * 4u);
  EXPECT_TRUE(lease_is_grey(px, 77));
  hd_texture_pixels_release(&px);
}

TEST(HdDecodeCache, RequestsAndLeasesWhileTheWorkerAndAPreloadRunNeverTorn) {
  fs::path dir = tovrik_test_dir() / "pack";
  for (uint32_t k = 1; k <= 48; k++) grey_entry(dir, k, 8 + k, 8, uint8_t(k));
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  hd_texture_pack_set_decode_budget(p.get(), 16 * 9 * 8 * 4);  // a few images only: eviction keeps happening
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, leased{0};
  std::thread drawer([&] {
    std::mt19937 rng(7);
    while (!done.load()) {
      uint32_t k = 1 + rng() % 48;
      hd_texture_pack_request_decode(p.get(), k, 1);
      HdTexturePixels px;
      if (hd_texture_pack_acquire_decoded(p.get(), k, 1, &px) == 1) {
        leased++;
        if (px.width != 8 + k || px.stride != px.width * 4 || !lease_is_grey(px, uint8_t(k))) bad++;
        hd_texture_pixels_release(&px);
      }
    }
  });
  HdTexturePreloadStats st;
  int r = hd_texture_pack_preload(p.get(), 64u << 20, 4, &st);
  // Keys the drawer had queued or was decoding are left to it; everything else is preloaded.
  EXPECT_GE(r, 0);
  EXPECT_EQ(st.total, 48);
  EXPECT_EQ(st.loaded + st.failed, 48);
  EXPECT_EQ(st.worker_errors, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (leased.load() < 200 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(leased.load(), 200);
  done = true;
  drawer.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(HdDecodeCache, DestroyingWithKeysQueuedNeverTorn) {
  fs::path dir = tovrik_test_dir() / "pack";
  for (uint32_t k = 1; k <= 32; k++) grey_entry(dir, k, 64, 64, uint8_t(k));
  for (int round = 0; round < 20; round++) {
    PackPtr p = hdfix::open_pack(dir);
    ASSERT_TRUE(p);
    for (uint32_t k = 1; k <= 32; k++) hd_texture_pack_request_decode(p.get(), k, 1);
    HdTexturePixels px;
    if (round % 2 && wait_decoded(p.get(), 1, 1) == 1 && hd_texture_pack_acquire_decoded(p.get(), 1, 1, &px) == 1) {
      p.reset();  // the lease outlives the pack
      EXPECT_TRUE(lease_is_grey(px, 1));
      hd_texture_pixels_release(&px);
    }
  }
}

namespace {

// The nice value of this process's thread named `name`; -100 when there is none.
int nice_of_thread(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream stat_file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    // Fields after the parenthesised name: state is field 3, nice field 19.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && rest >> field; i++) {
    }
    return std::stoi(field);
  }
  return -100;
}

}  // namespace

TEST(HdDecodeCache, TheDecodeThreadRunsBelowNormalPriority) {
  fs::path dir = tovrik_test_dir() / "pack";
  grey_entry(dir, 1, 4, 4, 1);
  PackPtr p = hdfix::open_pack(dir);
  ASSERT_TRUE(p);
  errno = 0;
  int own = getpriority(PRIO_PROCESS, 0);
  Gate gate;
  EXPECT_EQ(hd_texture_pack_request_decode(p.get(), 1, 1), 0);
  ASSERT_TRUE(gate.wait_entered());
  int worker = nice_of_thread("hdtex-decode");
  EXPECT_EQ(worker, own > 10 ? own : 10);  // a thread already nicer than that keeps its value
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own);  // the calling thread is untouched
}
