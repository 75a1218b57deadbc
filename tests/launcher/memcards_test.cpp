// The save panel's card slots: the used-block mask from inspection, the runtime or the preview; new cards that
// never replace a file, carry the blank image with owner-only permissions, and are removed again when the disk
// refuses part of them; and end to end, a new card that an outside reader of the public layout accepts and that
// the guest program reads and writes through the real SIO0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "guest_results.h"
#include "host/guest_session.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "launcher_fixture.h"
#include "launcher_players.h"
#include "platform/plat_process.h"
#include "recompui_digest.h"
#include "recompui_memcard.h"

using namespace launcher_test;

namespace {

// `scratch` is declared before `m`, so it is built first and destroyed last: init already runs
// inside the scratch working folder, away from side files of the checkout.
struct Model {
  Scratch scratch;
  LauncherModel m;
  explicit Model(RecompLauncherCMemcardInspectFn inspect = nullptr) {
    RecompLauncherCGameInfo g = psx_info();
    g.memcard_inspect = inspect;
    launcher_model_init(&m, nullptr, &g, nullptr);
  }
};

// Returns 0 without touching `out`, standing for a card that could not be inspected.
int inspect_fails(const char*, RecompLauncherCMemcard*) { return 0; }

// The runtime's own summary of a card file, as the record's inspect callback.
int inspect_summary(const char* path, RecompLauncherCMemcard* out) {
  MemcardSummary s{};
  // A missing file counts as a failed inspection, not as an empty card. A file that exists but is
  // no valid card still returns 1, with `valid` carrying the answer.
  if (memcard_summary_path(path, &s) != 0 || !s.exists) return 0;
  out->valid = s.valid;
  out->blocks_used = s.used_entries;
  // The count copied is the size of the destination array, so the summary's array must be at least
  // that long.
  std::memcpy(out->block_used, s.used, sizeof out->block_used);
  return 1;
}

TEST(LauncherMemcards, UsedBlockMaskBySource) {
  {
    SCOPED_TRACE("no inspection, no callback, no profile inspector: the preview");
    Model model;
    // The preview masks have one bit per used block: 0x25 is bits 0, 2 and 5, and 0x09 is bits 0
    // and 3. Slot 2 has no preview and gives 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 0), 0x25);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 1), 0x09);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 2), 0);
  }
  {
    SCOPED_TRACE("an inspect callback that failed");
    // Once a callback is present the preview no longer applies: a failed inspection gives 0 where
    // the block above saw 0x25.
    Model model(inspect_fails);
    launcher_model_set_memcard_path(&model.m, 0, "/nowhere/card1.mcd");
    EXPECT_EQ(model.m.memcard_inspected[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 0), 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 1), 0) << "an empty path is not inspected either";
  }
}

TEST(LauncherMemcards, NewCardNeverReplacesAFile) {
  Model model(inspect_summary);
  const fs::path existing = model.scratch.work() / "mine.mcd";
  write_bytes(existing, "a save the player keeps");
  launcher_model_set_memcard_path(&model.m, 1, "/cards/old.mcd");
  // A std::string copy, because the comparison after the calls needs the old text and not a
  // pointer into the buffer being checked.
  const std::string slot_before = model.m.settings.memcard_path[1];
  EXPECT_EQ(launcher_model_new_memcard(&model.m, 1, existing.c_str()), -1);
  EXPECT_EQ(read_bytes(existing), "a save the player keeps");
  EXPECT_EQ(model.m.settings.memcard_path[1], slot_before);
  EXPECT_EQ(model.m.memcard_created[1], 0);
  // An empty path is refused with the same -1 as an existing file.
  EXPECT_EQ(launcher_model_new_memcard(&model.m, 1, ""), -1);
  // A path the file system takes but the slot cannot hold whole: the card would be made and then lost.
  const fs::path deep = model.scratch.work() / std::string(250, 'a') / std::string(250, 'b');
  // Each folder name has 250 characters, within the usual limit of 255 for one name, while the two
  // together with "card.mcd" and the separators come to 510 before the scratch prefix is added.
  fs::create_directories(deep);
  const fs::path too_long = deep / "card.mcd";
  EXPECT_EQ(launcher_model_new_memcard(&model.m, 1, too_long.c_str()), -1);
  // The refusal must come before the file is created; otherwise a card would lie on disk that no
  // slot points to.
  EXPECT_FALSE(fs::exists(too_long));
  EXPECT_EQ(model.m.settings.memcard_path[1], slot_before);
}

TEST(LauncherMemcards, NewCardIsTheBlankImageForItsOwnerOnly) {
  Model model(inspect_summary);
  const fs::path card = model.scratch.work() / "new.mcd";
  ASSERT_EQ(launcher_model_new_memcard(&model.m, 0, card.c_str()), 0);
  struct stat st;
  ASSERT_EQ(::stat(card.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits before comparing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = read_bytes(card);
  // 128 KiB, a whole PlayStation card: 16 blocks of 8 KiB. ASSERT ends the test here, so the
  // checksum below is taken over an image of the right length.
  ASSERT_EQ(bytes.size(), 131072u);
  EXPECT_EQ(recompui_crc32_compute(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0xB4500DA7u)
      << "the layout of the blank card";
  EXPECT_STREQ(model.m.settings.memcard_path[0], card.c_str());
  EXPECT_EQ(model.m.memcard_created[0], 1);
  // Nothing here asks for an inspection: making the card also runs the callback, so the panel's
  // mask comes from the new file.
  EXPECT_EQ(model.m.memcard_inspected[0], 1);
  EXPECT_EQ(model.m.memcard_inspect_ok[0], 1);
  EXPECT_EQ(launcher_model_memcard_blocks_used(&model.m, 0), 0) << "a blank card has no saves";
}

TEST(LauncherMemcards, ACardTheDiskCutsShortIsRemovedAndTheSlotKept) {
  Model model(inspect_summary);
  const fs::path card = model.scratch.work() / "short.mcd";
  launcher_model_set_memcard_path(&model.m, 0, "/cards/old.mcd");
  // The file size limit stops the write at 64 KiB; with SIGXFSZ ignored the write fails instead of the process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 65,536 bytes is half of the 131,072 a card needs, so the write starts well and fails
    // partway.
    const rlimit limit = {64 * 1024, 64 * 1024};
    ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const int32_t r = launcher_model_new_memcard(&model.m, 0, card.c_str());
    // The child reports through its exit status, one bit per broken rule, since a gtest failure
    // recorded there would not reach the parent. It leaves by _exit, which runs no destructors, so
    // the Scratch folder the parent still uses is not removed.
    int fault = 0;
    if (r != -1) fault |= 1;
    if (::access(card.c_str(), F_OK) == 0) fault |= 2;
    if (std::strcmp(model.m.settings.memcard_path[0], "/cards/old.mcd") != 0 || model.m.memcard_created[0]) fault |= 4;
    ::_exit(fault);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // An exit status exists only if the child ended by itself; after a signal, WEXITSTATUS would
  // mean nothing.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  const int fault = WEXITSTATUS(status);
  // 10 lies above 7, the highest sum of the three fault bits, so it is unambiguous. In binary it
  // is 1010, so the check of bit 2 below fails along with this one.
  EXPECT_NE(fault, 10) << "setrlimit refused";
  EXPECT_FALSE(fault & 1) << "the cut card was reported as made";
  EXPECT_FALSE(fault & 2) << "the cut card was left behind";
  EXPECT_FALSE(fault & 4) << "the slot changed";
  EXPECT_FALSE(fs::exists(card));
}

std::string mcd_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  // Lines are joined without line breaks, so a one-line answer compares directly with "ok" or a
  // frame's hex text.
  const PlatRunResult r = plat_run(argv, {}, [&](std::string_view line) { out += std::string(line); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << args[0] << ": " << r.error << out;
  return out;
}

uint32_t peek(uint32_t addr) {
  // A recognisable filler, so that a failed read does not pass for a plausible 0 in the
  // comparisons that follow.
  uint32_t v = 0xDEADBEEFu;
  EXPECT_TRUE(Tovrik::guest_session_peek(addr, &v)) << std::hex << addr;
  return v;
}

// Two lower-case digits per byte without separators, the form in which mcd_tool's "frame" command
// is compared.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(LauncherMemcards, TheGameReadsAndWritesTheNewCardThroughSio) {
  Model model(inspect_summary);
  const fs::path card = model.scratch.root() / "cards" / "slot1.mcd";
  fs::create_directories(card.parent_path());
  ASSERT_EQ(launcher_model_new_memcard(&model.m, 0, card.c_str()), 0);
  // Checked before the guest runs and again afterwards: first the launcher's blank image, then the
  // file as the guest's write left it.
  EXPECT_EQ(mcd_tool({"verify", card.string()}), "ok");

  // The runtime binds the slot's path the launcher handed over.
  sio_init();
  const MemcardSlotPaths none = {nullptr, 0, nullptr, 0};
  // Starts with both slots unbound, so the card seen below can only be the one bound next.
  memcard_init_slots(nullptr, &none);
  // The path is taken from the model's settings and not from `card`, so the hand-over from
  // launcher to runtime is part of the test.
  ASSERT_EQ(memcard_rebind_path(0, model.m.settings.memcard_path[0]), 0);
  memcard_reload_bound();
  ASSERT_EQ(memcard_is_present(0), 1u);
  Tovrik::GuestSessionOptions o;
  o.title = Tovrik::GuestTitleMode::Off;
  // A bound on the run: a guest stuck waiting for the card ends with an exit other than Returned
  // and fails the next assertion.
  o.max_cycles = 50000000;
  const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(TOVRIK_GUEST_DIR "/memcard.exe", o);
  ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error << " after " << r.cycles << " cycles";
  // Returning does not prove that the guest got through its work; the marker in its memory has to
  // be there before the results are read.
  ASSERT_EQ(peek(GUEST_MC_DONE), GUEST_DONE_MAGIC);
  uint8_t read[128];
  for (int i = 0; i < 128; i += 4) {
    const uint32_t w = peek(GUEST_MC_READ_DATA + i);
    // Memory is peeked a word at a time; copying each word's bytes restores the guest's byte order
    // on a little-endian host.
    std::memcpy(read + i, &w, 4);
  }
  // 128 bytes make 256 hex digits, all 'f'. The guest's write goes to this same frame, so the
  // buffer also shows that it read first.
  EXPECT_EQ(hex(read, 128), std::string(256, 'f')) << "frame 64 of a blank card";
  EXPECT_EQ(peek(GUEST_MC_READ_END), uint32_t('G'));
  EXPECT_EQ(peek(GUEST_MC_WRITE_END), uint32_t('G'));
  uint8_t written[128];
  for (int i = 0; i < 128; ++i) written[i] = GUEST_MC_WRITE_BYTE(i);
  // Frame 64 starts at 64 * 128 = 8192, the first byte after the card's directory block. The file
  // is read by the outside tool, so data held just in the runtime's memory would not pass.
  EXPECT_EQ(mcd_tool({"frame", card.string(), "64"}), hex(written, 128)) << "the frame the game wrote is in the file";
  EXPECT_EQ(mcd_tool({"verify", card.string()}), "ok");
  // The slots are process-wide; they let go of the card before the Scratch folder holding it is
  // deleted.
  memcard_init_slots(nullptr, &none);
}

}  // namespace
