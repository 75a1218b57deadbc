// The generate action: progress lines, failure notes, the refusals before any process starts, the disc-set tool,
// and whole runs of a stand-in CLI (its arguments, exit codes, the stamp and the setup files).
#include <chrono>
#include <ctime>
#include <map>

#include "codegen_host/host_fixture.h"
#include "platform/plat_process.h"

using namespace codegen_host;

namespace {

struct Reported {
  float fraction;
  std::string text;
  bool has_text;
};

// A null text is noted apart from an empty one, because a report may carry a fraction without any
// text.
void record(void* user, float fraction, const char* text) {
  static_cast<std::vector<Reported>*>(user)->push_back({fraction, text ? text : "", text != nullptr});
}

}  // namespace

// A fraction of -1 stands for a report with no usable percentage. A message wins over the phase
// name, and an empty log message or an unknown event reports nothing.
TEST_F(HostTest, ProgressLines) {
  struct Case {
    const char* name;
    const char* line;
    int reports;
    float fraction;
    const char* text;
  } cases[] = {
      {"phase with pct", R"({"event":"phase","phase":"bios","pct":0.5})", 1, 0.5f, "bios"},
      {"phase with message", R"({"event":"phase","phase":"bios","pct": 0.5,"message":"Compiling"})", 1, 0.5f,
       "Compiling"},
      {"string pct", R"({"event":"phase","pct":"half"})", 1, -1.0f, nullptr},
      {"empty log", R"({"event":"log","message":""})", 0, 0, nullptr},
      {"log", R"({"event":"log","message":"a \"quoted\" word"})", 1, -1.0f, "a \"quoted\" word"},
      {"error", R"({"event":"error","message":"boom"})", 1, -1.0f, "boom"},
      {"other event", R"({"event":"tick","message":"x"})", 0, 0, nullptr},
      {"plain line", "Compiling stuff", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Reported> got;
    handle_progress_line(c.line, record, &got);
    ASSERT_EQ(static_cast<int>(got.size()), c.reports) << c.name;
    // With no report expected the vector is empty, so got[0] below must not be touched.
    if (!c.reports) continue;
    EXPECT_FLOAT_EQ(got[0].fraction, c.fraction) << c.name;
    EXPECT_EQ(got[0].has_text, c.text != nullptr) << c.name;
    if (c.text) {
      EXPECT_EQ(got[0].text, c.text) << c.name;
    }
  }
}

// Two notes are kept: last follows the output, and last_error holds on to the most recent failure.
// After a traceback header the error is the exception line, not the indented File line, and the
// blank line that follows replaces neither.
TEST_F(HostTest, FailureNotes) {
  CliNotes n;
  cli_tail_note(&n, R"({"event":"error","message":"boom"})");
  EXPECT_EQ(n.last_error, "boom");
  cli_tail_note(&n, "Traceback (most recent call last):");
  cli_tail_note(&n, "  File \"x.py\", line 1");
  cli_tail_note(&n, "ValueError: bad");
  cli_tail_note(&n, "");
  EXPECT_EQ(n.last_error, "ValueError: bad");
  EXPECT_EQ(n.last, "ValueError: bad");
  // An ordinary event after the failure moves last on to "done" but must not wipe the error that
  // explains the exit.
  cli_tail_note(&n, R"({"event":"phase","message":"done"})");
  EXPECT_EQ(n.last, "done");
  EXPECT_EQ(n.last_error, "ValueError: bad");
  cli_tail_note(&n, std::string(600, 'x'));
  // An overlong line is cut: of 600 characters 479 are kept.
  EXPECT_EQ(n.last.size(), 479u);
}

TEST_F(HostTest, ResultLineNamesTheToolchain) {
  fs::path bin = dir_ / "pack/bin";
  fs::create_directories(bin);
  // The line is parsed with no reporter at all, so the toolchain folder must be taken up even when
  // nobody listens to progress.
  handle_progress_line(R"({"event":"result","toolchain_bin":")" + bin.string() + "\"}", nullptr, nullptr);
  EXPECT_EQ(std::string(g_cli_toolchain_bin), bin.string());
  std::string keep;
  // The CLI names the bin folder, while the variable gives its parent: pack/bin becomes pack.
  EXPECT_EQ(std::string(host_getenv("TOVRIK_TOOLCHAIN_DIR", &keep)), (dir_ / "pack").string());
}

// Fills by hand the globals that apply would set, so the generate action can be tested without the
// launcher record. The project sits beside the folder TMPDIR names, not inside it, since a project
// in the temporary folder is refused.
class GenerateTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    root_ = make_project(dir_ / "proj");
    log_ = dir_ / "cli-args.txt";
    // A stand-in CLI: records its arguments, prints what GEN_OUTPUT holds, exits with GEN_EXIT.
    write_text(root_ / "tovrik/tovrik_cli.py",
               "import os, sys\n"
               "open(" + quoted(log_.string()) + ", 'a').write('\\n'.join(sys.argv[1:]) + '\\n--\\n')\n"
               "sys.stdout.write(os.environ.get('GEN_OUTPUT', ''))\n"
               "sys.exit(int(os.environ.get('GEN_EXIT', '0')))\n");
    write_text(root_ / "tovrik/tools/new_project_layout/update_disc_set.py",
               "import sys\nopen(" + quoted((dir_ / "discset.txt").string()) +
                   ", 'w').write('\\n'.join(sys.argv[1:]))\n");
    copy_fit(g_project_root, sizeof g_project_root, root_.c_str());
    copy_fit(g_cli_path, sizeof g_cli_path, (root_ / "tovrik/tovrik_cli.py").c_str());
    copy_fit(g_game_toml, sizeof g_game_toml, (root_ / "game.toml").c_str());
    copy_fit(g_python, sizeof g_python, real_python().c_str());
    ::setenv("ONDREL_PYTHON", real_python().c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    cfg_.cmake_target = "t";
    cfg_.exe_basename = "game";
    cfg_.game_dispatch_source = "generated/TVRK_000.01_dispatch.c";
    // g_cfg points into this fixture, so it is valid only while the test object lives.
    g_cfg = &cfg_;
    g_ready = 1;
    write_text(root_ / "disc.cue", "cue");
    fs::current_path(dir_);
  }
  void TearDown() override {
    for (const char* v : {"GEN_OUTPUT", "GEN_EXIT", "TMPDIR"}) ::unsetenv(v);
    HostTest::TearDown();
  }
  // The result is pasted into Python source as a string literal, so the text must hold no quote or
  // backslash of its own.
  static std::string quoted(const std::string& s) { return "'" + s + "'"; }

  int generate(std::string* err_out, std::vector<Reported>* reports = nullptr) {
    char out[512] = "", err[256] = "";
    std::vector<Reported> local;
    int ok = host_prepare_generate((root_ / "disc.cue").c_str(), out, sizeof out, err, sizeof err, record,
                                   reports ? reports : &local);
    *err_out = err;
    // out_ changes only on success; after a refusal it still holds the path of the last run that
    // worked.
    if (ok) out_ = out;
    return ok;
  }

  fs::path root_, log_;
  std::string out_;
  CodegenHostConfig cfg_{};
};

TEST_F(GenerateTest, SuccessPassesTheArgumentsAndWritesStampAndSetup) {
  ::setenv("GEN_OUTPUT", "{\"event\":\"phase\",\"phase\":\"bios\",\"pct\":0.5}\nplain\n", 1);
  std::string err;
  std::vector<Reported> reports;
  ASSERT_EQ(generate(&err, &reports), 1) << err;
  EXPECT_EQ(out_, (root_ / "disc.cue").string());
  std::string args = read_text(log_);
  // The whole argument list is compared, so an added or reordered option fails too. The marker is
  // the dispatch source without its folder: generated/TVRK_000.01_dispatch.c becomes
  // TVRK_000.01_dispatch.c.
  EXPECT_EQ(args, "generate\n--project-root\n" + root_.string() + "\n--config\n" + (root_ / "game.toml").string() +
                      "\n--disc\n" + (root_ / "disc.cue").string() +
                      "\n--gen-marker\nTVRK_000.01_dispatch.c\n--json-progress\n--\n")
      << "no --bios for the built-in BIOS";
  long stamp = std::stol(read_text(root_ / ".tovrik_last_generate"));
  // The stamp holds seconds since the epoch, and a few seconds are allowed for the run itself.
  EXPECT_LE(std::labs(stamp - static_cast<long>(std::time(nullptr))), 5);
  EXPECT_EQ(read_text(root_ / "disc.cfg"), (root_ / "disc.cue").string() + "\n");
  EXPECT_FALSE(fs::exists(root_ / ".tovrik_write_probe"));
  bool saw_bios = false;
  // The host adds reports of its own around those of the CLI, so the phase line is searched for
  // instead of expected at a fixed place.
  for (const Reported& r : reports) saw_bios |= r.text == "bios" && r.fraction == 0.5f;
  EXPECT_TRUE(saw_bios);
  EXPECT_EQ(reports.back().text, "Generate complete");

  write_text(root_ / "bios.bin", "b");
  // The staged name is relative and the file lies in the project root, while the working folder is
  // its parent. The argument must therefore be resolved against the project.
  copy_fit(g_wizard_bios, sizeof g_wizard_bios, "bios.bin");
  fs::remove(log_);
  ASSERT_EQ(generate(&err), 1) << err;
  EXPECT_NE(read_text(log_).find("--bios\n" + (root_ / "bios.bin").string() + "\n"), std::string::npos);
  copy_fit(g_wizard_bios, sizeof g_wizard_bios, "gone.bin");
  EXPECT_EQ(generate(&err), 0);
  EXPECT_EQ(err, "Staged BIOS not found: gone.bin");
}

// Exit 3 means a failed disc check and has its own wording, with the CLI's last line added if
// there was one. Other codes are quoted by number, and an error event is preferred to later plain
// output: "boom" is shown, not "last words". The traceback case ends without a newline, so an
// unfinished last line has to count as well.
TEST_F(GenerateTest, ExitCodesAndNotes) {
  struct Case {
    const char* output;
    const char* exit;
    const char* err;
  } cases[] = {
      {"", "3", "Disc verification failed (wrong dump)."},
      {"serial SLUS_000.01 is not TVRK_000.01\n", "3", "Disc verification failed: serial SLUS_000.01 is not TVRK_000.01"},
      {"{\"event\":\"error\",\"message\":\"boom\"}\nlast words\n", "2", "tovrik generate failed (exit 2): boom"},
      {"Traceback (most recent call last):\nValueError: bad", "1", "tovrik generate failed (exit 1): ValueError: bad"},
      {"", "4", "tovrik generate failed (exit 4)."},
  };
  for (const Case& c : cases) {
    ::setenv("GEN_OUTPUT", c.output, 1);
    ::setenv("GEN_EXIT", c.exit, 1);
    std::string err;
    EXPECT_EQ(generate(&err), 0) << c.err;
    EXPECT_EQ(err, c.err);
  }
  // No failed run may leave a stamp, because a later apply would take it for a completed generate.
  EXPECT_FALSE(fs::exists(root_ / ".tovrik_last_generate"));
}

TEST_F(GenerateTest, RefusalsBeforeAnyProcessStarts) {
  std::string err;
  g_ready = 0;
  EXPECT_EQ(generate(&err), 0);
  EXPECT_EQ(err, "Local codegen tools are not available.");
  g_ready = 1;
  char out[64], e[256];
  // Null for the reporter and its user pointer is accepted here; the empty disc path is what gets
  // refused.
  EXPECT_EQ(host_prepare_generate("", out, sizeof out, e, sizeof e, nullptr, nullptr), 0);
  EXPECT_STREQ(e, "No disc selected.");
  ::setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(generate(&err), 0);
  EXPECT_EQ(err.rfind("This game is running from a temporary folder (" + root_.string() + ")", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(log_)) << "the CLI ran";
}

// The stored set is replaced by each persist call and read by the update that follows, so the two
// must run in this order.
TEST_F(GenerateTest, DiscSetToolRunsForTwoDiscsOrMore) {
  const char* one[] = {"a.cue"};
  host_persist_setup_discs(nullptr, one, 1, nullptr);
  host_update_disc_set(nullptr, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "discset.txt"));
  const char* two[] = {"a.cue", "b.cue"};
  host_persist_setup_discs(nullptr, two, 2, nullptr);
  std::vector<Reported> reports;
  host_update_disc_set(record, &reports);
  EXPECT_EQ(read_text(dir_ / "discset.txt"), "--game-toml\n" + (root_ / "game.toml").string() + "\na.cue\nb.cue");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Recording the disc set…");
  const char* gap[] = {"a.cue", "", "c.cue"};
  host_persist_setup_discs(nullptr, gap, 3, nullptr);
  // The file left by the two-disc run has to go first, or its presence would say nothing about the
  // set with a gap.
  fs::remove(dir_ / "discset.txt");
  host_update_disc_set(nullptr, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "discset.txt")) << "a gap in the set runs nothing";
}

// Our CLI itself through the generate callback: the demo's disc from our disc builder, our generator and kernel.
// Generate refuses a project in the temporary folder, where a build under /tmp keeps its scratch folders.
TEST_F(HostTest, RealGenerateWritesTheTitleAndBiosSources) {
  std::string why;
  const fs::path project = tovrik_test_dir(TestDirPlace::not_temporary, &why);
  if (project.empty()) GTEST_SKIP() << why;
  const fs::path root = fs::canonical(project) / "real";
  write_text(root / "game.toml", std::string("[game]\nid = \"TVRK-00001\"\n[recompiler]\nseeds = \"") +
                                     TOVRIK_SOURCE_DIR + "/demo/title.json\"\n");
  fs::create_directories(root / "tovrik/tools/new_project_layout");
  const std::string tools = std::string(TOVRIK_SOURCE_DIR) + "/tools/codegen/";
  // The project links to the tools in the source tree instead of copying them, so the test runs
  // the CLI as it stands there. The kernel link points to the build tree and needs the kernel to
  // have been built.
  fs::create_symlink(tools + "tovrik_cli.py", root / "tovrik/tovrik_cli.py");
  fs::create_symlink(tools + "tools/new_project_layout/update_disc_set.py",
                    root / "tovrik/tools/new_project_layout/update_disc_set.py");
  fs::create_symlink(std::string(TOVRIK_BINARY_DIR) + "/kernel", root / "tovrik/kernel");
  CodegenHostConfig cfg{};
  cfg.cmake_target = "t";
  cfg.exe_basename = "game";
  cfg.game_dispatch_source = "generated/TVRK_000.01_dispatch.c";
  g_cfg = &cfg;
  g_ready = 1;
  copy_fit(g_project_root, sizeof g_project_root, root.c_str());
  copy_fit(g_cli_path, sizeof g_cli_path, (root / "tovrik/tovrik_cli.py").c_str());
  copy_fit(g_game_toml, sizeof g_game_toml, (root / "game.toml").c_str());
  copy_fit(g_python, sizeof g_python, real_python().c_str());
  const std::string demo = std::string(TOVRIK_BINARY_DIR) + "/demo/demo.cue";
  // Two wizard discs: the disc-set tool records both in the title description before generating.
  const char* discs[] = {demo.c_str(), "/discs/second disc.cue"};
  // The set must be stored before the generate call, which writes it into game.toml. Only the
  // first disc is read; the second is just a recorded path, and its space checks the quoting.
  host_persist_setup_discs(nullptr, discs, 2, nullptr);

  char out[512] = "", err[256] = "";
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(host_prepare_generate(demo.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
  std::printf("generate of the demo disc: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0)
                                         .count()));
  EXPECT_EQ(std::string(out), demo);
  EXPECT_TRUE(fs::is_regular_file(root / "generated/TVRK_000.01_dispatch.c"));
  EXPECT_TRUE(fs::is_regular_file(root / "generated/TVRK_000.01_funcs_000.c"));
  EXPECT_TRUE(fs::is_regular_file(root / "tovrik/generated/OpenBIOS_full.c"));
  EXPECT_NE(read_text(root / "tovrik/generated/OpenBIOS_dispatch.c").find("OpenBIOS_psx_bios_backend"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(root / ".tovrik_last_generate"));
  EXPECT_EQ(read_text(root / "disc.cfg"), demo + "\n");
  EXPECT_EQ(tovrik_codegen_host_sources_missing(&cfg), 0);
  const std::string toml = read_text(root / "game.toml");
  EXPECT_NE(toml.find("discs = [\"" + demo + "\", \"/discs/second disc.cue\"]"), std::string::npos) << toml;

  // A project whose build splits the title's bodies over three files (an earlier generate left them): the next
  // generate writes three again, each body in one of them, so that the build never compiles a stale file beside
  // the new ones.
  const auto bodies = [&](int files) {
    std::map<std::string, int> seen;
    for (int k = 0; k < files; ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "generated/TVRK_000.01_funcs_%03d.c", k);
      const std::string text = read_text(root / name);
      // Finding the planted word would mean that the generator left an old file in place.
      EXPECT_EQ(text.find("stale"), std::string::npos) << name;
      for (size_t at = text.find("\nvoid func_"); at != std::string::npos; at = text.find("\nvoid func_", at + 1))
        if (text.compare(text.find('(', at), 17, "(CPUState* ctx) {") == 0) ++seen[text.substr(at + 1, 18)];
    }
    return seen;
  };
  const std::map<std::string, int> one_file = bodies(1);
  // Without a fair number of bodies the comparison further down could pass on two empty maps.
  ASSERT_GT(one_file.size(), 10u);
  EXPECT_FALSE(fs::exists(root / "generated/TVRK_000.01_funcs_001.c"));
  // The number of files already there tells the generator how to split. This one also defines a
  // body, which would be counted twice if the file survived beside the new ones.
  write_text(root / "generated/TVRK_000.01_funcs_001.c", "/* stale */\nvoid func_80010000(CPUState* ctx) {}\n");
  write_text(root / "generated/TVRK_000.01_funcs_002.c", "/* stale */\n");
  ASSERT_EQ(host_prepare_generate(demo.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
  // Names and counts must both match, so a body lost in the split or written to two files fails.
  EXPECT_EQ(bodies(3), one_file) << "every body once over the three files";
  EXPECT_FALSE(fs::exists(root / "generated/TVRK_000.01_funcs_003.c"));

  // The same program on a disc whose boot file names another serial.
  const fs::path stage = dir_ / "other";
  // Only the boot file's name differs; the program copied below is the demo's own, so the refusal
  // must come from the serial and not from the code.
  write_text(stage / "SYSTEM.CNF", "BOOT = cdrom:\\OTHR_000.02;1\r\n");
  fs::copy_file(std::string(TOVRIK_BINARY_DIR) + "/demo/TVRK_000.01", stage / "OTHR_000.02");
  PlatRunResult r = plat_run({real_python(), std::string(TOVRIK_SOURCE_DIR) + "/tools/mkdisc/mkdisc.py",
                              stage.string(), "--out", (dir_ / "other_disc").string()},
                             {}, nullptr, nullptr, 60000);
  ASSERT_EQ(r.exit_code, 0u);
  // Passing a count of one keeps the disc-set tool from running, so this disc is checked against
  // the title description as it stands.
  host_persist_setup_discs(nullptr, discs, 1, nullptr);
  ASSERT_EQ(host_prepare_generate((dir_ / "other_disc.cue").c_str(), out, sizeof out, err, sizeof err, nullptr,
                                  nullptr),
            0);
  // The serial is the boot name with the underscore turned into a dash and the dot dropped:
  // OTHR_000.02 reads OTHR-00002, which is then held against the id in game.toml.
  EXPECT_STREQ(err, "Disc verification failed: the disc boots OTHR-00002, this game is TVRK-00001");
}
