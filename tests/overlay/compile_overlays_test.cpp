// Our overlay compiler (tools/overlay/compile_overlays.py) on a capture file the runtime wrote of our guest window:
// its shards, built from the overlay_toolchain/ the build stages beside the program, land in the tier folder the
// loader reads for the runtime's hash of the same game.toml and run natively; a second run, from the source tree,
// skips them, and later runs build again the pairs that are not whole; a kuseg entry goes to seg-kuseg; a damaged
// capture file fails the run.
#include <functional>
#include <regex>

#include "capture_fixture.h"
#include "config/config_hash.h"
#include "config/game_config.h"
#include "dispatch_rig.h"

namespace {

using namespace capfix;

struct CompileRun {
  uint32_t exit_code;
  std::vector<std::string> lines;
};

// The compiler from the source tree, or (`staged`) as the build staged it beside the program, with the staged
// folder's own python link and headers, as the overlay set-up's command runs it.
CompileRun compile(const std::vector<std::string>& extra, bool staged = false) {
  const std::string tc = TOVRIK_OVERLAY_TOOLCHAIN;
  std::vector<std::string> argv = {PYTHON3, TOVRIK_SOURCE_DIR "/tools/overlay/compile_overlays.py"};
  if (staged)
    argv = {tc + "/python/bin/python3", tc + "/compile_overlays.py", "--runtime-include", tc + "/include",
            "--recompiler", tc + "/codegen/codegen.py", "--project-root", tc};
  argv.insert(argv.end(), extra.begin(), extra.end());
  CompileRun r{};
  PlatSpawnOptions opt;
  const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) { r.lines.emplace_back(l); }, nullptr,
                                     240000);
  r.exit_code = res.exit_code;
  return r;
}

std::vector<std::string> published(const CompileRun& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines)
    if (l.rfind("PSX_SHARD_PUBLISHED ", 0) == 0) out.push_back(l.substr(20));
  return out;
}

std::string joined(const CompileRun& r) {
  std::string s;
  for (const auto& l : r.lines) s += l + "\n";
  return s;
}

TEST(OverlayCompiler, CapturedGuestWindowBecomesShardsTheLoaderRuns) {
  Rig rig;
  rig.boot();
  overlay_capture_reset_for_test();
  const fs::path dir = scratch();
  ASSERT_EQ(overlay_capture_set_path((dir / "overlay_captures.json").c_str()), 1);

  // The window as a run leaves it: every word executed, both functions entered through kseg0, one also via kuseg.
  for (uint32_t a = OV_WINDOW_BASE; a < OV_WINDOW_BASE + OV_WINDOW_SIZE; a += 4) exec_at(a & 0x1FFFFF);
  entry_at(OV_OV_CRC32 & 0x1FFFFF, 1);
  entry_at(OV_OV_SORT & 0x1FFFFF, 1);
  entry_at(OV_OV_CRC32 & 0x1FFFFF, 0);
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint32_t> pages(words);
  capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, 0);
  ASSERT_NE(write_and_commit_snapshot(words, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                                      &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap, g_psx_ram,
                                      g_psx_ram_size, "test", overlay_capture_next_sequence()),
            0u);
  preserve_writer_stop();

  const fs::path toml = dir / "game.toml";
  std::ofstream(toml) << "[game]\nname = \"Compiler test\"\nid = \"TESTGAME\"\nexe = \"game.exe\"\n"
                         "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\n\n[recompiler]\n"
                         "seeds = \"seeds.toml\"\nhot_funcs = [\"0x80012340\"]\n";
  std::ofstream(dir / "seeds.toml") << "";
  const uint32_t cfg = TovrikV4::overlay_codegen_config_hash(TovrikV4::load_game_config(toml));
  char tag[64];
  std::snprintf(tag, sizeof tag, "cg18_0df37b5a_gc%08x_f2", cfg);
  const fs::path root = dir / "cache", tier = root / "TESTGAME" / "gcc" / "linux-x64" / tag;
  const std::vector<std::string> args = {"--captures", (dir / "overlay_captures.json").string(), "--game-toml",
                                         toml.string(), "--out-dir", root.string(), "--jobs", "2", "--compiler"};

  std::vector<std::string> gcc_args = args;
  gcc_args.push_back("gcc");
  const CompileRun first = compile(gcc_args, true);
  ASSERT_EQ(first.exit_code, 0u) << joined(first);
  ASSERT_FALSE(first.lines.empty());
  EXPECT_TRUE(std::regex_match(first.lines.back(), std::regex("PSX_SHARD_RESULT ok=2 failed=0 skipped=0 time_ms=\\d+")))
      << joined(first);
  std::vector<std::string> shards = published(first);
  std::sort(shards.begin(), shards.end());
  ASSERT_EQ(shards.size(), 2u) << joined(first);
  EXPECT_EQ(fs::path(shards[0]).parent_path(), tier) << shards[0];
  EXPECT_EQ(fs::path(shards[0]).filename().string().rfind("00100000_", 0), 0u) << shards[0];
  EXPECT_EQ(fs::path(shards[1]).parent_path(), tier / "seg-kuseg") << "the kuseg entry's shard";
  for (const auto& s : shards) {
    EXPECT_TRUE(fs::exists(s)) << s;
    EXPECT_TRUE(fs::exists(fs::path(s).replace_extension(".ranges"))) << s;
  }

  // The loader started for the same game.toml finds the shard and runs the window natively.
  overlay_loader_init(root.c_str(), "TESTGAME", cfg);
  const Counters c0 = Counters::now();
  rig.args_crc();
  ASSERT_TRUE(rig.call(OV_OV_CRC32));
  EXPECT_GE(Counters::now().native - c0.native, 1u) << "the compiled shard ran";

  // The source tree's compiler names the same shards: it skips what the staged one published.
  const CompileRun second = compile(gcc_args);
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_TRUE(published(second).empty());
  EXPECT_TRUE(std::regex_match(second.lines.back(),
                               std::regex("PSX_SHARD_RESULT ok=0 failed=0 skipped=2 time_ms=\\d+")))
      << joined(second);

  // A shard in the cache is skipped only when its pair is whole: one cut short or missing a part is built again
  // (the loader sets such pairs aside; this is the compiler's side, for a pair left in place).
  const fs::path lib0 = shards[0], lib1 = shards[1];
  const fs::path man0 = fs::path(lib0).replace_extension(".ranges"), man1 = fs::path(lib1).replace_extension(".ranges");
  const uintmax_t size0 = fs::file_size(lib0);
  const std::string text1 = read_text(man1);
  // Cut into a new file put in its place: this process has the library mapped, and the pages under a mapping must
  // not go.
  auto cut = [](const fs::path& p, uintmax_t n) {
    const fs::path tmp = p.string() + ".cut";
    fs::copy_file(p, tmp, fs::copy_options::overwrite_existing);
    fs::resize_file(tmp, n);
    fs::rename(tmp, p);
  };
  struct {
    const char* name;
    std::function<void()> damage;
    std::vector<fs::path> rebuilt;
  } rounds[] = {
      {"a library cut to half, a manifest cut inside a line",
       [&] {
         cut(lib0, size0 / 2);
         cut(man1, text1.rfind("\nR ") + 4);
       },
       {lib0, lib1}},
      {"an empty manifest beside a whole pair", [&] { cut(man0, 0); }, {lib0}},
      {"an empty library, a manifest missing",
       [&] {
         cut(lib0, 0);
         fs::remove(man1);
       },
       {lib0, lib1}},
      {"a manifest without its last line feed", [&] { cut(man1, fs::file_size(man1) - 1); }, {lib1}},
  };
  for (const auto& r : rounds) {
    r.damage();
    const CompileRun again = compile(gcc_args);
    EXPECT_EQ(again.exit_code, 0u) << r.name << "\n" << joined(again);
    std::vector<std::string> built = published(again);
    std::sort(built.begin(), built.end());
    std::vector<std::string> want;
    for (const fs::path& p : r.rebuilt) want.push_back(p.string());
    EXPECT_EQ(built, want) << r.name << "\n" << joined(again);
    EXPECT_TRUE(std::regex_match(again.lines.back(),
                                 std::regex("PSX_SHARD_RESULT ok=" + std::to_string(want.size()) + " failed=0 skipped=" +
                                            std::to_string(2 - want.size()) + " time_ms=\\d+")))
        << r.name << "\n" << joined(again);
    EXPECT_EQ(fs::file_size(lib0), size0) << r.name;
    EXPECT_EQ(read_text(man1).size(), text1.size()) << r.name;
  }

#ifdef BUILT_SHARDS_TCC_KSEG0
  std::vector<std::string> tcc_args = args;
  tcc_args.push_back("tcc");
  const CompileRun tcc = compile(tcc_args);
  EXPECT_EQ(tcc.exit_code, 0u) << joined(tcc);
  EXPECT_TRUE(std::regex_match(tcc.lines.back(), std::regex("PSX_SHARD_RESULT ok=2 failed=0 skipped=0 time_ms=\\d+")))
      << joined(tcc);
  for (const auto& s : published(tcc))
    EXPECT_EQ(s.rfind((root / "TESTGAME" / "tcc" / "linux-x64" / tag).string(), 0), 0u) << s;
#endif

  std::ofstream(dir / "damaged.json") << "[\n  {\n    \"schema\": \"tovrik overlay capture v3\",\n";
  std::vector<std::string> bad = gcc_args;
  bad[1] = (dir / "damaged.json").string();
  const CompileRun broken = compile(bad);
  EXPECT_NE(broken.exit_code, 0u);
  EXPECT_TRUE(std::regex_match(broken.lines.back(),
                               std::regex("PSX_SHARD_RESULT ok=0 failed=1 skipped=0 time_ms=\\d+")))
      << joined(broken);
}

}  // namespace
