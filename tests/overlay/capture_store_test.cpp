// The capture store: DMA blocks recorded only once the game started, identical reloads, the table's bound, and the
// preserve path before DMA or a guest store overwrites executed code (queued, synchronous fallback, retries, the
// queue's bound).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "capture_fixture.h"

namespace {

using namespace capfix;

template <class F>
bool wait_until(F pred) {
  for (int i = 0; i < 2000; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

TEST_F(CaptureTest, BlocksAreRecordedOnlyAfterTheGameStarted) {
  std::memset(g_psx_ram + 0x100000, 0x11, 0x800);
  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x800, g_psx_ram), 0);
  EXPECT_EQ(overlay_capture_count(), 0u);
  EXPECT_FALSE(overlay_capture_active()) << "a block before the game started activates nothing";
  overlay_capture_set_enabled(0);
  fntrace_restore_game_started(1);
  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x800, g_psx_ram), 0);
  EXPECT_FALSE(overlay_capture_active()) << "disabled";
  overlay_capture_set_enabled(1);

  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x800, g_psx_ram), 1);
  EXPECT_TRUE(overlay_capture_active());
  EXPECT_EQ(overlay_capture_loader_hook_calls(), 1u);
  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x800, g_psx_ram), 0) << "an identical reload";
  EXPECT_EQ(overlay_capture_count(), 1u);
  EXPECT_EQ(overlay_capture_loader_hook_calls(), 1u);
  const uint32_t crc_before = overlay_capture_get_region_crc(0x100000, 0x800);
  g_psx_ram[0x100010] = 0x22;
  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x800, g_psx_ram), 1) << "changed bytes replace the copy";
  EXPECT_EQ(overlay_capture_on_dma(0x100000, 0x400, g_psx_ram), 1) << "a changed length replaces it too";
  EXPECT_EQ(overlay_capture_count(), 1u);
  EXPECT_EQ(overlay_capture_loader_hook_calls(), 3u);
  EXPECT_NE(overlay_capture_get_region_crc(0x100000, 0x800), crc_before);
}

TEST_F(CaptureTest, TheTableHoldsFourThousandNinetySixAddresses) {
  activate();  // one entry at 0x1F0000
  for (uint32_t i = 1; i < 4096; i++) ASSERT_EQ(overlay_capture_on_dma(i * 16, 8, g_psx_ram), 1) << i;
  EXPECT_EQ(overlay_capture_count(), 4096u);
  EXPECT_EQ(overlay_capture_on_dma(0x180000, 8, g_psx_ram), 0) << "the 4097th address is ignored";
  EXPECT_EQ(overlay_capture_count(), 4096u);
  g_psx_ram[16] ^= 0xFF;
  EXPECT_EQ(overlay_capture_on_dma(16, 8, g_psx_ram), 1) << "changed bytes at a known address are still taken";
}

// Executed code in pages 0x83-0x86; DMA of 0x800 bytes at 0x84F00 covers pages 0x84 and 0x85.
void executed_pages_83_to_86() {
  for (uint32_t p = 0x83; p <= 0x86; p++) {
    exec_at(p << 12 | 0x100);
    entry_at(p << 12 | 0x100, 1);
  }
}

void expect_pages_84_85_cleared() {
  for (uint32_t p = 0x83; p <= 0x86; p++) {
    const bool kept = p == 0x83 || p == 0x86;
    EXPECT_EQ(get_bit(g_dirty_ram_exec_pc_bitmap, p << 12 | 0x100), kept) << std::hex << p;
    EXPECT_EQ(get_bit(g_dirty_ram_dispatch_pc_bitmap, p << 12 | 0x100), kept) << std::hex << p;
    EXPECT_EQ(get_bit(g_dirty_ram_dispatch_seg_bitmap[1], p << 12 | 0x100), kept) << std::hex << p;
    EXPECT_EQ(((g_dirty_ram_exec_page_bitmap[p >> 5] >> (p & 31)) & 1) != 0, kept) << std::hex << p;
  }
}

TEST_F(CaptureTest, DmaOverExecutedCodePreservesItThenClearsThePages) {
  overlay_capture_configure_history(1, nullptr, "G");
  activate();
  exec_at(0x120000);
  EXPECT_EQ(overlay_capture_before_dma(0x100000, 0x800), 0) << "no executed code there";
  EXPECT_TRUE(get_bit(g_dirty_ram_exec_pc_bitmap, 0x120000));
  EXPECT_FALSE(fs::exists(path_));
  clear_bitmaps();

  executed_pages_83_to_86();
  EXPECT_EQ(overlay_capture_before_dma(0x80084F00u, 0x800), 1);
  expect_pages_84_85_cleared();
  ASSERT_TRUE(wait_until([] { return overlay_capture_preserve_pending(nullptr) == 0; }));
  EXPECT_EQ(py({"windows", path_.string()}), "0x80083000 16388 4 16388") << "pages 0x83000-0x86FFF, widened";
  EXPECT_NE(slurp(journal()).find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

TEST_F(CaptureTest, WithoutAWriterThePreserveIsSynchronous) {
  overlay_capture_configure_history(1, nullptr, "G");
  activate();
  preserve_writer_stop();
  executed_pages_83_to_86();
  EXPECT_EQ(overlay_capture_before_dma(0x84F00, 0x800), 1);
  expect_pages_84_85_cleared();
  EXPECT_EQ(py({"windows", path_.string()}), "0x80083000 16388 4 16388");
  EXPECT_NE(slurp(journal()).find("\"reason\":\"preserve-sync-fallback\""), std::string::npos);

  // The synchronous write fails too: the loss is reported and the pages are cleared regardless.
  fs::remove_all(history());
  std::ofstream(history()) << "a file in the way";
  executed_pages_83_to_86();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(overlay_capture_before_dma(0x84F00, 0x800), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "tovrik: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n"),
            std::string::npos);
  expect_pages_84_85_cleared();
}

// A loader that copies an overlay over another with the CPU: its first store into executed code preserves the run
// of executed pages around it (the old overlay whole) before anything of it changes. A store next to code, into a
// word nothing ran at, only ends the page's epoch, as every store into an executed page does.
TEST_F(CaptureTest, AStoreOverExecutedCodePreservesItsRunOfPages) {
  overlay_capture_configure_history(1, nullptr, "G");
  activate();
  executed_pages_83_to_86();
  psx_write_word(0x80084200u, 0x12345678u);
  EXPECT_FALSE(get_bit(g_dirty_ram_exec_pc_bitmap, 0x84100)) << "the page's epoch ended";
  EXPECT_TRUE(get_bit(g_dirty_ram_exec_pc_bitmap, 0x83100)) << "its neighbours' did not";
  EXPECT_FALSE(fs::exists(path_)) << "a store next to code keeps nothing";

  clear_bitmaps();
  executed_pages_83_to_86();
  const uint32_t old_word = 0x24420001u;  // addiu v0, v0, 1: what ran at 0x85100
  std::memcpy(g_psx_ram + 0x85100, &old_word, 4);
  psx_write_word(0x80085100u, 0u);
  for (uint32_t p = 0x83; p <= 0x86; p++)
    EXPECT_FALSE(get_bit(g_dirty_ram_exec_pc_bitmap, p << 12 | 0x100)) << "the run's epoch ended: page " << std::hex << p;
  ASSERT_TRUE(wait_until([] { return overlay_capture_preserve_pending(nullptr) == 0; }));
  EXPECT_EQ(py({"windows", path_.string()}), "0x80083000 16388 4 16388") << "pages 0x83000-0x86FFF";
  const json w = json::parse(slurp(path_))[0];
  const std::vector<uint8_t> bytes = b64_decode(w["bytes_b64"].get<std::string>());
  uint32_t kept;
  std::memcpy(&kept, bytes.data() + 0x2100, 4);
  EXPECT_EQ(kept, old_word) << "the code as it was before the store";
  EXPECT_NE(slurp(journal()).find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

// A loader overwriting code with the CPU load after load: each load's store keeps the code it overwrites when an
// eighth of a second of guest time has passed since the last one kept, however quickly the host plays the loads
// (here microseconds apart); a patch sooner than that keeps nothing, says so once, and ends its page's epoch alone.
TEST_F(CaptureTest, StoresOverCodeAreKeptAnEighthOfAGuestSecondApart) {
  activate();
  constexpr uint64_t kFrame = 564480, kEighth = 33868800 / 8;
  const struct {
    const char* name;
    uint64_t cycles_after_previous;
    bool kept;
  } steps[] = {
      {"the first load", 0, true},
      {"a load 240 frames later", 240 * kFrame, true},
      {"a patch a frame later", kFrame, false},
      {"a patch an eighth of a second less a frame after the last kept", kEighth - 2 * kFrame, false},
      {"a load an eighth of a second after the last kept", kFrame, true},
  };
  std::set<uint32_t> want;
  ::testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < std::size(steps); i++) {
    psx_cycle_count += steps[i].cycles_after_previous;
    executed_pages_83_to_86();
    const uint32_t ran = 0x24420000u | i;  // addiu v0, v0, i: what this load overwrites at 0x85100
    std::memcpy(g_psx_ram + 0x85100, &ran, 4);
    if (steps[i].kept) want.insert(ran);
    psx_write_word(0x80085100u, 0u);
    EXPECT_FALSE(get_bit(g_dirty_ram_exec_pc_bitmap, 0x85100)) << steps[i].name << ": the epoch of the page goes on";
    EXPECT_EQ(get_bit(g_dirty_ram_exec_pc_bitmap, 0x83100), !steps[i].kept)
        << steps[i].name << ": a kept run's epoch ends whole, a patch's only in its page";
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(wait_until([] { return overlay_capture_preserve_pending(nullptr) == 0; }));
  std::set<uint32_t> kept;
  for (const auto& e : fs::directory_iterator(history())) {
    const json w = json::parse(slurp(e.path()))[0];
    const std::vector<uint8_t> bytes = b64_decode(w["bytes_b64"].get<std::string>());
    uint32_t word;
    std::memcpy(&word, bytes.data() + 0x2100, 4);
    kept.insert(word);
  }
  EXPECT_EQ(kept, want) << "the words of the loads kept (0x2442000i for step i)";
  const std::string said = "tovrik: executed overlay code patched again within 1/8 s of guest time: what ran there "
                           "before is not kept for the overlay compiler (said once)\n";
  EXPECT_NE(err.find(said), std::string::npos) << err;
  EXPECT_EQ(err.find(said), err.rfind(said)) << "said once: " << err;
}

std::mutex s_hook_mutex;
std::condition_variable s_hook_cv;
std::vector<uint32_t> s_sleeps;  // under s_hook_mutex
std::string s_unblock_path;      // removed at the fifth sleep
bool s_hold = false;             // sleeps wait while set

void recording_sleep(uint32_t ms) {
  std::unique_lock<std::mutex> lock(s_hook_mutex);
  s_sleeps.push_back(ms);
  if (s_sleeps.size() == 5 && !s_unblock_path.empty()) fs::remove(s_unblock_path);
  s_hook_cv.wait(lock, [] { return !s_hold; });
}

TEST_F(CaptureTest, AFailedPreserveIsRetriedAtGrowingIntervals) {
  activate();
  std::ofstream(history()) << "a file in the way";
  {
    std::lock_guard<std::mutex> lock(s_hook_mutex);
    s_sleeps.clear();
    s_unblock_path = history().string();
  }
  overlay_capture_set_sleep_hook(recording_sleep);
  executed_pages_83_to_86();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(overlay_capture_before_dma(0x84F00, 0x800), 1);
  ASSERT_TRUE(wait_until([] { return overlay_capture_preserve_pending(nullptr) == 0; }));
  ::testing::internal::GetCapturedStderr();
  std::lock_guard<std::mutex> lock(s_hook_mutex);
  EXPECT_EQ(s_sleeps, (std::vector<uint32_t>{100, 200, 300, 1000, 1000}));
  EXPECT_EQ(py({"windows", path_.string()}), "0x80083000 16388 4 16388") << "the sixth attempt stored it";
}

TEST_F(CaptureTest, BeyondTheQueueBoundASnapshotIsWrittenAtOnce) {
  activate();
  std::ofstream(history()) << "a file in the way";
  {
    std::lock_guard<std::mutex> lock(s_hook_mutex);
    s_sleeps.clear();
    s_unblock_path.clear();
    s_hold = true;
  }
  overlay_capture_set_sleep_hook(recording_sleep);
  const size_t one = g_psx_ram_size + 5u * OVERLAY_CAPTURE_BITMAP_BYTES + dirty_ram_get_bitmap_word_count() * 4u;
  const uint32_t fits = uint32_t(OVERLAY_PRESERVE_QUEUE_MAX_BYTES / one);
  ::testing::internal::CaptureStderr();
  for (uint32_t i = 0; i < fits; i++) {
    executed_pages_83_to_86();
    ASSERT_EQ(overlay_capture_before_dma(0x84F00, 0x800), 1) << i;
  }
  size_t bytes = 0;
  EXPECT_EQ(overlay_capture_preserve_pending(&bytes), fits);
  EXPECT_LE(bytes, size_t(OVERLAY_PRESERVE_QUEUE_MAX_BYTES));
  executed_pages_83_to_86();
  EXPECT_EQ(overlay_capture_before_dma(0x84F00, 0x800), 0) << "written at once, and that write failed";
  EXPECT_EQ(overlay_capture_preserve_pending(nullptr), fits) << "the queue did not grow";
  expect_pages_84_85_cleared();
  {
    std::lock_guard<std::mutex> lock(s_hook_mutex);
    s_hold = false;
  }
  s_hook_cv.notify_all();
  fs::remove(history());
  ASSERT_TRUE(wait_until([] { return overlay_capture_preserve_pending(nullptr) == 0; }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tovrik: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n"),
            std::string::npos)
      << err;
}

TEST_F(CaptureTest, TheFinalDumpWritesEveryExecutedPage) {
  EXPECT_EQ(overlay_capture_write_json(), 0u) << "nothing before capture is active";
  activate();
  exec_at(0x84000);
  exec_at(0x120000);
  overlay_capture_configure_history(1, nullptr, "G");
  EXPECT_NE(overlay_capture_write_json(), 0u);
  EXPECT_EQ(py({"windows", path_.string()}), "0x80084000 4100 4 4100\n0x80120000 4100 4 4100");
  EXPECT_NE(slurp(journal()).find("\"reason\":\"shutdown-or-manual\""), std::string::npos);
}

}  // namespace

// A start-up refusal ends the process with the preserve writer still waiting: exit must not wait for it.
TEST(CaptureStoreExit, ExitWithTheWriterWaitingEnds) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a hang ends by SIGALRM instead of holding the test
    if (!preserve_writer_start()) ::_exit(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is waiting on its condition
    std::exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}
