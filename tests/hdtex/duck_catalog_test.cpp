// The DuckStation-style pack catalogue: root resolution, the replacement scan with its notes and limits, ambiguity
// and the indexes, and config.yaml options and aliases, on folders of real PNG files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "duck_fixture.h"
#include "duck_text_fuzz_one.h"
#include "hdtex/duckstation_texture_pack_internal.h"

using namespace duckfix;

namespace {

// These 16 hex digits are also typed out inside several file names in the tests below, so a new
// value here must be carried into those strings, or the lookups by kHashA stop matching them.
const uint64_t kHashA = 0x0123456789ABCDEFull;
const uint64_t kHashB = 0x1111222233334444ull;

// The scan limits are a global shared by all tests. The guard copies them when it is declared and
// puts them back when it goes out of scope, so a test that leaves early through an ASSERT does not
// pass lowered limits on to the next one. Declare it before the first change.
struct LimitGuard {
  duckpack::ScanLimits saved = duckpack::g_scan_limits;
  ~LimitGuard() { duckpack::g_scan_limits = saved; }
};

// The pointer starts as a non-null dummy and the buffer as "x", so the checks show that a failed
// create writes null to the output pointer and replaces the message, rather than leaving both as
// they were.
std::string create_error(const char* root) {
  DuckTexturePack* p = reinterpret_cast<DuckTexturePack*>(1);
  char buf[256] = "x";
  EXPECT_EQ(duck_texture_pack_create(root, &p, buf, sizeof(buf)), 0) << (root ? root : "(null)");
  EXPECT_EQ(p, nullptr);
  return buf;
}

std::string diagnostics(DuckTexturePack* p) { return info(p).diagnostics; }

TEST(DuckCatalog, RootResolution) {
  const fs::path dir = tovrik_test_dir();
  // A root that does not exist is no error: the pack opens with zero entries and still reports the
  // path it was given. A root that is a plain file, empty or null makes create return 0 with a
  // message.
  PackPtr missing = open(dir / "nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(info(missing.get()).entry_count, 0u);
  EXPECT_STREQ(info(missing.get()).root, (dir / "nothing-here").c_str());

  hdfix::write_text(dir / "file", "x");
  EXPECT_EQ(create_error((dir / "file").c_str()), "texture pack root is not a directory");
  EXPECT_EQ(create_error(""), "texture pack root is unset");
  EXPECT_EQ(create_error(nullptr), "texture pack root is unset");
  char buf[64];
  // A null output pointer gets the same message as an unset root, so that text alone does not tell
  // a caller which argument was wrong.
  EXPECT_EQ(duck_texture_pack_create(dir.c_str(), nullptr, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "texture pack root is unset");

  // A folder named replacements in any case stands for its parent; config.yaml and dumps live there.
  const fs::path pack = dir / "pack";
  put_png(pack / "RePlacements", p4_page_name(kHashA) + ".png");
  hdfix::write_text(pack / "config.yaml", "ReplacementScaleLinearFilter: true\n");
  PackPtr p = open(pack / "RePlacements");
  ASSERT_TRUE(p);
  EXPECT_STREQ(info(p.get()).root, pack.c_str());
  EXPECT_EQ(info(p.get()).entry_count, 1u);
  EXPECT_EQ(duck_texture_pack_linear_filter(p.get()), 1);
  // The dumps folder hangs off the parent in lower case, while the replacements folder keeps the
  // spelling found on disk.
  EXPECT_EQ(p->dumps_dir, (pack / "dumps").string());
  EXPECT_EQ(p->replacements_dir, (pack / "RePlacements").string());
  EXPECT_EQ(duck_texture_pack_revision(p.get()), 1u);

  // With a trailing separator the last element is empty: the folder is taken as a root of its own.
  PackPtr trailing = open((pack / "RePlacements").string() + "/");
  ASSERT_TRUE(trailing);
  // Taken as a root, RePlacements holds neither a replacements folder nor a config.yaml, which
  // gives zero entries and the filter's default of 0.
  EXPECT_EQ(info(trailing.get()).entry_count, 0u);
  EXPECT_EQ(duck_texture_pack_linear_filter(trailing.get()), 0);
}

TEST(DuckCatalog, ScanKeepsReplacementNamesAndNotesTheRest) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  put_png(rep / "a" / "b" / "c", p4_page_name(kHashA) + ".png");
  put_png(rep, "TexPage-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-16x16-P0-15.png");
  put_png(rep, "readme.png");
  hdfix::write_text(rep / "notes.txt", "hello");
  put_png(rep, p4_page_name(kHashB) + ".bmp");
  put_png(rep, "vram-write-00000000.png");
  // The name asks for a rectangle 65 wide inside an upload 64 wide. It cannot fit, so no entry may
  // come from it.
  put_png(rep, "texupload-C16-0123456789ABCDEF-64x64-0-0-65x64.png");
  // A link to a file counts as that file; a link to a folder is not followed.
  put_png(root / "elsewhere", c16_upload_name(kHashB, 16, 16) + ".png");
  put_png(root / "elsewhere" / "deeper", c16_upload_name(kHashA, 16, 16) + ".png");
  fs::create_symlink(root / "elsewhere" / (c16_upload_name(kHashB, 16, 16) + ".png"),
                     rep / (c16_upload_name(kHashB, 16, 16) + ".png"));
  fs::create_directory_symlink(root / "elsewhere" / "deeper", rep / "linked-folder");

  PackPtr p = open(root);
  ASSERT_TRUE(p);
  const DuckTexturePackInfo i = info(p.get());
  EXPECT_EQ(i.entry_count, 2u);
  EXPECT_EQ(i.ambiguous_count, 0u);
  EXPECT_EQ(i.note_count, 3u);
  EXPECT_EQ(std::string(i.diagnostics),
            "unsupported replacement image format; invalid or unsupported replacement filename; invalid or "
            "unsupported replacement filename");
  // An ASSERT, because the lines below index the vector. Entries follow path order: the folder "a"
  // sorts before the linked "texupload-" name, so the nested page file is entry 0 and the link is
  // entry 1.
  ASSERT_EQ(p->entries.size(), 2u);
  EXPECT_EQ(p->entries[0].path, (rep / "a" / "b" / "c" / (p4_page_name(kHashA) + ".png")).string());
  EXPECT_EQ(p->entries[1].key.texture_hash, kHashB);
  EXPECT_EQ(p->entries[1].key.texture_format, 2);
}

TEST(DuckCatalog, DuplicateNamesMakeOneAmbiguousEntry) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  const std::string name = p4_page_name(kHashA);
  put_png(rep, name + ".png");
  put_png(rep, name + ".jpg");
  put_png(rep / "a", name + ".webp");
  put_png(rep, p4_page_name(kHashA, 32, 16) + ".png");
  PackPtr p = open(root);
  ASSERT_TRUE(p);
  EXPECT_EQ(info(p.get()).entry_count, 2u);
  EXPECT_EQ(info(p.get()).ambiguous_count, 1u);
  // Paths sort element by element: the subfolder "a" comes before the names that begin "texpage-".
  ASSERT_EQ(p->names.count(name), 1u);
  // `names` maps a replacement name without its extension to a position in `entries`. Three files
  // share this name through .png, .jpg and .webp, and they leave one entry, flagged ambiguous,
  // with the path that sorts first. The 32x16 name is separate, which makes two entries in all.
  const duckpack::Entry& e = p->entries[p->names.at(name)];
  EXPECT_TRUE(e.ambiguous);
  EXPECT_EQ(e.path, (rep / "a" / (name + ".webp")).string());

  // Both page parts share a hash but not a geometry.
  const auto& pages = p->page_index[0];
  EXPECT_EQ(pages.size(), 2u);
  // Pages are indexed by format first and then by part size, with both sides packed into one key:
  // for 16 by 16 it is (16 << 16) | 16 = 1048592. The group then maps a texture hash to positions
  // in `entries`. The ambiguous entry stays in this index and appears once, not once per file.
  const duckpack::PageGroup& g = pages.at((uint64_t(16) << 16) | 16);
  EXPECT_EQ(g.texel_width, 16u);
  ASSERT_EQ(g.by_hash.count(kHashA), 1u);
  EXPECT_EQ(g.by_hash.at(kHashA), std::vector<uint32_t>{p->names.at(name)});
}

TEST(DuckCatalog, UploadIndexGroupsByFormatAndHash) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  put_png(rep, c16_upload_name(kHashA, 32, 32) + ".png");
  put_png(rep, c16_upload_name(kHashA, 16, 16) + ".png");
  put_png(rep, "texupload-P8-0123456789ABCDEF-FEDCBA9876543210-16x16-0-0-32x16-P0-255.png");
  PackPtr p = open(root);
  ASSERT_TRUE(p);
  // The first subscript is the texture format: 2 for C16 and 1 for P8. The two C16 names differ
  // just in size, so they share one list under the hash, while the P8 name with the same hash goes
  // into a list of its own. Uploads must not show up in any page index.
  ASSERT_EQ(p->upload_index[2].count(kHashA), 1u);
  EXPECT_EQ(p->upload_index[2].at(kHashA).size(), 2u);
  ASSERT_EQ(p->upload_index[1].count(kHashA), 1u);
  EXPECT_EQ(p->upload_index[1].at(kHashA).size(), 1u);
  EXPECT_TRUE(p->upload_index[0].empty());
  for (const auto& pi : p->page_index) EXPECT_TRUE(pi.empty());
}

TEST(DuckCatalog, NestingAndScanLimits) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  fs::path deep = rep;
  for (int i = 0; i < 16; i++) deep /= "d";
  put_png(deep, c16_upload_name(kHashA, 8, 8) + ".png");                 // depth 16: still examined
  put_png(deep / "too-deep", c16_upload_name(kHashB, 8, 8) + ".png");    // inside a folder at depth 16
  PackPtr p = open(root);
  ASSERT_TRUE(p);
  // Going too deep costs the file its entry and adds notes, but the pack still opens. The three
  // scan limits tested below are stricter: exceeding one makes the whole open fail.
  EXPECT_EQ(info(p.get()).entry_count, 1u);
  EXPECT_EQ(info(p.get()).note_count, 2u);
  EXPECT_EQ(std::string(info(p.get()).diagnostics),
            "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");

  const fs::path flat = tovrik_test_dir() / "flat";
  for (uint32_t n = 1; n <= 3; n++) put_png(flat / "replacements", c16_upload_name(kHashA, n, n) + ".png");
  LimitGuard guard;
  std::string err;
  // With three files in the folder, a limit of 2 must refuse and, at the end of the test, a limit
  // of 3 must accept, so the bound is inclusive. Each case restores the saved limits first, so
  // that one limit at a time is low and the error can be traced to it. The 262144 in two of the
  // messages is fixed text and does not follow the lowered value.
  duckpack::g_scan_limits.entries = 2;
  EXPECT_FALSE(open(flat, &err));
  EXPECT_EQ(err, "texture replacement directory scan limit exceeded");
  duckpack::g_scan_limits = guard.saved;
  duckpack::g_scan_limits.candidates = 2;
  EXPECT_FALSE(open(flat, &err));
  EXPECT_EQ(err, "texture replacement file limit (262144) exceeded");
  duckpack::g_scan_limits = guard.saved;
  duckpack::g_scan_limits.catalogue = 2;
  EXPECT_FALSE(open(flat, &err));
  EXPECT_EQ(err, "texture replacement entry limit (262144) exceeded");
  duckpack::g_scan_limits = guard.saved;
  duckpack::g_scan_limits.entries = 3;
  EXPECT_TRUE(open(flat, &err)) << err;
}

// The file has to be written before the open, because the callers check the options and notes
// straight after it.
PackPtr open_with_config(const fs::path& root, const std::string& yaml) {
  fs::create_directories(root);
  hdfix::write_text(root / "config.yaml", yaml);
  return open(root);
}

TEST(DuckCatalog, ConfigYamlOptions) {
  // Cache sizes that are too large are cut down without a note: 200 MB becomes 64 << 20 bytes and
  // 100000 entries become 4096, while 0 is kept as 0. A value that cannot be read as its type is
  // refused with a note and leaves the default: 4294967296 is one more than 32 bits can hold, so
  // the capacity stays 256. A repeated bad key gives a note each time.
  struct Case {
    std::string yaml;
    // The full expected text, with several notes joined by "; " in the order of the lines. An
    // empty string demands that the file causes no note at all.
    std::string notes;
    // The lambdas capture nothing, so they convert to plain function pointers and can sit in this
    // array.
    bool (*check)(const DuckTexturePack&);
  } cases[] = {
      {"", "", [](const DuckTexturePack& p) {
         // An empty file gives these defaults, and the cases with refused values check that the
         // same numbers are still there, such as a width threshold of 16.
         const DuckTexturePackConfig& c = p.config;
         return c.MaxVRAMWriteSplits == 0 && c.DumpTextureWidthThreshold == 16 && c.DumpTextureHeightThreshold == 16 &&
                c.DumpVRAMWriteWidthThreshold == 128 && c.DumpVRAMWriteHeightThreshold == 128 &&
                c.DumpVRAMWriteForceAlphaChannel == 1 && c.ReducePaletteRange == 1 && c.DumpC16Textures == 0 &&
                p.rect_hash_capacity == 256 && p.snapshot_budget == (64u << 20);
       }},
      {"DumpC16Textures: Yes\n", "", [](const DuckTexturePack& p) { return p.config.DumpC16Textures == 1; }},
      {"DumpC16Textures: maybe\n", "invalid config.yaml boolean: DumpC16Textures",
       [](const DuckTexturePack& p) { return p.config.DumpC16Textures == 0; }},
      {"ReducePaletteRange: OFF\r\nDumpTexturePages: 1\r\n", "",
       [](const DuckTexturePack& p) { return p.config.ReducePaletteRange == 0 && p.config.DumpTexturePages == 1; }},
      {"MaxHashCacheVRAMUsageMB: 200\n", "", [](const DuckTexturePack& p) { return p.snapshot_budget == (64u << 20); }},
      {"MaxHashCacheVRAMUsageMB: 0\n", "", [](const DuckTexturePack& p) { return p.snapshot_budget == 0; }},
      {"MaxHashCacheVRAMUsageMB: 3\n", "", [](const DuckTexturePack& p) { return p.snapshot_budget == (3u << 20); }},
      {"MaxHashCacheEntries: 100000\n", "", [](const DuckTexturePack& p) { return p.rect_hash_capacity == 4096; }},
      {"MaxHashCacheEntries: 0\n", "", [](const DuckTexturePack& p) { return p.rect_hash_capacity == 0; }},
      {"MaxReplacementCacheVRAMUsage: 5\n", "",
       [](const DuckTexturePack& p) { return p.worker.decode_budget == (5u << 20); }},
      {"MaxHashCacheEntries: 4294967296\n", "invalid config.yaml cache limit: MaxHashCacheEntries",
       [](const DuckTexturePack& p) { return p.rect_hash_capacity == 256; }},
      {"MaxVRAMWriteSplits: 70000\nMaxVRAMWriteSplits: -1\n",
       "invalid config.yaml integer: MaxVRAMWriteSplits; invalid config.yaml integer: MaxVRAMWriteSplits",
       [](const DuckTexturePack& p) { return p.config.MaxVRAMWriteSplits == 0; }},
      {"MaxVRAMWriteSplits: 65535\nMaxVRAMWriteCoalesceHeight: 1 # rows\n", "",
       [](const DuckTexturePack& p) {
         // 65535 is accepted while 70000 and -1 are refused in the case before. The 1 is read
         // although a comment follows it on the line.
         return p.config.MaxVRAMWriteSplits == 65535 && p.config.MaxVRAMWriteCoalesceHeight == 1;
       }},
      {"\"DumpTextureWidthThreshold\": '32'\n", "",
       [](const DuckTexturePack& p) { return p.config.DumpTextureWidthThreshold == 32; }},
      {"DumpTextureWidthThreshold: '32 #'\n", "invalid config.yaml integer: DumpTextureWidthThreshold",
       [](const DuckTexturePack& p) { return p.config.DumpTextureWidthThreshold == 16; }},
      {"  DumpTexturePages: true\n", "unsupported nested config.yaml option: DumpTexturePages",
       [](const DuckTexturePack& p) { return p.config.DumpTexturePages == 0; }},
      {"# a comment\n\n   \nNoColonHere\nBogus: 1\n", "unsupported config.yaml syntax; unsupported config.yaml option: Bogus",
       [](const DuckTexturePack&) { return true; }},
      {"MaxVRAMWriteSplits: 7" + std::string(4096 - 21, ' ') + "\nDumpC16Textures: on" + std::string(4097 - 19, ' '),
       "oversized config.yaml line", [](const DuckTexturePack& p) {
         // The first line is 21 characters plus 4075 spaces, exactly 4096, and is still read. The
         // second is 19 plus 4078, so 4097, and is dropped with a note, leaving DumpC16Textures at
         // 0. The next case does the same for the whole file with one byte more than 1 MiB.
         return p.config.MaxVRAMWriteSplits == 7 && p.config.DumpC16Textures == 0;
       }},
      {std::string(1048577, '\n'), "config.yaml exceeds 1 MiB", [](const DuckTexturePack&) { return true; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets a numbered folder of its own, so no config.yaml from an earlier case is
    // read. The messages print just the first 60 characters because one case is over a mebibyte
    // long.
    PackPtr p = open_with_config(tovrik_test_dir() / std::to_string(n++), c.yaml);
    ASSERT_TRUE(p) << c.yaml.substr(0, 60);
    EXPECT_EQ(p->notes, c.notes) << c.yaml.substr(0, 60);
    EXPECT_TRUE(c.check(*p)) << c.yaml.substr(0, 60);
  }
}

TEST(DuckCatalog, UnquoteAndTrim) {
  EXPECT_EQ(duckpack::unquote("  'a #b'  "), "a #b");
  EXPECT_EQ(duckpack::unquote("\"a #b\""), "a #b");
  // Quotes are removed only as a matching pair. A '#' starts a comment when a blank stands before
  // it outside quotes, so "a#b" is kept whole. A single quote character is its own first and last
  // character, yet it is returned unchanged and not as an empty string.
  EXPECT_EQ(duckpack::unquote("'a\""), "'a\"");
  EXPECT_EQ(duckpack::unquote("1 # c"), "1");
  EXPECT_EQ(duckpack::unquote("a#b"), "a#b");
  EXPECT_EQ(duckpack::unquote("'"), "'");
  EXPECT_EQ(duckpack::trim("\t\r\n x \n"), "x");
}

TEST(DuckCatalog, Aliases) {
  const fs::path root = tovrik_test_dir();
  const fs::path rep = root / "replacements";
  put_png(rep, "img.png");
  put_png(rep / "sub", "a #b.png");
  put_png(rep, c16_upload_name(kHashB, 8, 8) + ".png");
  hdfix::write_text(rep / "a.txt", "x");
  const std::string a = c16_upload_name(kHashA, 8, 8), b = c16_upload_name(kHashB, 8, 8);
  const std::string c = c16_upload_name(kHashA, 4, 4), d = c16_upload_name(kHashA, 2, 2);
  const std::string e = c16_upload_name(kHashA, 1, 1);
  // A key is a replacement name, with or without .png. A path is refused if it climbs with "..",
  // even when it would end inside the folder, or if it is absolute, has a drive prefix or is no
  // image. A "|" block needs its text indented deeper than the key: two spaces fail and six work,
  // and the next alias is still read after it. An unindented option ends the Aliases block, so a
  // later indented line counts as a nested option.
  struct Case {
    std::string lines;  // the Aliases block's body
    std::string notes;
    uint64_t entries;   // besides the scanned one
  } cases[] = {
      {"  " + a + ": img.png\n", "", 1},
      {"  " + a + ".png: 'sub/a #b.png'\n", "", 1},
      {"  " + b + ": img.png\n", "", 0},  // the scanned file keeps the name
      {"  " + a + ": img.png\n  " + a + ": 'sub/a #b.png'\n", "", 1},  // an earlier alias keeps the name
      {"  " + a + ": sub/a #b.png\n", "unsupported alias path", 0},  // unquoted, the comment is cut
      {"  " + a + ": ../img.png\n  " + c + ": /img.png\n  " + d + ": C:img.png\n  " + e + ": a.txt\n",
       "unsupported alias path; unsupported alias path; unsupported alias path; unsupported alias path", 0},
      {"  " + a + ": sub/../img.png\n", "unsupported alias path", 0},
      {"  " + a + ": nothere.png\n", "alias target missing", 0},
      {"  foo: img.png\n", "invalid alias key", 0},
      {"  " + a + ": |\n  img.png\n", "unsupported alias block", 0},
      {"  " + a + ": |-\n      img.png\n  # kept open\n\n  " + c + ": img.png\n", "", 2},
      {"  " + a + ": >\n\n", "unsupported alias path", 0},
      {"  " + a + ": |", "unsupported alias block", 0},
      {"DumpC16Textures: yes\n  " + a + ": img.png\n", "unsupported nested config.yaml option: " + a, 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    const fs::path pack = root.parent_path() / (root.filename().string() + "-" + std::to_string(n++));
    // Folders left by an earlier run are cleared, since fs::copy without an overwrite option fails
    // on a file that already exists.
    fs::remove_all(pack);
    fs::create_directories(pack);
    fs::copy(rep, pack / "replacements", fs::copy_options::recursive);
    // The text after "Aliases:" has no effect on the outcome; the block below it is read just the
    // same.
    PackPtr p = open_with_config(pack, "Aliases: anything\n" + k.lines);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->notes, k.notes) << k.lines;
    EXPECT_EQ(info(p.get()).entry_count, 1 + k.entries) << k.lines;
  }
  // An alias entry points at the alias target.
  PackPtr p = open_with_config(root, "Aliases:\n  " + a + ": 'sub/a #b.png'\n");
  ASSERT_TRUE(p);
  // Alias keys land in the same `names` map as scanned files. This check comes first because at()
  // throws on a missing key.
  ASSERT_EQ(p->names.count(a), 1u);
  EXPECT_EQ(p->entries[p->names.at(a)].path, (rep / "sub" / "a #b.png").string());
  EXPECT_EQ(p->entries[p->names.at(b)].path, (rep / (b + ".png")).string());
}

TEST(DuckCatalog, NotesStopGrowingButKeepCounting) {
  const fs::path root = tovrik_test_dir();
  for (int i = 0; i < 100; i++) put_png(root / "replacements", c16_upload_name(uint64_t(i), 4, 4) + ".bmp", 1, 1);
  PackPtr p = open(root);
  ASSERT_TRUE(p);
  EXPECT_EQ(info(p.get()).note_count, 100u);
  const std::string note = "unsupported replacement image format";
  // The note is 36 characters, so with "; " between them k notes take 38k - 2. Text is added until
  // it has passed 2047: 53 notes make 2012 and 54 make 2050, where it stops. The remainder check
  // (2050 % 38 = 36) shows that the last note is whole and not cut off. The counter still reaches
  // 100.
  EXPECT_GT(p->notes.size(), 2047u);
  EXPECT_LE(p->notes.size(), 2047u + 2 + note.size());
  EXPECT_EQ(p->notes.size() % (note.size() + 2), note.size());

  // The information text adds the last error after the notes, even when there are none.
  PackPtr clean = open(tovrik_test_dir() / "clean");
  clean->last_error = "boom";
  EXPECT_EQ(diagnostics(clean.get()), "; boom");
  DuckTexturePackInfo zero;
  // A null pack clears the output to zeros instead of filling in defaults, so the width threshold
  // below reads 0 and not 16. A null output pointer is accepted as well.
  duck_texture_pack_get_info(nullptr, &zero);
  EXPECT_EQ(zero.root, nullptr);
  duck_texture_pack_get_info(clean.get(), nullptr);
  DuckTexturePackConfig cfg;
  duck_texture_pack_get_config(nullptr, &cfg);
  EXPECT_EQ(cfg.DumpTextureWidthThreshold, 0);
  duck_texture_pack_get_config(clean.get(), &cfg);
  EXPECT_EQ(cfg.DumpTextureWidthThreshold, 16);
  EXPECT_EQ(duck_texture_pack_linear_filter(nullptr), 0);
  EXPECT_EQ(duck_texture_pack_revision(nullptr), 0u);
}

// A short slice of the text fuzz target: config.yaml, Hashes.ini and name lists, mutated.
TEST(DuckCatalog, TextParsersSurviveMutations) {
  const fs::path dir = tovrik_test_dir();
  put_png(dir, "img.png");
  const std::string a = c16_upload_name(kHashA, 8, 8);
  const std::vector<std::string> seeds = {
      "MaxVRAMWriteSplits: 3\nDumpC16Textures: yes # c\nAliases:\n  " + a + ": img.png\n  " + a +
          ".png: |\n      img.png\n'MaxHashCacheEntries': \"12\"\n",
      "[hashes]\n00001234-index = title\n1f2e-00ff=x\n# note\nbad line\n",
      p4_page_name(kHashA) + ".png\n" + a + "\ntexpage-STP8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-64x32-P0-255\n",
  };
  for (size_t i = 0; i < seeds.size(); i++) {
    hdfix::write_text(dir / ("seed" + std::to_string(i)) / "config.yaml", seeds[i]);
  }
  // A fixed seed repeats the same mutations from run to run, so a failing input can be produced
  // again with the same build.
  std::mt19937 rng(114);
  for (const std::string& seed : seeds) {
    duck_text_fuzz_one(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), dir.string());
    for (int round = 0; round < 400; round++) {
      std::string b = seed;
      // Each round starts from a fresh copy of the seed and makes one to four edits: overwrite a
      // byte, insert a special character, erase up to 8 bytes or repeat a slice of up to 40.
      for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) {
        switch (rng() % 4) {
          case 0: b[rng() % b.size()] = char(rng()); break;
          // The literal has 11 characters, and index 11 picks its terminating zero, so NUL bytes
          // are inserted too. Keep the 12 in step with the string.
          case 1: b.insert(b.begin() + long(rng() % b.size()), "-x:| '\"#\n\t."[rng() % 12]); break;
          case 2: b.erase(rng() % b.size(), 1 + rng() % 8); break;
          default: b.insert(rng() % b.size(), b.substr(rng() % b.size(), 1 + rng() % 40)); break;
        }
        // An erase can empty the string, and the next edit would then take a remainder by zero.
        if (b.empty()) b.push_back('x');
      }
      duck_text_fuzz_one(reinterpret_cast<const uint8_t*>(b.data()), b.size(), dir.string());
    }
  }
}

}  // namespace
