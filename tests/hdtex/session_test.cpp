// The texture-pack session front end: choosing the pack kind of a folder, reload and tracking carry-over, the dump
// switch, the VRAM events and the replay list, the "PHDR" residency block and the draw lookup of both pack kinds.
// Packs are folders of real PNGs (libpng); Beetle-style names come from zlib's crc32, DuckStation-style ones are
// spelled here with libxxhash. The renderer entries the session calls are a small model here: a mode, a cache of
// (key, generation) pairs and counts of clears and drains.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "duck_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_test_seams.h"

// ---- The renderer as the session sees it ----------------------------------------------------------------------
namespace {
// One instance of this state, shared by the four model functions below and read by the cases. The
// session under test is global, so Session::SetUp has to set the model back to zero between cases.
struct RendererModel {
  int mode = 0, clears = 0, syncs = 0;
  std::vector<std::pair<uint64_t, uint64_t>> cached;  // (key, generation) the renderer holds
} s_gl;
}  // namespace

namespace {
void model_set_hd_texture_mode(int on) { s_gl.mode = on; }
// Drops the cached pairs as well as counting, so a case that needs an entry after a clear has to
// push it again.
void model_clear_hd_texture_cache(void) {
  ++s_gl.clears;
  s_gl.cached.clear();
}
// A hit needs both key and generation to match, so an entry left from an earlier generation is a
// miss. The size reported is fixed at 32 x 32, the size of the PNG that DuckPage writes, and a
// miss leaves the outputs unwritten.
int model_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
  for (const auto& e : s_gl.cached)
    if (e.first == key && e.second == generation) {
      *width = 32;
      *height = 32;
      return 1;
    }
  return 0;
}
void model_render_thread_sync(const char*) { ++s_gl.syncs; }
// In the session's seam for the whole program: no case here reaches the real renderer.
[[maybe_unused]] const bool s_model_installed = [] {
  // The initialiser of a namespace-scope constant installs the model, so it is in place before the
  // first case runs.
  const GpuHdTexturesSeams model = {model_set_hd_texture_mode, model_clear_hd_texture_cache, model_hd_texture_cached,
                                    model_render_thread_sync};
  gpu_hd_textures_set_seams(&model);
  return true;
}();
}  // namespace

namespace {

namespace fs = std::filesystem;
using hdfix::Vram;

// CRC-32 of words taken low byte first, as zlib computes it.
uint32_t crc_words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) {
    // The word 0x1234 goes in as the bytes 34 12. Splitting by shifts keeps the result the same on
    // hosts of either byte order.
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

// The session lives outside the fixture, so both SetUp and TearDown shut it down. VRAM and the
// message buffer are members and start fresh for each case.
struct Session : ::testing::Test {
  Vram vram;
  char msg[512] = {0};
  fs::path dir;

  void SetUp() override {
    dir = tovrik_test_dir();
    // Shutdown comes before the model is reset: removing a leftover session may call the renderer
    // entries, and those calls must not show in the new case's counts.
    gpu_hd_textures_shutdown();
    s_gl = RendererModel{};
    gpu_hd_textures_bind_vram(vram.words.data());
  }
  void TearDown() override {
    // The session goes first and the binding second, both while the vram member still exists.
    // Afterwards no pointer into the destroyed fixture is left bound.
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
  }
  // Defaults to replacements on and dumping off. A refusal returns 0 and leaves its reason in msg,
  // which is why the callers stream msg into their assertions.
  int configure(const fs::path& folder, int repl = 1, int dump = 0) {
    return gpu_hd_textures_configure(folder.c_str(), repl, dump, msg, sizeof msg);
  }
  // Returned by value, so a text pointer taken from it outlives the struct and depends on the
  // session keeping the text.
  GpuHdTextureDiag diag() {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    return d;
  }
  // Writes words into VRAM at (x, y) and reports the upload.
  void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    // The order follows a real upload: announced while VRAM still holds the old words, then
    // written, then tracked. Tracking is handed no words, so it has to take them from the bound
    // VRAM, and calling it before the loop would hash the old contents.
    gpu_hd_textures_begin_upload(x, y, w, h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) vram.at(uint32_t(x + c), uint32_t(y + r)) = words[size_t(r) * w + c];
    gpu_hd_textures_track_upload(x, y, w, h, nullptr);
  }
  // Only the returned count of uploads covering the word (x, y) is used; the text written to buf
  // is dropped.
  int uploads_at(uint32_t x, uint32_t y) {
    char buf[4096];
    return gpu_hd_textures_debug_uploads_at(x, y, buf, sizeof buf);
  }
};

// A P4 texture of 64 x 256 words at the page origin and its palette at (0, 480): what the Beetle-style packs name.
struct P4Texture {
  std::vector<uint16_t> words = hdfix::upload_words(64, 256, 7);
  std::vector<uint16_t> palette = hdfix::upload_words(16, 1, 9);
  uint32_t hash() const { return crc_words(words); }
  uint32_t clut() const { return crc_words(palette); }
};

// The palette is always taken from (0, 480). The box holds the lowest u and v, then the highest,
// both ends included, so {0, 0, 63, 63} is 64 x 64 texels. A result of 1 leaves a lease in img
// that the caller must release.
int draw(uint16_t texpage, const int32_t box[4], uint32_t window, GpuHdTextureImage* img, bool gl = false) {
  return gl ? gpu_hd_textures_acquire_gl_draw(texpage, 0, 480, box, window, 0, img)
            : gpu_hd_textures_acquire_draw(texpage, 0, 480, box, window, 0, img);
}

// Each stem becomes a square PNG of four bytes a pixel, so the default side of 8 gives a stride of
// 32. An existing folder is fine, which lets a case add numeric PNGs to a DuckStation-style
// folder.
fs::path beetle_pack(const fs::path& dir, const std::vector<std::string>& stems, uint32_t side = 8) {
  fs::create_directories(dir);
  for (const std::string& s : stems)
    hdfix::write_png(dir / (s + ".png"), side, side, std::vector<uint8_t>(size_t(side) * side * 4, 0x40));
  return dir;
}

// ---- Choosing the pack kind ------------------------------------------------------------------------------------

TEST_F(Session, HashesIniInTheParentDemandsAValidBeetlePackAndAFailureKeepsTheOldSession) {
  // This folder does not exist yet and is still accepted, as the DuckStation kind that the format
  // of 2 below confirms.
  ASSERT_EQ(configure(dir / "duck"), 1) << msg;
  const uint64_t gen = gpu_hd_textures_generation();
  fs::create_directories(dir / "forced" / "bad");
  // The ini sits one level above the configured folder. Without it an empty folder would open as a
  // DuckStation-style pack; with it the Beetle kind is demanded, and a folder with no numeric PNG
  // is refused.
  hdfix::write_text(dir / "forced" / "Hashes.ini", "[Hashes]\n");
  EXPECT_EQ(configure(dir / "forced" / "bad"), 0);
  EXPECT_STREQ(msg, "no numeric PNGs or Hashes.ini + replacement directory found");
  // An unchanged generation together with the old root and format shows that the refused call
  // replaced nothing.
  EXPECT_EQ(gpu_hd_textures_generation(), gen);
  EXPECT_EQ(std::string(diag().root), (dir / "duck").string());
  EXPECT_EQ(diag().format, 2);
}

TEST_F(Session, DuckStationFoldersGetTheirSubfolders) {
  struct Case {
    const char* name;
    fs::path folder, replacements, dumps;
  } cases[] = {
      {"plain folder", dir / "a", dir / "a" / "replacements", dir / "a" / "dumps"},
      {"a replacements folder keeps dumps beside it", dir / "b" / "replacements", dir / "b" / "replacements",
       dir / "b" / "dumps"},
      {"the suffix test is case-sensitive", dir / "c-Texture-Replacements", dir / "c-Texture-Replacements" / "replacements",
       dir / "c-Texture-Replacements" / "dumps"},
  };
  // The cases run without a shutdown between them, so each configure also replaces the session of
  // the case before.
  for (const Case& c : cases) {
    fs::create_directories(c.folder);
    ASSERT_EQ(configure(c.folder), 1) << c.name << ": " << msg;
    EXPECT_TRUE(fs::is_directory(c.replacements)) << c.name;
    EXPECT_TRUE(fs::is_directory(c.dumps)) << c.name;
    EXPECT_FALSE(fs::exists(c.folder / "replacements" / "dumps")) << c.name;
    EXPECT_EQ(diag().format, 2) << c.name;
    EXPECT_EQ(s_gl.mode, 1) << c.name;
  }
}

TEST_F(Session, EmptyFolderRemovesOrRefusesAndReloadNeedsASession) {
  // SetUp has just shut the session down, so there is nothing to reload here.
  EXPECT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "No texture-pack session is active.");
  ASSERT_EQ(configure(dir / "x"), 1);
  const uint64_t gen = gpu_hd_textures_generation();
  // An empty folder is an error while either switch is on: replacements here, dumping in the
  // null-pointer call below. With both switches off the same empty folder means removal, and that
  // succeeds.
  EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "Select an external texture-pack directory.");
  EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 1, msg, sizeof msg), 0);
  EXPECT_EQ(gpu_hd_textures_generation(), gen);
  EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, msg, sizeof msg), 1);
  // Removing the session counts as one generation step, while the two refusals before it counted
  // as none.
  EXPECT_EQ(gpu_hd_textures_generation(), gen + 1);
  EXPECT_EQ(diag().format, 0);
  EXPECT_STREQ(diag().root, "");
  EXPECT_EQ(gpu_hd_textures_active(), 0);
  EXPECT_EQ(s_gl.mode, 0);
}

TEST_F(Session, AnOlderDiagnosticTextStaysReadableWhenTheTextChanges) {
  fs::create_directories(dir / "p" / "replacements");
  hdfix::write_text(dir / "p" / "replacements" / "texpage-notes.txt", "x");
  ASSERT_EQ(configure(dir / "p", 0, 1), 1);
  // The pointer is kept together with a copy of its text. Once the session's text has changed,
  // comparing the two shows whether the old characters are still there.
  const char* first = diag().diagnostic;
  const std::string copy = first;
  // The dumps folder turns into a file: the flush at switching dumping off fails.
  for (int c = 0; c < 64; ++c)
    for (int r = 0; r < 256; ++r) vram.at(uint32_t(c), uint32_t(r)) = uint16_t(c * 7 + r);
  gpu_hd_textures_track_upload(0, 0, 64, 256, nullptr);
  // This has to follow configure, which made the dumps folder. With a plain file of that name in
  // its place, no PNG can be written below it.
  fs::remove_all(dir / "p" / "dumps");
  hdfix::write_text(dir / "p" / "dumps", "not a folder");
  const int32_t box[4] = {0, 0, 63, 63};
  // Observing the draw leaves a dump pending, and it is written only at the flush. Without this
  // call the flush would have nothing to write and could not fail.
  gpu_hd_textures_observe_draw(0, 0, 480, box, 0, 0);
  gpu_hd_textures_set_dump_enabled(0);
  const GpuHdTextureDiag d = diag();
  EXPECT_STRNE(d.diagnostic, copy.c_str());
  EXPECT_EQ(d.dump, 0) << "a failed flush leaves dumping failed";
  EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1) << "and nominally on";
  EXPECT_STREQ(first, copy.c_str());
}

TEST_F(Session, QuietBeetleOpenMakesNoSubfoldersAndLogsItsCounts) {
  P4Texture t;
  // The second name matches no texture here. It only has to parse as a numeric pair to be counted
  // as a replacement.
  const fs::path pack = beetle_pack(dir / "flat", {hdfix::key_name(t.hash(), t.clut()), "00000001-00000002"});
  testing::internal::CaptureStdout();
  ASSERT_EQ(configure(pack), 1) << msg;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: texture pack '" + pack.string() + "': 2 replacements, 0 ambiguous, 0 ignored\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" (complete); 0 over the 512 MiB preload cap"), std::string::npos) << out;
  EXPECT_EQ(diag().format, 1);
  EXPECT_EQ(diag().replacement_count, 2u);
  // With dumping off, a Beetle-style folder is left as it was found, unlike the DuckStation kind,
  // which gets both subfolders on opening.
  EXPECT_FALSE(fs::exists(pack / "replacements"));
  EXPECT_FALSE(fs::exists(pack / "dumps"));
}

TEST_F(Session, GenerationCountsInstallsAndDiagnosticTextsStayReadable) {
  const uint64_t g0 = gpu_hd_textures_generation();
  fs::create_directories(dir / "p" / "replacements");
  hdfix::write_text(dir / "p" / "replacements" / "texpage-notes.txt", "x");  // a candidate of no image format
  ASSERT_EQ(configure(dir / "p"), 1);
  const char* text = diag().diagnostic;
  const std::string copy = text;
  EXPECT_NE(copy.find("unsupported replacement image format"), std::string::npos) << copy;
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(diag().diagnostic, copy.c_str());
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1);
  gpu_hd_textures_shutdown();
  gpu_hd_textures_shutdown();  // no session: nothing to remove
  // Three steps: the configure, the reload and the first shutdown. The second shutdown found no
  // session and adds none.
  EXPECT_EQ(gpu_hd_textures_generation(), g0 + 3);
  ASSERT_EQ(configure(dir / "p"), 1);
  const char* again = diag().diagnostic;
  // The same folder opened again must give the same text, though not necessarily at the same
  // address, so the contents are compared.
  EXPECT_STREQ(again, copy.c_str());
  EXPECT_STREQ(diag().diagnostic, again);
}

// ---- Reload and tracking ---------------------------------------------------------------------------------------

TEST_F(Session, ReloadCarriesTrackingOnlyForAnActiveSession) {
  // Tracking is watched through uploads_at at (10, 10), a word inside the 64 x 256 upload at the
  // origin.
  P4Texture t;
  const fs::path pack = beetle_pack(dir / "flat", {hdfix::key_name(t.hash(), t.clut())});
  ASSERT_EQ(configure(pack), 1) << msg;
  upload(0, 0, 64, 256, t.words);
  EXPECT_EQ(uploads_at(10, 10), 1);
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1) << msg;
  EXPECT_EQ(uploads_at(10, 10), 1);
  // The replay list came along: a reset followed by a restage finds the upload again.
  gpu_hd_textures_reset_tracking();
  // The reset empties the placements but keeps the replay list. That is why the restage below can
  // find the upload again from the words still in VRAM.
  EXPECT_EQ(uploads_at(10, 10), 0);
  gpu_hd_textures_restage();
  EXPECT_EQ(uploads_at(10, 10), 1);
  // The pack name holds the palette's hash too, so the palette must be in VRAM at (0, 480) before
  // the draw can match.
  upload(0, 480, 16, 1, t.palette);
  GpuHdTextureImage img;
  const int32_t box[4] = {0, 0, 63, 63};
  EXPECT_EQ(draw(0, box, 0, &img), 1) << "the re-tracked upload matches again";
  gpu_hd_textures_release_image(&img);

  ASSERT_EQ(configure(pack, 0, 0), 1);  // same folder, both switches off: still carried (the old one was active)
  EXPECT_EQ(uploads_at(10, 10), 1);
  // The configure above turned both switches off, so the session being reloaded is inactive. The
  // count of 1 just before shows that the loss happens here.
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1);  // the inactive session carries nothing
  EXPECT_EQ(uploads_at(10, 10), 0);
}

// A pack opened while the game runs finds the textures uploaded before it: the uploads the GPU noted are tracked
// from the words VRAM holds when it opens. One overwritten since no longer hashes to its replacement.
TEST_F(Session, APackOpenedLaterTracksTheTexturesAlreadyResident) {
  // Both start with the same words, so gone gets another seed. The palette stays shared, which is
  // why both names below use t.clut().
  P4Texture t, gone;
  gone.words = hdfix::upload_words(64, 256, 11);
  const fs::path pack = beetle_pack(dir / "late", {hdfix::key_name(t.hash(), t.clut()), hdfix::key_name(gone.hash(), t.clut())});
  // Stands in for the GPU before any session is open: it writes the words and only notes the
  // rectangle. The contents are read later, when the pack opens.
  auto resident = [&](int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) vram.at(uint32_t(x + c), uint32_t(y + r)) = words[size_t(r) * w + c];
    gpu_hd_textures_note_resident_upload(x, y, w, h);
  };
  resident(0, 0, 64, 256, t.words);
  resident(0, 480, 16, 1, t.palette);
  resident(64, 0, 64, 256, gone.words);
  // Column 64 is the first column of the second upload. Changing it is enough to alter the CRC
  // over the whole 64 x 256 rectangle, so the name no longer fits.
  for (uint32_t y = 0; y < 256; ++y) vram.at(64, y) = 0;  // drawn over since
  ASSERT_EQ(configure(pack), 1) << msg;
  EXPECT_EQ(uploads_at(10, 10), 1) << "the texture uploaded before the pack opened";
  GpuHdTextureImage img;
  const int32_t box[4] = {0, 0, 63, 63};
  EXPECT_EQ(draw(0, box, 0, &img), 1) << "a draw from it is replaced";
  gpu_hd_textures_release_image(&img);
  EXPECT_EQ(draw(1, box, 0, &img), 0) << "one from the texture overwritten since is not";
}

TEST_F(Session, ReloadCarriesTheDuckStationTracking) {
  // A C16 upload of 32 x 32 words at (256, 0), replaced whole: found only through the upload tracking.
  const std::vector<uint16_t> words = hdfix::upload_words(32, 32, 41);
  duckfix::put_png(dir / "duck" / "replacements", duckfix::c16_upload_name(duckfix::xxh_words(words), 32, 32) + ".png",
                   64, 64);
  ASSERT_EQ(configure(dir / "duck"), 1) << msg;
  upload(256, 0, 32, 32, words);
  GpuHdTextureImage img;
  const int32_t box[4] = {0, 0, 31, 31};
  // Page 4 starts at word 4 x 64 = 256, where the upload goes, and the 2 in bits 7 and 8 selects
  // direct 16-bit colour. At one word a texel, the box 0..31 spans the 32 uploaded columns.
  const uint16_t page4_c16 = uint16_t(4 | 2 << 7);
  ASSERT_EQ(draw(page4_c16, box, 0, &img), 1);
  EXPECT_EQ(img.source, 2);
  gpu_hd_textures_release_image(&img);
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1) << msg;
  EXPECT_EQ(draw(page4_c16, box, 0, &img), 1) << "tracking carried into the reopened pack";
  gpu_hd_textures_release_image(&img);
  // VRAM still holds the same words after this, so the failing draw below shows that the earlier
  // matches came from tracking and not from hashing the page.
  gpu_hd_textures_reset_tracking();
  EXPECT_EQ(draw(page4_c16, box, 0, &img), 0);
}

TEST_F(Session, DumpingOnWithReplacementsOffResetsTracking) {
  P4Texture t;
  const fs::path pack = beetle_pack(dir / "flat", {hdfix::key_name(t.hash(), t.clut())});
  ASSERT_EQ(configure(pack, 1, 0), 1);
  upload(0, 0, 64, 256, t.words);
  gpu_hd_textures_set_dump_enabled(1);  // replacements on: tracking stays
  EXPECT_EQ(uploads_at(0, 0), 1);
  EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
  ASSERT_EQ(configure(pack, 1, 0), 1);  // dumping off again (tracking carried)
  EXPECT_EQ(uploads_at(0, 0), 1);
  // The session before it was active, so tracking is carried into this one although both switches
  // are now off.
  ASSERT_EQ(configure(pack, 0, 0), 1);
  EXPECT_EQ(uploads_at(0, 0), 1);
  // Now dumping starts while replacements are off, and the tracking that survived the earlier
  // switch is dropped.
  gpu_hd_textures_set_dump_enabled(1);
  EXPECT_EQ(uploads_at(0, 0), 0);
  EXPECT_EQ(gpu_hd_textures_active(), 1);
}

// ---- VRAM events -----------------------------------------------------------------------------------------------

TEST_F(Session, OversizedEventsResetAndEmptyOnesDoNothing) {
  const fs::path pack = beetle_pack(dir / "flat", {"00000001-00000002"});
  ASSERT_EQ(configure(pack), 1);
  // One row short of the full 1024 x 512, so it is still tracked as an ordinary upload. The last
  // upload of this case has that row and leaves nothing tracked.
  upload(0, 0, 1024, 511, hdfix::upload_words(1024, 511, 1));
  EXPECT_EQ(uploads_at(5, 5), 1);
  gpu_hd_textures_invalidate(0, 0, 0, 10);
  EXPECT_EQ(uploads_at(5, 5), 1);
  // A width of 2000 is more than VRAM's 1024 columns. The event clears the tracking as a whole
  // instead of cutting out a rectangle, while the zero width before it changed nothing.
  gpu_hd_textures_invalidate(0, 0, 2000, 1);
  EXPECT_EQ(uploads_at(5, 5), 0);
  upload(0, 0, 1024, 511, hdfix::upload_words(1024, 511, 2));
  EXPECT_EQ(uploads_at(5, 5), 1);
  upload(0, 0, 1024, 512, hdfix::upload_words(1024, 512, 3));
  EXPECT_EQ(uploads_at(5, 5), 0);
}

TEST_F(Session, ReplayListDropsTheOldestOverItsWordLimit) {
  // A at x 0 and B at x 424, both 600 x 512: B's first 176 columns repeat A's last, so A's words survive in VRAM
  // and a restage would find both, were A still listed.
  std::vector<uint16_t> a = hdfix::upload_words(600, 512, 11), b = hdfix::upload_words(600, 512, 12);
  // A covers columns 0..599 and B 424..1023, so they share 600 - 424 = 176 columns. Column c of B
  // gets column 424 + c of A, and writing B then changes no word of A.
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 176; ++c) b[size_t(r) * 600 + c] = a[size_t(r) * 600 + 424 + c];
  // The palette half of both names is an arbitrary 1, because this case looks only at tracking and
  // never draws.
  const fs::path pack = beetle_pack(dir / "flat", {hdfix::key_name(crc_words(a), 1), hdfix::key_name(crc_words(b), 1)});
  ASSERT_EQ(configure(pack), 1);
  upload(0, 0, 600, 512, a);
  upload(424, 0, 600, 512, b);
  // Each upload is 307,200 words and the two together are 614,400, more than the list keeps, so
  // the older one goes. The points checked lie outside the shared columns: 10 is only in A and 900
  // only in B.
  gpu_hd_textures_restage();
  EXPECT_EQ(uploads_at(10, 10), 0) << "A was dropped from the replay list";
  EXPECT_EQ(uploads_at(900, 10), 1);
}

// ---- Residency ---------------------------------------------------------------------------------------------------

TEST_F(Session, ResidencyBlockRoundTripsAndRefusesWhatDoesNotFit) {
  P4Texture t;
  const fs::path pack = beetle_pack(dir / "flat", {hdfix::key_name(t.hash(), t.clut())});
  ASSERT_EQ(configure(pack), 1);
  upload(0, 0, 64, 256, t.words);
  uint8_t* block = nullptr;
  size_t size = 0;
  // The block is handed over as malloc memory, so it is copied into a vector and freed at once.
  ASSERT_EQ(gpu_hd_textures_residency_save(&block, &size), 1);
  ASSERT_GT(size, 16u);
  std::vector<uint8_t> saved(block, block + size);
  free(block);
  EXPECT_EQ(0, memcmp(saved.data(), "PHDR", 4));
  EXPECT_EQ(saved[4], 2);

  // Tracking is emptied first. A refused load that restored something anyway would then show as a
  // count of 1.
  gpu_hd_textures_reset_tracking();
  struct Bad {
    const char* name;
    std::vector<uint8_t> block;
  };
  std::vector<Bad> bad = {{"15 bytes", std::vector<uint8_t>(saved.begin(), saved.begin() + 15)},
                          {"version 1", saved},
                          {"another pack", saved}};
  bad[1].block[4] = 1;
  bad[2].block[12] ^= 1;
  for (const Bad& c : bad) {
    EXPECT_EQ(gpu_hd_textures_residency_load(c.block.data(), c.block.size()), 0) << c.name;
    EXPECT_EQ(uploads_at(0, 0), 0) << c.name;
  }
  // This word is far from the tracked upload, so the refusal shows that the block is tied to the
  // whole of VRAM. The second XOR puts the bit back, and the same block then loads.
  vram.at(1000, 500) ^= 1;
  EXPECT_EQ(gpu_hd_textures_residency_load(saved.data(), saved.size()), 0) << "VRAM changed";
  vram.at(1000, 500) ^= 1;
  EXPECT_NE(gpu_hd_textures_residency_load(saved.data(), saved.size()), 0);
  EXPECT_EQ(uploads_at(0, 0), 1);
  // The palette goes in only after the load. Written earlier, it would have changed VRAM since the
  // save, and the block would have been refused.
  upload(0, 480, 16, 1, t.palette);
  GpuHdTextureImage img;
  const int32_t box[4] = {0, 0, 63, 63};
  EXPECT_EQ(draw(0, box, 0, &img), 1) << "the restored tracking matches";
  gpu_hd_textures_release_image(&img);

  ASSERT_EQ(configure(dir / "duck"), 1);
  // block still holds the address freed above, so finding it null proves that the refusing save
  // wrote its outputs.
  EXPECT_EQ(gpu_hd_textures_residency_save(&block, &size), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0u);
}

// ---- Draw lookup ---------------------------------------------------------------------------------------------------

TEST_F(Session, BeetleDrawLeasesTheUploadsPlacement) {
  P4Texture t;
  const std::vector<uint16_t> idx = hdfix::upload_words(64, 256, 21);
  // The second name carries HD_TEXTURE_CLUT_INDEX where a palette hash would stand, so it matches
  // whatever the palette is.
  const fs::path pack = beetle_pack(
      dir / "flat", {hdfix::key_name(t.hash(), t.clut()), hdfix::key_name(crc_words(idx), HD_TEXTURE_CLUT_INDEX)});
  ASSERT_EQ(configure(pack), 1);
  upload(0, 480, 16, 1, t.palette);
  upload(0, 0, 64, 256, t.words);
  GpuHdTextureImage img;
  const int32_t box[4] = {8, 10, 40, 60};
  // The box covers only part of the texture, yet the lease describes the whole upload: origin 0, 0
  // and 256 x 256 texels.
  ASSERT_EQ(draw(0, box, 0, &img), 1);
  EXPECT_EQ(img.source, 1);
  EXPECT_EQ(img.origin_u, 0);
  EXPECT_EQ(img.origin_v, 0);
  EXPECT_EQ(img.texel_width, 256);
  EXPECT_EQ(img.texel_height, 256);
  // The texture hash fills the upper 32 bits and the palette hash the lower 32. The widening cast
  // must come before the shift.
  EXPECT_EQ(img.key, uint64_t(t.hash()) << 32 | t.clut());
  EXPECT_EQ(img.width, 8u);
  EXPECT_EQ(img.stride, 32);
  EXPECT_NE(img.pixels, nullptr);
  EXPECT_EQ(img.generation, gpu_hd_textures_generation());
  gpu_hd_textures_release_image(&img);
  // The release clears the lease, which makes a second release of the same image harmless. A null
  // image is accepted as well.
  EXPECT_EQ(img.lease, nullptr);
  gpu_hd_textures_release_image(&img);
  gpu_hd_textures_release_image(nullptr);

  // An index key (any palette) of a second P4 texture at page 1.
  upload(64, 0, 64, 256, idx);
  ASSERT_EQ(draw(1, box, 0, &img), 1);
  EXPECT_EQ(img.source, 5);
  EXPECT_EQ(img.key, uint64_t(crc_words(idx)) << 32 | HD_TEXTURE_CLUT_INDEX);
  gpu_hd_textures_release_image(&img);

  // A u of 300 lies beyond the 0..255 of a page, so this box is refused. The texpage after it has
  // 3 in the colour mode bits and is refused too.
  const int32_t bad[4] = {0, 0, 300, 10};
  EXPECT_EQ(draw(0, bad, 0, &img), 0);
  EXPECT_EQ(draw(uint16_t(3 << 7), box, 0, &img), 0);
  const GpuHdTextureDiag d = diag();
  // Two matching draws and two refused ones were made. Refused draws count as queries but not as
  // matches.
  EXPECT_EQ(d.draw_queries, 4u);
  EXPECT_EQ(d.matched_draws, 2u);
  EXPECT_EQ(d.ready_draws, 2u);
}

// A DuckStation-style pack of one P4 page part covering texels 0..15 x 0..15 of page 0.
struct DuckPage {
  Vram* vram;
  fs::path root;
  uint64_t hash = 0, palette = 0;
  // Writes the page straight into VRAM without reporting an upload, so a match comes from hashing
  // VRAM at the draw. The hashes are taken after the loops, as they must describe the words just
  // written.
  DuckPage(Vram* v, const fs::path& dir) : vram(v), root(dir) {
    const std::vector<uint16_t> words = hdfix::upload_words(64, 256, 31), pal = hdfix::upload_words(16, 1, 32);
    for (int r = 0; r < 256; ++r)
      for (int c = 0; c < 64; ++c) v->at(uint32_t(c), uint32_t(r)) = words[size_t(r) * 64 + c];
    for (int c = 0; c < 16; ++c) v->at(uint32_t(c), 480) = pal[size_t(c)];
    // Four words by 16 rows, which is 16 x 16 texels at four texels a word. The PNG below is 32 x
    // 32, twice that size.
    hash = duckfix::xxh_words(duckfix::area_words(*v, 0, 0, 4, 16));  // the replaced 16 x 16 texels
    palette = duckfix::xxh_words(pal);
    duckfix::put_png(dir / "replacements", duckfix::p4_page_name(hash, 16, 16, 0, 0, palette) + ".png", 32, 32);
  }
};

TEST_F(Session, DuckDrawsUseOnePartWholeAndWindowsFoldTheBox) {
  DuckPage page(&vram, dir / "duck");
  ASSERT_EQ(configure(page.root), 1) << msg;
  GpuHdTextureImage img;
  const int32_t inside[4] = {2, 3, 12, 14};
  ASSERT_EQ(draw(0, inside, 0, &img), 1);
  EXPECT_EQ(img.source, 2);
  EXPECT_EQ(img.texel_width, 16);
  EXPECT_EQ(img.width, 32u);
  EXPECT_NE(img.pixels, nullptr);
  gpu_hd_textures_release_image(&img);
  // u and v 0..255 folded onto 0..15 by a window of mask 30 (x 8 = 240) and offset 0.
  const int32_t whole[4] = {0, 0, 255, 255};
  // The low five bits hold the u mask and the next five the v mask. With 240 masked out, only the
  // low four bits of a coordinate remain: u 200 becomes 8. The full-page box thus falls inside the
  // one 16 x 16 part.
  const uint32_t window = 30u | 30u << 5;
  ASSERT_EQ(draw(0, whole, window, &img), 1);
  EXPECT_EQ(img.source, 2);
  gpu_hd_textures_release_image(&img);
  // Wider than the part: a composition.
  const int32_t wide[4] = {0, 0, 31, 15};
  ASSERT_EQ(draw(0, wide, 0, &img), 1);
  EXPECT_EQ(img.source, 4);
  EXPECT_EQ(img.texel_width, 32);
  gpu_hd_textures_release_image(&img);
  EXPECT_EQ(diag().composition_builds, 1u);

  // The GL variant: an image the renderer holds for this generation is leased without pixels; a reload makes a new
  // generation, and the same draw decodes again.
  ASSERT_EQ(draw(0, inside, 0, &img, true), 1);
  ASSERT_NE(img.pixels, nullptr);
  // Plays the part of the renderer keeping the texture after its first use. The next GL lookup
  // then hits and takes its size from the model: 32 pixels wide, stride 32 x 4 = 128.
  s_gl.cached.push_back({img.key, img.generation});
  const uint64_t key = img.key;
  gpu_hd_textures_release_image(&img);
  ASSERT_EQ(draw(0, inside, 0, &img, true), 1);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.width, 32u);
  EXPECT_EQ(img.stride, 128);
  EXPECT_EQ(img.key, key);
  gpu_hd_textures_release_image(&img);
  ASSERT_EQ(draw(0, inside, 0, &img, false), 1);
  EXPECT_NE(img.pixels, nullptr) << "the plain variant never asks the renderer";
  gpu_hd_textures_release_image(&img);
  const uint64_t gen = gpu_hd_textures_generation();
  s_gl.cached.push_back({key, gen});
  ASSERT_EQ(gpu_hd_textures_reload(msg, sizeof msg), 1);
  s_gl.cached.push_back({key, gen});  // a stale entry of the old generation
  // The renderer holds the right key but under gen, while the session is now at gen + 1. The
  // lookup must miss and the pixels must be decoded again.
  ASSERT_EQ(draw(0, inside, 0, &img, true), 1);
  EXPECT_NE(img.pixels, nullptr);
  EXPECT_EQ(img.generation, gen + 1);
  gpu_hd_textures_release_image(&img);
}

TEST_F(Session, WithABeetlePackDuckPartsAreNeverDrawnButDumpsAreWritten) {
  DuckPage page(&vram, dir / "both");
  // The folder now fits both kinds: numeric PNGs at the top and a replacements subfolder. The
  // Beetle kind wins, as the format of 1 shows.
  beetle_pack(page.root, {"00000001-00000002"});
  ASSERT_EQ(configure(page.root, 1, 1), 1) << msg;
  EXPECT_EQ(diag().format, 1);
  gpu_hd_textures_track_upload(0, 0, 64, 256, nullptr);
  GpuHdTextureImage img;
  const int32_t inside[4] = {0, 0, 63, 63};
  // The box includes the texels of the DuckStation-style part, yet nothing is drawn, since the one
  // Beetle name fits no upload. The draw still leaves a dump behind.
  EXPECT_EQ(draw(0, inside, 0, &img), 0);
  EXPECT_EQ(draw(uint16_t(3 << 7), inside, 0, &img), 0);
  // Switching dumping off flushes the pending dumps, so this must come before the files are
  // counted.
  gpu_hd_textures_set_dump_enabled(0);
  size_t dumps = 0;
  for (const auto& e : fs::directory_iterator(page.root / "dumps"))
    if (e.path().extension() == ".png") ++dumps;
  EXPECT_EQ(dumps, 1u);
}

TEST_F(Session, ObserveDumpsOnlyWhileDumping) {
  DuckPage page(&vram, dir / "obs");
  ASSERT_EQ(configure(page.root, 0, 0), 1);
  const int32_t box[4] = {0, 0, 63, 63};
  gpu_hd_textures_observe_draw(0, 0, 480, box, 0, 0);
  EXPECT_EQ(diag().draw_queries, 0u);
  gpu_hd_textures_set_dump_enabled(1);
  // Tracked only after dumping is on, because switching it on while replacements are off resets
  // the tracking.
  gpu_hd_textures_track_upload(0, 0, 64, 256, nullptr);
  gpu_hd_textures_observe_draw(0, 0, 480, box, 0, 0);
  gpu_hd_textures_observe_draw(uint16_t(3 << 7), 0, 480, box, 0, 0);
  // The first observe came while dumping was off and the last has colour mode 3, so only the
  // middle one counts. The acquire calls differ here: they count a mode 3 draw as a query.
  EXPECT_EQ(diag().draw_queries, 1u);
  gpu_hd_textures_set_dump_enabled(0);
  size_t dumps = 0;
  for (const auto& e : fs::directory_iterator(page.root / "dumps"))
    if (e.path().extension() == ".png") ++dumps;
  EXPECT_EQ(dumps, 1u);
}

}  // namespace
