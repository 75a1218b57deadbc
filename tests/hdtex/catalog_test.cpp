// The Beetle-style pack catalogue: key grammar, layouts, Hashes.ini, ambiguity, identity and every refusal text,
// on folders of real PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex_fixture.h"

using namespace hdfix;

namespace {

// Puts one environment variable back when the scope ends, also when a failed ASSERT leaves the
// test early. Build it before the first setenv or unsetenv, since the constructor is where the old
// value is read.
struct EnvGuard {
  std::string name;
  std::string saved;
  bool had;
  explicit EnvGuard(const char* n) : name(n) {
    const char* v = std::getenv(n);
    // Kept apart from the text because an unset variable and one set to "" both leave saved empty,
    // yet the destructor must restore them differently.
    had = v != nullptr;
    if (v) saved = v;
  }
  ~EnvGuard() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Expects creation from this root to be refused and returns the message. The out pointer starts as
// a non-null dummy that is never dereferenced, so the nullptr check shows that a refusal clears
// it; the "x" likewise shows up if no message is written.
std::string create_error(const char* root) {
  HdTexturePack* p = reinterpret_cast<HdTexturePack*>(1);
  char buf[256] = "x";
  EXPECT_EQ(hd_texture_pack_create(root, &p, buf, sizeof(buf)), 0) << root;
  EXPECT_EQ(p, nullptr);
  return buf;
}

// The tests' own computation of a pack's identity, compared with hd_texture_pack_identity. Sorting
// its copy of the keys makes the result independent of the order the caller lists them in; then
// FNV-1a runs over the eight bytes of each key, lowest byte first.
uint32_t fnv1a_keys(std::vector<uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  uint32_t h = 0x811C9DC5u;
  for (uint64_t k : keys)
    for (int i = 0; i < 8; i++) h = (h ^ uint32_t((k >> (8 * i)) & 0xFF)) * 0x01000193u;
  // A hash of 0 becomes 1, so no key set can share the 0 that a null pack gives as its identity.
  return h ? h : 1;
}

}  // namespace

TEST(HdPackCatalog, FileNamesFollowTheKeyGrammar) {
  // For rows with numeric false the hash and clut columns are only filler; the loop below doesn't
  // compare them.
  struct Case {
    const char* name;
    bool numeric;
    uint32_t hash, clut;
  } cases[] = {
      {"0-0.png", true, 0, 0},
      {"ab-INDEX.PNG", true, 0xAB, 0xFFFFFFFF},
      {"1F2E-00FF.PNG", true, 0x1F2E, 0xFF},
      {"a5-Index.png", true, 0xA5, 0xFFFFFFFF},
      {"ffffffff-FFFFFFFE.pNg", true, 0xFFFFFFFF, 0xFFFFFFFE},
      {"123456789-1.png", false, 0, 0},  // nine digits
      {"1-123456789.png", false, 0, 0},
      {"a-b-c.png", false, 0, 0},
      {"-1.png", false, 0, 0},
      {"AB-.png", false, 0, 0},
      {"AB-1.png.bak", false, 0, 0},
      {"AB1.png", false, 0, 0},
      {"0xAB-1.png", false, 0, 0},
      {"AB- 1.png", false, 0, 0},
      {"+AB-1.png", false, 0, 0},
      {"AB-indexx.png", false, 0, 0},
      {".png", false, 0, 0},
      {"AB-1.jpg", false, 0, 0},
  };
  for (const Case& c : cases) {
    // No accepted row expects 7 in either field, so a parser that returned true without writing
    // its outputs would fail here.
    uint32_t h = 7, k = 7;
    EXPECT_EQ(hdtex::parse_png_filename(c.name, &h, &k), c.numeric) << c.name;
    if (c.numeric) {
      EXPECT_EQ(h, c.hash) << c.name;
      EXPECT_EQ(k, c.clut) << c.name;
    }
  }
}

// Of everything put in this folder only 0-0.png may enter. It also covers key 0, which must work
// as an ordinary key and not be taken for "no entry".
TEST(HdPackCatalog, OnlyNumericPngsEnterAndTheIdentityHashesTheKeySet) {
  fs::path dir = tovrik_test_dir() / "pack";
  make_flat_pack(dir, {"0-0", "123456789-1", "a-b-c", "-1", "AB-"});
  write_small_png(dir / "AB-1.png.bak");
  fs::create_directories(dir / "12-34.png");  // a folder, not a file
  std::string err;
  PackPtr p = open_pack(dir, &err);
  ASSERT_TRUE(p) << err;
  HdTexturePackInfo info;
  hd_texture_pack_get_info(p.get(), &info);
  EXPECT_EQ(info.png_files, 1u);
  EXPECT_EQ(info.usable_entries, 1u);
  HdTexturePackEntry e;
  ASSERT_EQ(hd_texture_pack_lookup(p.get(), 0, 0, &e), 1);
  EXPECT_EQ(std::string(e.path), (dir / "0-0.png").string());
  EXPECT_STREQ(e.alias, "");
  // The identity is pinned to a literal as well as to the helper's result, so a change made to the
  // library and the helper alike still fails. Key 0 feeds eight zero bytes into the hash.
  EXPECT_EQ(hd_texture_pack_identity(p.get()), 0x9BE17165u);
  EXPECT_EQ(fnv1a_keys({0}), 0x9BE17165u);
  EXPECT_EQ(hd_texture_pack_has_texture(p.get(), 0), 1);
  // 0x12 and 0x34 are the key the folder 12-34.png would have had; both queries must miss. The
  // lookup reuses the record of the earlier hit, so the null path below shows that a miss clears
  // it.
  EXPECT_EQ(hd_texture_pack_has_texture(p.get(), 0x12), 0);
  EXPECT_EQ(hd_texture_pack_lookup(p.get(), 0x12, 0x34, &e), 0);
  EXPECT_EQ(e.path, nullptr);
}

TEST(HdPackCatalog, KeysOfIndexAndMixedCaseFiles) {
  fs::path dir = tovrik_test_dir() / "pack";
  fs::create_directories(dir);
  write_small_png(dir / "ab-INDEX.PNG");
  write_small_png(dir / "1F2E-00FF.PNG");
  PackPtr p = open_pack(dir);
  ASSERT_TRUE(p);
  HdTexturePackEntry e;
  ASSERT_EQ(hd_texture_pack_lookup(p.get(), 0xAB, 0xFFFFFFFF, &e), 1);
  EXPECT_EQ(e.hash, 0xABu);
  EXPECT_EQ(e.clut, 0xFFFFFFFFu);
  ASSERT_EQ(hd_texture_pack_lookup(p.get(), 0x1F2E, 0xFF, &e), 1);
  EXPECT_EQ(std::string(e.path), (dir / "1F2E-00FF.PNG").string());
  // A 64-bit key holds the hash in its upper half and the CLUT in its lower: 1F2E-00FF gives
  // 0x1F2E000000FF, and ab-INDEX gives 0xABFFFFFFFF because INDEX stands for CLUT 0xFFFFFFFF.
  EXPECT_EQ(fnv1a_keys({0x1F2E000000FFull, 0xABFFFFFFFFull}), hd_texture_pack_identity(p.get()));
}

TEST(HdPackCatalog, TwoFilesOfOneKeyAreAmbiguous) {
  // Leading zeros and letter case don't count, so both names parse to hash 0xAB, CLUT 1.
  fs::path dir = make_flat_pack(tovrik_test_dir() / "pack", {"00ab-1", "AB-0001"});
  PackPtr p = open_pack(dir);
  ASSERT_TRUE(p);
  HdTexturePackInfo info;
  hd_texture_pack_get_info(p.get(), &info);
  // Both files are counted, but they share one key, and an ambiguous key is not usable: 2 files, 1
  // ambiguous, 0 usable.
  EXPECT_EQ(info.png_files, 2u);
  EXPECT_EQ(info.ambiguous_keys, 1u);
  EXPECT_EQ(info.usable_entries, 0u);
  HdTexturePackEntry e;
  // A leftover value, so that the 0 expected below proves the record is cleared for the ambiguous
  // answer 2 too.
  e.hash = 5;
  EXPECT_EQ(hd_texture_pack_lookup(p.get(), 0xAB, 1, &e), 2);
  EXPECT_EQ(e.hash, 0u);
  EXPECT_EQ(e.path, nullptr);
  // Asked by hash alone, the pack still reports the texture although no entry of it is usable.
  EXPECT_EQ(hd_texture_pack_has_texture(p.get(), 0xAB), 1);
  // The entry keeps the first file in path order.
  EXPECT_EQ(p->entries.at(hdtex::catalogue_key(0xAB, 1)).path, (dir / "00ab-1.png").string());
}

TEST(HdPackCatalog, RefusalsGiveTheirTexts) {
  EnvGuard env("TOVRIK_HD_TEXTURE_ROOT");
  unsetenv("TOVRIK_HD_TEXTURE_ROOT");
  fs::path dir = tovrik_test_dir();
  EXPECT_EQ(create_error(""), "HD asset root is unset (TOVRIK_HD_TEXTURE_ROOT)");
  EXPECT_EQ(create_error(nullptr), "HD asset root is unset (TOVRIK_HD_TEXTURE_ROOT)");
  // A variable that is set but empty counts as unset.
  setenv("TOVRIK_HD_TEXTURE_ROOT", "", 1);
  EXPECT_EQ(create_error(""), "HD asset root is unset (TOVRIK_HD_TEXTURE_ROOT)");

  // Cut to the capacity, always terminated.
  HdTexturePack* p = nullptr;
  // Ten bytes hold the nine characters "HD asset " and the terminator.
  char small[10];
  EXPECT_EQ(hd_texture_pack_create("", &p, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "HD asset ");

  // The root is a real directory here, so the refusal can only come from the null out pointer. The
  // second call has nowhere to put the message either and must still return 0.
  char buf[64] = "stale";
  EXPECT_EQ(hd_texture_pack_create(dir.c_str(), nullptr, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "out_pack is null");
  EXPECT_EQ(hd_texture_pack_create(dir.c_str(), nullptr, nullptr, 0), 0);

  write_text(dir / "file", "x");
  EXPECT_EQ(create_error((dir / "file").c_str()), "HD asset root is not a directory");
  EXPECT_EQ(create_error((dir / "missing").c_str()), "HD asset root is not a directory");

  // Neither a Hashes.ini nor a numeric PNG, so neither layout is recognised.
  fs::create_directories(dir / "plain");
  write_text(dir / "plain" / "readme.txt", "x");
  EXPECT_EQ(create_error((dir / "plain").c_str()), "no numeric PNGs or Hashes.ini + replacement directory found");

  // Both names match the suffix whatever their letter case. The pack is refused although only the
  // second folder holds a PNG: the choice isn't made by content.
  fs::create_directories(dir / "two" / "A-texture-replacements");
  fs::create_directories(dir / "two" / "b-Texture-Replacements");
  write_text(dir / "two" / "Hashes.ini", "");
  write_small_png(dir / "two" / "b-Texture-Replacements" / "1-2.png");
  EXPECT_EQ(create_error((dir / "two").c_str()),
            "pack root must contain exactly one *-texture-replacements directory");
  fs::create_directories(dir / "none");
  write_text(dir / "none" / "Hashes.ini", "");
  fs::create_directories(dir / "none" / "texture-replacements");  // lacks the leading '-'
  EXPECT_EQ(create_error((dir / "none").c_str()),
            "pack root must contain exactly one *-texture-replacements directory");

  // Exactly one replacement folder, so the layout check passes and the search for PNGs is what
  // fails. The 1-2 line in Hashes.ini doesn't make up for the absent file.
  fs::create_directories(dir / "empty" / "x-texture-replacements");
  write_text(dir / "empty" / "Hashes.ini", "1-2=name\n");
  write_text(dir / "empty" / "x-texture-replacements" / "notes.txt", "x");
  EXPECT_EQ(create_error((dir / "empty").c_str()), "replacement directory has no numeric PNGs");
}

TEST(HdPackCatalog, ReplacementFolderLayoutAndTheEnvironmentRoot) {
  EnvGuard env("TOVRIK_HD_TEXTURE_ROOT");
  fs::path base = tovrik_test_dir();
  fs::path dir = base / "root";
  fs::create_directories(dir / "b-Texture-Replacements");
  fs::create_directories(dir / "-texture-replacements.txt");  // the suffix must end the name
  write_text(dir / "Hashes.ini", "1-2=Sky\n");
  write_small_png(dir / "b-Texture-Replacements" / "1-2.png");
  write_small_png(dir / "b-Texture-Replacements" / "3-4.png");
  // The trailing slash must be gone from the root reported below.
  setenv("TOVRIK_HD_TEXTURE_ROOT", (dir.string() + "/").c_str(), 1);
  HdTexturePack* raw = nullptr;
  // A null root falls back to the environment variable, and a null error buffer is accepted on
  // success as well.
  ASSERT_EQ(hd_texture_pack_create(nullptr, &raw, nullptr, 0), 1);
  PackPtr p(raw);
  HdTexturePackInfo info;
  hd_texture_pack_get_info(p.get(), &info);
  EXPECT_EQ(std::string(info.root), dir.string());
  EXPECT_EQ(std::string(info.replacement_dir), (dir / "b-Texture-Replacements").string());
  EXPECT_EQ(info.png_files, 2u);
  EXPECT_EQ(info.hashes_ini_entries, 1u);
  HdTexturePackEntry e;
  ASSERT_EQ(hd_texture_pack_lookup(p.get(), 1, 2, &e), 1);
  EXPECT_STREQ(e.alias, "Sky");

  // A folder named exactly "-texture-replacements" qualifies; a relative root is made absolute and normal.
  fs::path dir2 = base / "rel";
  fs::create_directories(dir2 / "-texture-replacements");
  write_text(dir2 / "Hashes.ini", "");
  write_small_png(dir2 / "-texture-replacements" / "9-9.png");
  // The working directory belongs to the whole process. It is restored before the ASSERT on q,
  // because a failed ASSERT returns at once and would leave later tests running in dir2.
  fs::path cwd = fs::current_path();
  fs::current_path(dir2);
  // No folder "sub" is created in dir2, so the root comes out right only if "sub/.." is cancelled
  // in the path's text.
  PackPtr q = open_pack("./sub/../");
  fs::current_path(cwd);
  ASSERT_TRUE(q);
  hd_texture_pack_get_info(q.get(), &info);
  EXPECT_EQ(std::string(info.root), dir2.string());
  // A null pack must clear the record, which still holds q's root from the call above; a null
  // record must simply be tolerated.
  hd_texture_pack_get_info(nullptr, &info);
  EXPECT_EQ(info.root, nullptr);
  hd_texture_pack_get_info(q.get(), nullptr);
}

TEST(HdPackCatalog, HashesIniLines) {
  fs::path dir = tovrik_test_dir();
  make_flat_pack(dir / "pack", {"a-1", "b-2", "c-3", "d-4", "e-5", "f-6", "10-index", "11-7"});
  // Flat layout with no Hashes.ini of its own: the parent's is read.
  write_text(dir / "Hashes.ini",
             "# comment\n"
             "[section]\n"
             "   \n"
             "a-1 = Sky = blue \r\n"
             "b-2=\n"
             "c-3\n"
             "zz-3=bad key\n"
             " [d-4=skipped]\n"
             "#e-5=skipped\n"
             "f-6=first\n"
             "F-0006=second\n"
             "10-INDEX=\tAny palette\t\n"
             "99-99=no png\n"
             "11-7=last line without a feed");
  PackPtr p = open_pack(dir / "pack");
  ASSERT_TRUE(p);
  struct Want {
    uint32_t hash, clut;
    const char* alias;
  } wants[] = {{0xa, 1, "Sky = blue"}, {0xb, 2, ""},           {0xc, 3, ""},
               {0xd, 4, ""},           {0xe, 5, ""},           {0xf, 6, "second"},
               {0x10, 0xFFFFFFFF, "Any palette"}, {0x11, 7, "last line without a feed"}};
  // Every PNG is found whether or not it has an annotation; without one the alias is an empty
  // string, not null. "a-1 = Sky = blue \r\n" splits at its first '=' and is trimmed on both
  // sides, carriage return included, while F-0006 replaces f-6 as the later line for the same key.
  for (const Want& w : wants) {
    HdTexturePackEntry e;
    ASSERT_EQ(hd_texture_pack_lookup(p.get(), w.hash, w.clut, &e), 1) << w.hash;
    EXPECT_STREQ(e.alias, w.alias) << w.hash;
  }
  HdTexturePackInfo info;
  hd_texture_pack_get_info(p.get(), &info);
  // b-2 has an empty name and is not counted, f-6 and F-0006 count once, and 99-99 counts although
  // it has no PNG.
  EXPECT_EQ(info.hashes_ini_entries, 5u);  // a-1, f-6, 10-index, 99-99, 11-7

  // The root's own Hashes.ini wins over the parent's.
  write_text(dir / "pack" / "Hashes.ini", "a-1=own\n");
  PackPtr q = open_pack(dir / "pack");
  ASSERT_TRUE(q);
  HdTexturePackEntry e;
  ASSERT_EQ(hd_texture_pack_lookup(q.get(), 0xa, 1, &e), 1);
  EXPECT_STREQ(e.alias, "own");
  // The two packs differ only in their aliases, which take no part in the identity.
  EXPECT_EQ(hd_texture_pack_identity(q.get()), hd_texture_pack_identity(p.get()));
}

TEST(HdPackCatalog, HashesIniIsBoundedByLineAndFileSize) {
  fs::path dir = tovrik_test_dir();
  make_flat_pack(dir / "pack", {"a-1", "b-2", "c-3"});
  // A 4096-byte line is read, a 4097-byte one skipped without holding it; the next line still counts.
  std::string kept = "a-1=" + std::string(4092, 'k');
  // The limit covers the text without its line feed: 4 + 4092 = 4096 bytes for a-1 above, 4 + 4093
  // = 4097 here.
  std::string skipped = "b-2=" + std::string(4093, 's');
  write_text(dir / "pack" / "Hashes.ini", kept + "\n" + skipped + "\n" + "c-3=after\n");
  PackPtr p = open_pack(dir / "pack");
  ASSERT_TRUE(p);
  HdTexturePackEntry e;
  hd_texture_pack_lookup(p.get(), 0xa, 1, &e);
  EXPECT_EQ(std::string(e.alias), std::string(4092, 'k'));
  hd_texture_pack_lookup(p.get(), 0xb, 2, &e);
  EXPECT_STREQ(e.alias, "");
  hd_texture_pack_lookup(p.get(), 0xc, 3, &e);
  EXPECT_STREQ(e.alias, "after");

  // 64 MiB are read; one byte more gives no annotations at all, and the pack still opens.
  fs::path ini = dir / "pack" / "Hashes.ini";
  write_text(ini, "c-3=big\n");
  // Growing the file fills it with zero bytes. After the 8 bytes of "c-3=big\n" they form one
  // enormous line, which is skipped like any overlong one, so the alias before it survives.
  fs::resize_file(ini, 64ull << 20);
  p = open_pack(dir / "pack");
  ASSERT_TRUE(p);
  hd_texture_pack_lookup(p.get(), 0xc, 3, &e);
  EXPECT_STREQ(e.alias, "big");
  fs::resize_file(ini, (64ull << 20) + 1);
  p = open_pack(dir / "pack");
  ASSERT_TRUE(p);
  hd_texture_pack_lookup(p.get(), 0xc, 3, &e);
  EXPECT_STREQ(e.alias, "");
  HdTexturePackInfo info;
  hd_texture_pack_get_info(p.get(), &info);
  EXPECT_EQ(info.hashes_ini_entries, 0u);
  fs::remove(ini);
}

TEST(HdPackCatalog, IdentityDependsOnlyOnTheKeySet) {
  fs::path dir = tovrik_test_dir();
  make_flat_pack(dir / "one", {"1-2", "ab-index", "ffff-10"});
  write_text(dir / "one" / "Hashes.ini", "1-2=x\n");
  // The same three keys as in "one", spelled with padding and other letter case and without a
  // Hashes.ini. "three" adds a key and "four" lacks one, so both must differ.
  make_flat_pack(dir / "two", {"0000ffff-0010", "AB-INDEX", "00000001-00000002"});
  make_flat_pack(dir / "three", {"1-2", "ab-index", "ffff-10", "ffff-11"});
  make_flat_pack(dir / "four", {"1-2", "ab-index"});
  PackPtr a = open_pack(dir / "one"), b = open_pack(dir / "two"), c = open_pack(dir / "three"),
          d = open_pack(dir / "four");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(hd_texture_pack_identity(a.get()), hd_texture_pack_identity(b.get()));
  EXPECT_NE(hd_texture_pack_identity(a.get()), hd_texture_pack_identity(c.get()));
  EXPECT_NE(hd_texture_pack_identity(a.get()), hd_texture_pack_identity(d.get()));
  EXPECT_EQ(hd_texture_pack_identity(a.get()), fnv1a_keys({0x100000002ull, 0xFFFF00000010ull, 0xABFFFFFFFFull}));
}

TEST(HdPackCatalog, NullPackQueries) {
  HdTexturePackEntry e;
  // -1 sets a null pack apart from the other lookup answers: 0 for a miss, 1 for a hit and 2 for
  // an ambiguous key.
  EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, &e), -1);
  EXPECT_EQ(hd_texture_pack_has_texture(nullptr, 1), 0);
  EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
  hd_texture_pack_destroy(nullptr);
}
