// The loader's diagnostics: the JSON dumps (a fresh ring, field order, buffer margins), the fingerprint file with no
// records, the hot table while off, the dispatch probe's initial values and the status getter.
#include "dispatch_rig.h"
#include "overlay/overlay_controls.h"

namespace {

// Every key appears, in this order, in `json`.
void expect_key_order(const std::string& json, std::initializer_list<const char*> keys) {
  // Each search starts one character past the previous hit, so a key found only earlier in the
  // text counts as missing. Nesting is not looked at: a key inside a record satisfies the check as
  // well as one at the top level.
  size_t at = 0;
  for (const char* k : keys) {
    const size_t p = json.find(std::string("\"") + k + "\":", at);
    ASSERT_NE(p, std::string::npos) << k << " missing or out of order in " << json;
    at = p + 1;
  }
}

// No guest machine is booted and no shard is installed, so the values seen here are those left by
// start-up alone.
TEST(OverlayDiag, FreshLoaderDumps) {
  CacheTree tree;
  tree.init();
  char buf[512];
  const int n = overlay_loader_dump_native_ring(buf, sizeof buf);
  // The return value is the text length without the terminator.
  EXPECT_STREQ(buf, "{\"native_exec\":1,\"calls_total\":0,\"would_run\":0,\"in_progress\":\"0x00000000\",\"recent\":[]}");
  EXPECT_EQ(n, int(std::strlen(buf)));
  EXPECT_EQ(overlay_loader_dump_candidates(buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "[]");

  const fs::path file = scratch() / "fp.json";
  // Zero records still produce a file holding an empty array, so a reader gets valid JSON.
  EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 0u);
  EXPECT_EQ(read_text(file), "[]\n");

  // The 7s are markers: a getter that left its outputs alone would fail the two checks for 0.
  uint32_t addr = 7;
  uint64_t count = 7;
  overlay_loader_take_hot_native(&addr, &count);
  EXPECT_EQ(addr, 0u);
  EXPECT_EQ(count, 0u);

  uint32_t probe_pc = 1, found = 1;
  uint64_t probes = 1;
  int32_t ci = 0, nrange = 0, matched = 0, outcome = 0, in_range = 1;
  // The probe address is set in KSEG1 and read back as physical: 0xA0084010 & 0x1FFFFFFF =
  // 0x00084010.
  overlay_loader_cps_probe_set(0xA0084010u);
  overlay_loader_cps_probe_get(&probe_pc, &probes, &found, &ci, &nrange, &matched, &outcome, &in_range);
  EXPECT_EQ(probe_pc, 0x00084010u);
  EXPECT_EQ(probes, 0u);
  EXPECT_EQ(found, 0u);
  // The locals begin at 0 and the expected start values are negative, so an output the getter did
  // not write is caught.
  EXPECT_EQ(ci, -2);
  EXPECT_EQ(nrange, -1);
  EXPECT_EQ(matched, -1);
  EXPECT_EQ(outcome, -1);
  EXPECT_EQ(in_range, 0);

  int active = 0, registered = 9, checked = 9, out = 9, found_file = 9;
  // Both buffers are too small on purpose: game[8] keeps seven letters of TESTGAME plus the
  // terminator, and dir[16] keeps fifteen characters of the root.
  char dir[16], game[8];
  uint32_t list[4], crc = 9;
  overlay_loader_get_status(&active, &registered, &checked, dir, sizeof dir, game, sizeof game, list, 4, &out, &crc,
                            &found_file);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(registered, 0);
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(std::string(dir), tree.root.string().substr(0, 15)) << "cut to the buffer";
  EXPECT_STREQ(game, "TESTGAM");
  EXPECT_EQ(out, 0);
  EXPECT_EQ(found_file, 0);
}

TEST(OverlayDiag, DumpsKeepTheirFieldOrderAndStopAtTheirMargins) {
  Rig rig;
  rig.boot();
  // The shard goes into the tier folder before init, because start-up is what indexes the
  // libraries present there.
  install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), rig.tree.tier("gcc"));
  rig.tree.init();
  // Two calls are the least that can show the ring's order; they also give calls_total its value
  // of 2.
  for (int i = 0; i < 2; i++) {
    rig.args_crc();
    ASSERT_TRUE(rig.call(OV_OV_CRC32));
  }
  std::vector<char> big(1 << 16);
  // The dump's return value becomes the string's length. Both arguments are evaluated before the
  // string copies, so the buffer is already filled by then.
  std::string ring(big.data(), size_t(overlay_loader_dump_native_ring(big.data(), int(big.size()))));
  expect_key_order(ring, {"native_exec", "calls_total", "would_run", "in_progress", "recent", "addr", "crc", "frame",
                          "seq", "returned"});
  EXPECT_NE(ring.find("\"calls_total\":2,"), std::string::npos) << ring;
  EXPECT_NE(ring.find("{\"addr\":\"0x00100188\",\"crc\":\"0x"), std::string::npos) << ring;
  // A missing "seq":2 gives npos, the largest size_t, so the comparison fails in that case too.
  EXPECT_LT(ring.find("\"seq\":2,"), ring.find("\"seq\":1,")) << "newest first";

  std::string cands(big.data(), size_t(overlay_loader_dump_candidates(big.data(), int(big.size()))));
  expect_key_order(cands, {"addr", "state", "nranges", "crc", "live", "match", "val_gen", "gen", "dll",
                           "diff_passes"});
  // rfind with position 0 can match at the very start only, which makes this a prefix test.
  EXPECT_EQ(cands.rfind("[{\"addr\":\"0x00100", 0), 0u) << cands;
  EXPECT_NE(cands.find("\"match\":1"), std::string::npos);

  std::string at(big.data(), size_t(overlay_loader_dump_candidates_at(OV_OV_CRC32, big.data(), int(big.size()))));
  expect_key_order(at, {"index", "addr", "seg", "state", "nranges", "crc", "live", "match", "val_gen", "gen", "dll",
                        "diff_passes", "device_touch"});
  EXPECT_NE(at.find("\"addr\":\"0x00100188\",\"seg\":\"0x80000000\""), std::string::npos) << at;
  EXPECT_EQ(at.find("},{"), std::string::npos) << "one candidate at that address";

  // The lookup uses the KSEG1 address while the manifest entry is 0x80100188; both reduce to
  // physical 0x00100188.
  std::string lazy(big.data(), size_t(overlay_loader_dump_lazy_at(0xA0100188u, big.data(), int(big.size()))));
  expect_key_order(lazy, {"recovered_region", "entries", "li", "ci", "region", "entry", "file", "funcs", "indexed",
                          "loaded", "crc", "live", "match", "contains"});
  EXPECT_NE(lazy.find("\"recovered_region\":\"0x00100000\""), std::string::npos) << lazy;
  EXPECT_NE(lazy.find("\"entry\":\"0x80100188\",\"file\":\"00100000_"), std::string::npos) << lazy;
  EXPECT_NE(lazy.find("\"loaded\":1,"), std::string::npos) << lazy;
  EXPECT_NE(lazy.find("\"match\":1,\"contains\":1}"), std::string::npos) << lazy;

  // Margins: a producer stops adding records while too little of the buffer is left, and never writes past it.
  struct {
    const char* name;
    int (*dump)(char*, int);
    // The size told to the producer, which is 16 bytes less than what the test allocates.
    int size;
    const char* tail;
  } rows[] = {
      {"ring, room for one record", overlay_loader_dump_native_ring, 240, "}]}"},
      {"ring, no room for a record", overlay_loader_dump_native_ring, 200, "[]}"},
      {"candidates, room for one", overlay_loader_dump_candidates, 200, "}]"},
      {"candidates, none", overlay_loader_dump_candidates, 150, "[]"},
  };
  for (auto& r : rows) {
    // The last 16 bytes are a guard: for size 240 the vector has 256 bytes, and indices 240 to 255
    // must still be '#' afterwards.
    std::vector<char> b(size_t(r.size) + 16, '#');
    const int n = r.dump(b.data(), r.size);
    // An assertion that stops the test, because n becomes the length of a string read from b.
    ASSERT_LT(n, r.size) << r.name;
    const std::string s(b.data(), size_t(n));
    EXPECT_EQ(s.substr(s.size() - std::strlen(r.tail)), r.tail) << r.name << ": " << s;
    // The ring dump opens with a brace of its own, which is subtracted: one record gives 2 - 1 =
    // 1. A candidate dump opens with a bracket, so nothing is subtracted.
    EXPECT_LE(std::count(s.begin(), s.end(), '{') - (s[0] == '{'), 1) << r.name;
    for (int k = r.size; k < r.size + 16; k++) EXPECT_EQ(b[size_t(k)], '#') << r.name << ": written past the end";
  }
  char tiny[8];
  // As with snprintf, a result larger than the buffer tells the caller the text was cut, while the
  // eighth byte still ends the string.
  EXPECT_GT(overlay_loader_dump_native_ring(tiny, sizeof tiny), int(sizeof tiny)) << "the length asked for";
  EXPECT_EQ(tiny[7], '\0');
}

}  // namespace
