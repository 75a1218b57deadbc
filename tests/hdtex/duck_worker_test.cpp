// The DuckStation-style pack worker and decode cache: refusals, a decode through to a lease, failed files, the
// 32-id queue, byte-budget and entry-limit eviction, leases that outlive eviction, and destruction that does not
// wait for queued decodes. Replacement images are real PNG, JPEG and WebP files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "duck_fixture.h"
#include "hdtex/duckstation_texture_pack_internal.h"
#include "image_fixture.h"

using namespace duckfix;

namespace {

// Polls a request until it is no longer pending (bounded, so a hang fails instead of stalling the suite).
int request_until_done(DuckTexturePack* p, uint64_t id) {
  // At least 2 ms per try makes a limit of about 8 seconds. 1 means decoded and -1 refused or
  // failed; 0 after the loop means time ran out. Each poll is a new request, so an id that found
  // the queue full gets in on a later try.
  for (int i = 0; i < 4000; i++) {
    const int r = duck_texture_pack_request_decode(p, id);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Ids are entry indexes plus one, which leaves 0 free as an invalid id. The name must exist in the
// pack, as at() throws otherwise.
uint64_t id_of(DuckTexturePack* p, const std::string& name) { return uint64_t(p->names.at(name)) + 1; }

// Holds the worker inside its next decode until released.
struct DecodeGate {
  // The state is static because the hook is a lambda without captures and has no gate object to
  // refer to. Only one gate may therefore exist at a time; the constructor resets what the last
  // one left.
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool open = false;
  static inline std::atomic<int> entered{0};
  DecodeGate() {
    open = false;
    entered = 0;
    duckpack::g_decode_test_hold = [](uint64_t) {
      // Counted before blocking, so wait_entered can tell that the worker has taken a decode and
      // is held in it.
      entered++;
      std::unique_lock<std::mutex> lk(m);
      // The predicate covers a release that came before the wait as well as spurious wakeups.
      cv.wait(lk, [] { return open; });
    };
  }
  void release() {
    {
      // `open` changes under the mutex, so a worker between testing the predicate and going to
      // sleep cannot miss the notification.
      std::lock_guard<std::mutex> g(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait_entered(int n) {
    // Gives up after about 4 seconds without reporting it; the checks that follow in the test then
    // fail.
    for (int i = 0; i < 4000 && entered < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~DecodeGate() {
    // The worker is let go before the hook is removed. A gate must be released before its pack is
    // destroyed, because the pack's end waits for the decode in hand. Declaring the gate after the
    // pack gives that order when a test leaves early.
    release();
    duckpack::g_decode_test_hold = nullptr;
  }
};

TEST(DuckWorker, RequestsThroughToALease) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  fs::create_directories(rep);
  const imgfix::Bytes rgba = imgfix::noise_rgba(32, 16, 5);
  const std::string png = c16_upload_name(1, 16, 8), jpg = c16_upload_name(2, 16, 8), webp = c16_upload_name(3, 16, 8);
  imgfix::write_bytes(rep / (png + ".png"), imgfix::png_rgba(32, 16, rgba, root / "s.tmp"));
  imgfix::write_bytes(rep / (jpg + ".jpg"), imgfix::jpeg_rgb(32, 16, rgba));
  imgfix::write_bytes(rep / (webp + ".webp"), imgfix::webp_rgba(32, 16, rgba, true));
  const std::string amb = c16_upload_name(4, 16, 8), empty = c16_upload_name(5, 16, 8), huge = c16_upload_name(6, 16, 8);
  // The same name in two folders makes the entry ambiguous, so requests for it are refused below.
  put_png(rep, amb + ".png");
  put_png(rep / "x", amb + ".png");
  imgfix::write_bytes(rep / (empty + ".png"), {});
  // Starts as a valid PNG, so its size after the resize is the only reason for the failure.
  imgfix::write_bytes(rep / (huge + ".png"), imgfix::png_rgba(32, 16, rgba, root / "s.tmp"));
  fs::resize_file(rep / (huge + ".png"), 70000000);  // sparse: cheap to make, too large to read
  PackPtr p = open(root);
  ASSERT_TRUE(p);

  // Valid ids run from 1 to entries.size(); these two are the nearest values outside.
  EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 0), -1);
  EXPECT_EQ(duck_texture_pack_request_decode(p.get(), p->entries.size() + 1), -1);
  EXPECT_EQ(duck_texture_pack_request_decode(p.get(), id_of(p.get(), amb)), -1);
  EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 1), -1);

  for (const std::string& name : {png, jpg, webp}) {
    const uint64_t id = id_of(p.get(), name);
    HdTexturePixels px;
    // Before any request the answer is 0, not yet available. Only a request starts a decode.
    EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), id, &px), 0) << name;  // never queues
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), id), 0) << name;
    ASSERT_EQ(request_until_done(p.get(), id), 1) << name;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p.get(), id, &px), 1);
    EXPECT_EQ(px.width, 32u);
    EXPECT_EQ(px.height, 16u);
    EXPECT_EQ(px.stride, 32u * 4);
    // JPEG does not keep exact values, so only the PNG is compared byte for byte.
    if (name == png) {
      EXPECT_EQ(std::memcmp(px.pixels, rgba.data(), rgba.size()), 0);
    }
    duck_texture_pixels_release(&px);
    EXPECT_EQ(px.lease, nullptr);
  }
  for (const std::string& name : {empty, huge}) {
    const uint64_t id = id_of(p.get(), name);
    EXPECT_EQ(request_until_done(p.get(), id), -1) << name;
    HdTexturePixels px;
    // A failed decode is remembered: acquire answers -1, which tells the caller to stop asking,
    // where 0 would mean not yet.
    EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), id, &px), -1);
  }
  EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), 1, nullptr), -1);
  EXPECT_EQ(info(p.get()).decoded_images, 3u);
  duck_texture_pixels_release(nullptr);

  // A cache budget of 0 turns decoding off, so even the PNG that decoded above is refused.
  hdfix::write_text(root / "config.yaml", "MaxReplacementCacheVRAMUsage: 0\n");
  PackPtr none = open(root);
  EXPECT_EQ(duck_texture_pack_request_decode(none.get(), id_of(none.get(), png)), -1);
}

TEST(DuckWorker, QueueHoldsThirtyTwoNeverTorn) {
  const fs::path root = tovrik_test_dir();
  for (uint32_t i = 0; i < 40; i++) put_png(root / "replacements", c16_upload_name(i, 1, 1) + ".png", 1, 1);
  PackPtr p = open(root);
  ASSERT_EQ(p->entries.size(), 40u);
  {
    DecodeGate gate;
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 1), 0);
    gate.wait_entered(1);  // the worker holds id 1; the queue is empty again
    // Ids 2 to 33 fill the 32 places exactly.
    for (uint64_t id = 2; id <= 33; id++) EXPECT_EQ(duck_texture_pack_request_decode(p.get(), id), 0) << id;
    // A full queue also answers 0, the same as a queued request, so a caller just asks again. The
    // check under the lock shows that id 34 was not recorded at all.
    EXPECT_EQ(duck_texture_pack_request_decode(p.get(), 34), 0);
    {
      std::lock_guard<std::mutex> g(p->worker.mutex);
      EXPECT_EQ(p->worker.decode_queue.size(), 32u);
      EXPECT_EQ(p->worker.decodes.count(34), 0u);
    }
  }
  // The gate is gone by now. Id 33 was waiting in the queue, while id 34 gets its place through
  // the repeated requests.
  EXPECT_EQ(request_until_done(p.get(), 33), 1);
  EXPECT_EQ(request_until_done(p.get(), 34), 1);
}

TEST(DuckWorker, BudgetEvictsTheLeastRecentlyLeasedNeverTorn) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  fs::create_directories(rep);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 3; i++) {
    names.push_back(c16_upload_name(i + 1, 256, 128));
    // 2048 x 1024 pixels of 4 bytes are 8 MiB, so the budget of 16 MiB set below holds exactly two
    // images and the third forces one out.
    imgfix::write_png_file(rep / (names.back() + ".png"), 2048, 1024, nullptr, uint8_t(40 * i));  // 8 MiB each
  }
  hdfix::write_text(root / "config.yaml", "MaxReplacementCacheVRAMUsage: 16\n");
  PackPtr p = open(root);
  const uint64_t a = id_of(p.get(), names[0]), b = id_of(p.get(), names[1]), c = id_of(p.get(), names[2]);
  ASSERT_EQ(request_until_done(p.get(), a), 1);
  ASSERT_EQ(request_until_done(p.get(), b), 1);
  HdTexturePixels held;
  // Without this lease `a` would be the oldest and would go when `c` arrives; with it, `b` goes.
  // The lease is kept open to the end of the test.
  ASSERT_EQ(duck_texture_pack_acquire_decoded(p.get(), a, &held), 1);  // a is now the more recent
  ASSERT_EQ(request_until_done(p.get(), c), 1);
  EXPECT_EQ(info(p.get()).decode_evictions, 1u);
  EXPECT_EQ(info(p.get()).decoded_bytes, 16u << 20);
  HdTexturePixels px;
  EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), b, &px), 0);  // evicted
  // This acquire also makes `a` more recent than `c`, which decides who goes when the budget is
  // halved.
  EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), a, &px), 1);
  duck_texture_pixels_release(&px);

  // A lower budget evicts at once; a leased image stays readable after it left the cache.
  duck_texture_pack_set_decode_budget(p.get(), 8u << 20);
  EXPECT_EQ(info(p.get()).decode_evictions, 2u);
  EXPECT_EQ(info(p.get()).decoded_bytes, 8u << 20);
  EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), c, &px), 0);  // c was used less recently than a
  duck_texture_pack_set_decode_budget(p.get(), 0);
  EXPECT_EQ(info(p.get()).decode_evictions, 3u);
  EXPECT_EQ(duck_texture_pack_acquire_decoded(p.get(), a, &px), 0);
  // Reads the first and last byte of image `a` after it has left the cache. The first was written
  // with value 40 * 0, the last is alpha. The memory belongs to the lease until `held` is
  // released.
  EXPECT_EQ(held.pixels[0], 0);
  EXPECT_EQ(held.pixels[size_t(2048) * 1024 * 4 - 1], 255);
  duck_texture_pixels_release(&held);
  duck_texture_pack_set_decode_budget(nullptr, 0);
}

TEST(DuckWorker, EntryLimitMakesRoomWithoutCountingEvictions) {
  const fs::path root = tovrik_test_dir();
  for (uint32_t i = 0; i < 514; i++) put_png(root / "replacements", c16_upload_name(i, 1, 1) + ".png", 1, 1);
  hdfix::write_text(root / "replacements" / (c16_upload_name(999, 1, 1) + ".png"), "broken");
  PackPtr p = open(root);
  ASSERT_EQ(p->entries.size(), 515u);
  const uint64_t broken = id_of(p.get(), c16_upload_name(999, 1, 1));
  ASSERT_EQ(request_until_done(p.get(), broken), -1);  // the oldest entry, failed
  // Starts at 1 because the failed entry also takes a place. With 511 good images the table is at
  // its limit of 512.
  uint64_t asked = 1;
  for (uint64_t id = 1; id <= 515 && asked < 512; id++) {
    if (id == broken) continue;
    ASSERT_EQ(request_until_done(p.get(), id), 1) << id;
    asked++;
  }
  // Finds an id without a decode entry, of which three are left from 515. The table is read under
  // the worker's mutex, as everywhere here.
  uint64_t next = 1;
  {
    std::lock_guard<std::mutex> g(p->worker.mutex);
    EXPECT_EQ(p->worker.decodes.size(), 512u);
    while (next == broken || p->worker.decodes.count(next)) next++;
  }
  EXPECT_EQ(request_until_done(p.get(), next), 1);
  {
    std::lock_guard<std::mutex> g(p->worker.mutex);
    EXPECT_EQ(p->worker.decodes.size(), 512u);
    EXPECT_EQ(p->worker.decodes.count(broken), 0u);  // the least recently used went, failed or not
  }
  // The counter covers evictions for the byte budget only, not entries displaced by the limit of
  // 512.
  EXPECT_EQ(info(p.get()).decode_evictions, 0u);
}

TEST(DuckWorker, DestructionAbandonsQueuedDecodesNeverTorn) {
  const fs::path root = tovrik_test_dir();
  for (uint32_t i = 0; i < 20; i++) put_png(root / "replacements", c16_upload_name(i, 1, 1) + ".png", 1, 1);
  PackPtr p = open(root);
  DecodeGate gate;
  duck_texture_pack_request_decode(p.get(), 1);
  // Makes sure that id 1 is in the worker's hands, so the 19 requests that follow can only wait in
  // the queue.
  gate.wait_entered(1);
  for (uint64_t id = 2; id <= 20; id++) duck_texture_pack_request_decode(p.get(), id);
  // The release has to come from another thread, because p.reset() blocks this one until the held
  // decode ends.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.release();
  });
  p.reset();  // waits only for the decode in hand
  // Joined before `gate` leaves its scope, since the thread uses it by reference.
  opener.join();
  // The gate stays open once released, so abandoned ids would have passed straight through and
  // raised the count above 1 if the worker had still taken them.
  EXPECT_EQ(gate.entered.load(), 1);
}

}  // namespace
