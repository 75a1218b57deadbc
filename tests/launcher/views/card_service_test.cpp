// The launcher's card service on real card images: cards written by mcd_tool.py and a card holding the demo's save
// as the demo writes it (title frame, Shift-JIS title, one-frame icon), read as mcd_tool.py reads them; copy, delete,
// import and export of single saves; saves that mcd_tool.py verifies, keep the extension block and back up the old
// file; the refusals; and one table of writes cut short (file-size limit, a kill at each seam, a read-only backup
// folder, a card changed on disk) after which the card file is the old one byte for byte and nothing stray is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "card_service.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCard = 131072, kBlock = 8192;

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::string mcd_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TOVRIK_PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  plat_run(argv, {}, [&](std::string_view line) { out += std::string(line); }, nullptr, 60000);
  return out;
}

void seal(uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[i];
  f[127] = x;
}

// The demo's save as the console's kernel lays it out on a card of mcd_tool.py: the "SC" frame with a one-frame icon,
// the title "TOVRIK DEMO" in full-width Shift-JIS, the palette and pixels, in block 2 under directory entry 2.
void add_demo_save(std::vector<uint8_t>& card) {
  uint8_t* d = &card[2 * 128];
  std::memset(d, 0, 128);
  d[0] = 0x51;
  d[5] = 0x20;  // 8192 bytes
  d[8] = d[9] = 0xFF;
  std::strcpy(reinterpret_cast<char*>(d + 10), "BATVRK-00001DEMO");
  seal(d);
  uint8_t* b = &card[2 * kBlock];
  std::memset(b, 0, kBlock);
  b[0] = 'S', b[1] = 'C', b[2] = 0x11, b[3] = 1;
  const char* title = "TOVRIK DEMO";
  for (int i = 0; title[i]; ++i) {
    const char c = title[i];
    const unsigned code = c >= 'A' && c <= 'Z' ? 0x8260u + unsigned(c - 'A') : 0x8140u;
    b[4 + 2 * i] = uint8_t(code >> 8), b[5 + 2 * i] = uint8_t(code);
  }
  for (int k = 0; k < 16; ++k) {
    const uint16_t c = uint16_t((k * 2) | 24 << 5 | uint16_t(31 - k) << 10 | 0x8000);
    b[0x60 + 2 * k] = uint8_t(c), b[0x61 + 2 * k] = uint8_t(c >> 8);
  }
  for (int i = 0; i < 128; ++i) b[0x80 + i] = uint8_t(((i >> 3) & 0xF) | ((i >> 3) & 0xF) << 4);
  for (size_t i = 0x100; i < kBlock; ++i) b[i] = uint8_t(i * 7 + (i >> 8));
}

// A card of mcd_tool.py (one save in block 1), optionally with the demo's save in block 2.
std::vector<uint8_t> make_card(const fs::path& p, bool demo) {
  mcd_tool({"create", p.string()});
  std::vector<uint8_t> c = read_bytes(p);
  if (demo) add_demo_save(c), write_bytes(p, c);
  return c;
}

struct Service {
  const RecompLauncherCCardOps* ops = launcher_card_service_ops();
  void* h = ops->open();
  std::string message;
  ~Service() { ops->close(h); }
  const RecompLauncherCCardState& state(int slot) { return *ops->card_state(h, slot); }
  bool run(int op, int slot, const std::string& path = "", uint64_t index = 0, int target = 0, bool confirmed = true,
           uint64_t revision = ~0ull) {
    RecompLauncherCCardRequest r{op, slot, target, confirmed ? 1u : 0u, index, 0, path.c_str()};
    r.revision = revision == ~0ull && slot >= 0 && slot < 2 && op != RECOMP_CARD_OP_OPEN ? state(slot).revision
                                                                                           : revision;
    char buf[1024] = "unset";
    const int32_t ok = ops->run(h, &r, buf, sizeof buf);
    message = ok ? "" : buf;
    return ok != 0;
  }
};

struct Folders {
  fs::path dir = tovrik_test_dir();
  fs::path cards = dir / "cards", b1 = dir / "backup1", b2 = dir / "backup2";
  Folders() {
    for (const fs::path& p : {cards, b1, b2}) fs::create_directories(p);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void set_backups(Service& s) {
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_SET_BACKUP_PRIMARY, 0, b1.string())) << s.message;
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, b2.string())) << s.message;
  }
};

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(CardService, ReadsCardsInThePublicLayout) {
  Folders f;
  make_card(f.cards / "card1.mcd", true);
  Service s;
  f.set_backups(s);
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, (f.cards / "card1.mcd").string())) << s.message;
  const RecompLauncherCCardState& st = s.state(0);
  EXPECT_TRUE(st.loaded && st.valid && st.structure_ok && st.writable);
  EXPECT_FALSE(st.dirty);
  EXPECT_EQ(st.used_mask, 0x3) << "blocks 1 and 2";
  EXPECT_EQ(st.free_blocks, 13);
  ASSERT_EQ(st.save_count, 2u);
  EXPECT_STREQ(st.saves[0].file_name, "BESLES-99999TOVRIK");
  EXPECT_STREQ(st.saves[0].region, "BE");
  EXPECT_STREQ(st.saves[0].game_id, "SLES-99999");
  const RecompLauncherCCardSave& demo = st.saves[1];
  EXPECT_STREQ(demo.file_name, "BATVRK-00001DEMO");
  EXPECT_STREQ(demo.title, "TOVRIK DEMO") << "full-width letters shown as ASCII";
  EXPECT_EQ(std::string(demo.raw_title).substr(0, 4), "\x82\x73\x82\x6E") << "the stored bytes kept";
  EXPECT_EQ(demo.size, 8192u);
  EXPECT_EQ(demo.block_count, 1u);
  EXPECT_EQ(demo.frame_count, 1u);
  // Pixel 0 uses colour 0 (red 0, green 24, blue 31); pixel 17 (the high half of byte 8) colour 1 (red 2).
  EXPECT_EQ(demo.icon[0][0], 0xFF000000u | 0xFFu << 16 | 0xC6u << 8 | 0x00u);
  EXPECT_EQ(demo.icon[0][17], 0xFF000000u | 0xF7u << 16 | 0xC6u << 8 | 0x10u);

  // A file that does not exist yet is a blank card that Save Card will create; a short file is refused.
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 1, (f.cards / "card2.mcd").string())) << s.message;
  EXPECT_TRUE(s.state(1).loaded && s.state(1).structure_ok);
  EXPECT_EQ(s.state(1).free_blocks, 15);
  EXPECT_FALSE(s.state(1).dirty);
  write_bytes(f.cards / "short.mcd", std::vector<uint8_t>(1000, 0));
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_OPEN, 1, (f.cards / "short.mcd").string()));
  EXPECT_NE(s.message.find("not a memory card image"), std::string::npos) << s.message;
  EXPECT_STREQ(s.state(1).path, (f.cards / "card2.mcd").c_str()) << "a failed open keeps the loaded draft";
}

TEST(CardService, CopyThenSaveWritesACardMcdToolVerifiesWithItsExtensionBlock) {
  Folders f;
  const std::vector<uint8_t> src = make_card(f.cards / "card1.mcd", true);
  std::vector<uint8_t> dst = make_card(f.cards / "card2.mcd", false);
  const std::vector<uint8_t> ext = {1, 2, 3, 4, 5, 250};
  dst.insert(dst.end(), ext.begin(), ext.end());
  write_bytes(f.cards / "card2.mcd", dst);
  Service s;
  f.set_backups(s);
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, (f.cards / "card1.mcd").string())) << s.message;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 1, (f.cards / "card2.mcd").string())) << s.message;
  const uint64_t before = s.state(1).revision;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_COPY, 0, "", 1, 1, false)) << s.message;
  EXPECT_NE(s.state(1).revision, before);
  EXPECT_TRUE(s.state(1).dirty);
  EXPECT_EQ(read_bytes(f.cards / "card2.mcd"), dst) << "nothing on disk changes before Save Card";
  // A second copy of the same save is refused: the card already holds that file name.
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_COPY, 0, "", 1, 1, false));
  EXPECT_NE(s.message.find("already holds a save named BATVRK-00001DEMO"), std::string::npos) << s.message;

  ASSERT_TRUE(s.run(RECOMP_CARD_OP_SAVE, 1)) << s.message;
  EXPECT_FALSE(s.state(1).dirty);
  const std::vector<uint8_t> out = read_bytes(f.cards / "card2.mcd");
  ASSERT_EQ(out.size(), kCard + ext.size());
  EXPECT_TRUE(std::equal(ext.begin(), ext.end(), out.begin() + kCard)) << "the extension block is kept";
  write_bytes(f.dir / "image.mcd", std::vector<uint8_t>(out.begin(), out.begin() + kCard));
  EXPECT_EQ(mcd_tool({"verify", (f.dir / "image.mcd").string()}), "ok") << "the image before the extension block";
  // The save landed in the first free block (2), byte-equal to its source block.
  EXPECT_TRUE(std::equal(src.begin() + 2 * kBlock, src.begin() + 3 * kBlock, out.begin() + 2 * kBlock));
  EXPECT_EQ(out[2 * 128], 0x51);
  EXPECT_STREQ(reinterpret_cast<const char*>(&out[2 * 128 + 10]), "BATVRK-00001DEMO");
  // Each backup folder holds the previous file, byte for byte; a second save reuses nothing stale.
  for (const fs::path& b : {f.b1, f.b2}) {
    const std::vector<fs::path> v = files_in(b);
    ASSERT_EQ(v.size(), 1u) << b;
    EXPECT_EQ(v[0].filename().string().rfind("card2.mcd.", 0), 0u) << v[0];
    EXPECT_EQ(read_bytes(v[0]), dst);
  }
  // Reopened, the card reads as written; a service opened later remembers the backup folders.
  Service again;
  ASSERT_TRUE(again.run(RECOMP_CARD_OP_OPEN, 0, (f.cards / "card2.mcd").string())) << again.message;
  EXPECT_EQ(again.state(0).save_count, 2u);
  EXPECT_EQ(std::string(again.ops->backup_folder(again.h, 0)), fs::canonical(f.b1).string());
  EXPECT_EQ(std::string(again.ops->backup_folder(again.h, 1)), fs::canonical(f.b2).string());
}

TEST(CardService, ExportDeleteImportRoundTripsASingleSave) {
  Folders f;
  const std::vector<uint8_t> src = make_card(f.cards / "card1.mcd", true);
  Service s;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, (f.cards / "card1.mcd").string())) << s.message;
  const fs::path mcs = f.dir / "demo.mcs";
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_EXPORT, 0, mcs.string(), 1, 0, false)) << s.message;
  const std::vector<uint8_t> m = read_bytes(mcs);
  ASSERT_EQ(m.size(), 128 + kBlock);
  EXPECT_EQ(m[0], 0x51);
  EXPECT_TRUE(std::equal(src.begin() + 2 * kBlock, src.begin() + 3 * kBlock, m.begin() + 128));

  ASSERT_FALSE(s.run(RECOMP_CARD_OP_DELETE, 0, "", 1, 0, false)) << "a delete needs the player's confirmation";
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_DELETE, 0, "", 1)) << s.message;
  EXPECT_EQ(s.state(0).save_count, 1u);
  EXPECT_EQ(s.state(0).used_mask, 0x1);
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_IMPORT, 0, mcs.string(), 0, 0, false)) << s.message;
  ASSERT_EQ(s.state(0).save_count, 2u);
  EXPECT_STREQ(s.state(0).saves[1].title, "TOVRIK DEMO");
  EXPECT_FALSE(s.state(0).dirty) << "the draft is the file again, byte for byte";
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_DISCARD, 0)) << s.message;

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {{"empty", {}}, {"a directory frame only", std::vector<uint8_t>(m.begin(), m.begin() + 128)},
             {"cut short", std::vector<uint8_t>(m.begin(), m.end() - 1)},
             {"not a first block", [&] { auto v = m; v[0] = 0x52; return v; }()}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    write_bytes(f.dir / "bad.mcs", c.bytes);
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_IMPORT, 0, (f.dir / "bad.mcs").string(), 0, 0, false));
    EXPECT_FALSE(s.message.empty());
    EXPECT_EQ(s.state(0).save_count, 2u);
  }
}

TEST(CardService, RefusesWritesThatCouldLoseOrBreakACard) {
  Folders f;
  const fs::path card = f.cards / "card1.mcd";
  const std::vector<uint8_t> good = make_card(card, true);
  const struct {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
  } broken[] = {
      {"bad directory checksum", [](std::vector<uint8_t>& c) { c[2 * 128 + 127] ^= 1; }},
      {"chain links to a free block", [](std::vector<uint8_t>& c) { c[2 * 128 + 8] = 5, c[2 * 128 + 9] = 0, seal(&c[256]); }},
      {"a middle block owned by no save", [](std::vector<uint8_t>& c) { c[5 * 128] = 0x52, seal(&c[5 * 128]); }},
      {"size does not match the chain", [](std::vector<uint8_t>& c) { c[2 * 128 + 5] = 0x40, seal(&c[256]); }},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> c = good;
    b.spoil(c);
    write_bytes(card, c);
    Service s;
    f.set_backups(s);
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, card.string())) << s.message;
    EXPECT_TRUE(s.state(0).valid);
    EXPECT_FALSE(s.state(0).structure_ok);
    ASSERT_NE(s.state(0).note, nullptr);
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, 0));
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_DELETE, 0, "", 0));
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 1, (f.cards / "other.mcd").string()));
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_COPY, 0, "", 0, 1, false));
    EXPECT_EQ(read_bytes(card), c);
  }
  write_bytes(card, good);

  ::setenv("XDG_CONFIG_HOME", (f.dir / "config2").c_str(), 1);  // no backup folders kept from above
  Service s;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, card.string())) << s.message;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_DELETE, 0, "", 0)) << s.message;
  // Without its two backup folders the card is reported not writable (Save Card is not offered; the manager says
  // why from the folders it reads), and a save is refused.
  EXPECT_FALSE(s.state(0).writable) << "no backup folders";
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, 0)) << "no backup folders";
  EXPECT_NE(s.message.find("backup folders"), std::string::npos) << s.message;
  // Backup folders: the same folder twice, one inside the other, a missing folder.
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_SET_BACKUP_PRIMARY, 0, f.b1.string())) << s.message;
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, f.b1.string()));
  fs::create_directories(f.b1 / "inner");
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, (f.b1 / "inner").string()));
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, f.dir.string())) << "the first is inside it";
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, (f.dir / "missing").string()));
  EXPECT_STREQ(s.ops->backup_folder(s.h, 1), "");
  EXPECT_FALSE(s.state(0).writable) << "one backup folder";
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_SET_BACKUP_SECONDARY, 0, f.b2.string())) << s.message;
  EXPECT_TRUE(s.state(0).writable) << "both backup folders";
  EXPECT_EQ(s.state(0).note, nullptr);

  // A card a game is playing on (another program holds its lock) is not written: the game would write over it.
  {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t game = fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
      close(held[0]);
      char c = plat_lock_file_try(card.string() + ".lock").state == PlatFileLock::Taken ? 'y' : 'n';
      (void)!write(held[1], &c, 1);
      pause();
      _exit(0);
    }
    close(held[1]);
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    close(held[0]);
    EXPECT_EQ(c, 'y');
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, 0, "", 0, 0, true)) << "a card in use";
    EXPECT_NE(s.message.find("in use by process " + std::to_string(game)), std::string::npos) << s.message;
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    EXPECT_EQ(read_bytes(card), good);
  }

  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, 0, "", 0, 0, false)) << "unconfirmed";
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, 0, "", 0, 0, true, s.state(0).revision - 1)) << "a stale revision";
  EXPECT_NE(s.message.find("changed since"), std::string::npos) << s.message;
  // Save As never replaces a file, even one that is not a card.
  const fs::path taken = f.cards / "taken.mcd";
  write_bytes(taken, {'k', 'e', 'e', 'p'});
  EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE_AS, 0, taken.string()));
  EXPECT_NE(s.message.find("already exists"), std::string::npos) << s.message;
  EXPECT_EQ(read_bytes(taken), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(read_bytes(card), good);
  // A Save As to a new name writes it; the draft then belongs to that file.
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_SAVE_AS, 0, (f.cards / "new.mcd").string())) << s.message;
  EXPECT_EQ(mcd_tool({"verify", (f.cards / "new.mcd").string()}), "ok");
  EXPECT_STREQ(s.state(0).path, (f.cards / "new.mcd").c_str());
  EXPECT_FALSE(s.state(0).dirty);
  EXPECT_EQ(read_bytes(card), good);
  const std::vector<fs::path> kept = files_in(f.b1);
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const fs::path& p) { return fs::is_regular_file(p); }), 1)
      << "the opened file was backed up";
}

// A card1.mcd that links to a card elsewhere, played by tovrik-game: while the game plays on it, Save Card is refused
// by either of its names (the game locks the file the link points at, as the service does); once the game has ended
// the save writes that file and the link stays a link.
TEST(CardService, ALinkedCardIsSavedThroughItsLinkAndNotWhileAGamePlaysOnIt) {
  Folders f;
  const fs::path real = f.dir / "elsewhere" / "real.mcd", link = f.cards / "card1.mcd";
  fs::create_directories(real.parent_path());
  make_card(real, false);
  fs::create_symlink("../elsewhere/real.mcd", link);
  PlatSpawnOptions opt;
  opt.cwd = f.dir;
  opt.stdin_null = true;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1"};
  std::string err, out;
  PlatProcess* game = plat_process_start({TOVRIK_GAME, "--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE,
                                          "--headless", "--memcard-dir", f.cards.string()},
                                         opt, &err);
  ASSERT_NE(game, nullptr) << err;
  // Until the demo has written its save to card 1 and read it back.
  char buf[4096];
  for (int n; out.find(" bytes back ") == std::string::npos && (n = plat_process_read(game, buf, sizeof buf, 60000)) > 0;)
    out.append(buf, size_t(n));
  ASSERT_NE(out.find(" bytes back "), std::string::npos) << out;
  const std::vector<uint8_t> played = read_bytes(real);

  Service s;
  f.set_backups(s);
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, link.string())) << s.message;
  ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 1, real.string())) << s.message;
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot ? "by the target's name" : "by the link's name");
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_DELETE, slot, "", 0)) << s.message;
    EXPECT_FALSE(s.run(RECOMP_CARD_OP_SAVE, slot)) << "the game plays on the card";
    EXPECT_NE(s.message.find("in use by process " + std::to_string(plat_process_pid(game))), std::string::npos)
        << s.message;
  }
  EXPECT_EQ(read_bytes(real), played);
  ::kill(plat_process_pid(game), SIGTERM);
  while (plat_process_read(game, buf, sizeof buf, 30000) > 0) {
  }
  EXPECT_EQ(plat_process_wait(game, 30000), 0u);
  plat_process_free(game);

  ASSERT_TRUE(s.run(RECOMP_CARD_OP_SAVE, 0)) << s.message;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  const std::vector<uint8_t> saved = read_bytes(real);
  EXPECT_NE(saved, played);
  EXPECT_EQ(saved[128], 0xA0) << "the deleted save's entry is free in the file the link points at";
  EXPECT_EQ(read_bytes(f.b1 / files_in(f.b1)[0].filename()), played) << "the backup holds the card as it was";
  for (const fs::path& p : files_in(f.cards))
    EXPECT_TRUE(p == link || p.filename().string().find("card1.mcd") == std::string::npos)
        << p << ": nothing of card 1 beside its link (its temporaries and its lock lie beside the card)";
  EXPECT_TRUE(fs::exists(real.string() + ".lock"));
}

namespace {
const char* s_kill_at = nullptr;
void kill_at(const char* stage) {
  if (s_kill_at && std::strcmp(stage, s_kill_at) == 0) ::raise(SIGKILL);
}

// Drops the capabilities that let root write anywhere, so a folder's permission bits hold in this process.
void drop_dac_override() {
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2] = {};
  syscall(SYS_capset, &h, d);
}
}  // namespace

TEST(CardService, AWriteCutShortLeavesTheOldCardAndVerifiedBackups) {
  const struct {
    const char* name;
    void (*child)(const fs::path& card, const fs::path& b2);
    bool backups;  // both backups were written before the cut
  } cases[] = {
      {"file size limited to 64 KiB", [](const fs::path&, const fs::path&) {
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit l{65536, 65536};
         setrlimit(RLIMIT_FSIZE, &l);
       }, false},
      {"killed between the backups and the rename", [](const fs::path&, const fs::path&) { s_kill_at = "backups-verified"; }, true},
      {"killed after the temporary is written", [](const fs::path&, const fs::path&) { s_kill_at = "temporary-written"; }, true},
      {"second backup folder read-only", [](const fs::path&, const fs::path& b2) {
         fs::permissions(b2, fs::perms::owner_read | fs::perms::owner_exec);
         drop_dac_override();
       }, false},
      {"card changed on disk after open", [](const fs::path& card, const fs::path&) {
         std::vector<uint8_t> c = read_bytes(card);
         c[40000] ^= 0xFF;
         write_bytes(card, c);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    const fs::path card = f.cards / "card1.mcd";
    make_card(card, true);
    const pid_t pid = fork();
    if (pid == 0) {
      Service s;
      card_service_set_save_seam(kill_at);
      f.set_backups(s);
      if (!s.run(RECOMP_CARD_OP_OPEN, 0, card.string())) _exit(3);
      if (!s.run(RECOMP_CARD_OP_DELETE, 0, "", 0)) _exit(4);
      c.child(card, f.b2);
      _exit(s.run(RECOMP_CARD_OP_SAVE, 0) ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fs::permissions(f.b2, fs::perms::owner_all);
    const std::vector<uint8_t> on_disk = read_bytes(card);
    if (std::strcmp(c.name, "card changed on disk after open") == 0) {
      EXPECT_EQ(status, 0) << "the save was refused";
      EXPECT_EQ(on_disk[40000], uint8_t(~make_card(f.dir / "ref.mcd", true)[40000])) << "the other change stays";
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      EXPECT_EQ(on_disk, make_card(f.dir / "ref.mcd", true)) << "the card file is the old one byte for byte";
    }
    // The next service that opens the card clears what a killed writer left; a backup is the old card or absent.
    Service s;
    ASSERT_TRUE(s.run(RECOMP_CARD_OP_OPEN, 0, card.string())) << s.message;
    std::vector<fs::path> left = files_in(f.cards);  // the card and the lock beside it that a save takes
    left.erase(std::remove(left.begin(), left.end(), fs::path(card.string() + ".lock")), left.end());
    EXPECT_EQ(left, std::vector<fs::path>{card}) << "no stray file";
    for (const fs::path& b : {f.b1, f.b2}) {
      const std::vector<fs::path> v = files_in(b);
      if (c.backups) {
        ASSERT_EQ(v.size(), 1u) << b;
      }
      EXPECT_LE(v.size(), 1u) << b;
      for (const fs::path& p : v) EXPECT_EQ(read_bytes(p), make_card(f.dir / "ref.mcd", true)) << p;
    }
  }
}
