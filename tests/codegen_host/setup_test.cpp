// The launcher wiring's reads of the project: overlay-cache switch, disc set, build folder and product, the
// loop-breaker note, and the self-check report (parsed by python3 as JSON).
#include <ctime>

#include "codegen_host/host_fixture.h"
#include "platform/plat_process.h"

using namespace codegen_host;

namespace {

// Values of the maker's own title configuration, which the build-folder rules are stated for.
CodegenHostConfig maker_config() {
  // Members not set below stay zero or null. The names of the environment variables are part of
  // the configuration, which is why the tests that use it set GORSKPSX_ variables and not TOVRIK_
  // ones.
  CodegenHostConfig c{};
  c.display_name = "GORSKpsx";
  c.project_root_env = "GORSKPSX_PROJECT_ROOT";
  c.build_dir_env = "GORSKPSX_BUILD_DIR";
  c.force_setup_env = "GORSKPSX_FORCE_SETUP";
  c.cli_script = "tovrik/tovrik_cli.py";
  c.project_marker = "game.toml";
  c.game_toml = "game.toml";
  c.game_dispatch_source = "generated/SCZZ_947.16_dispatch.c";
  c.build_dir_name = "build-release";
  c.cmake_target = "psx-runtime";
  c.exe_basename = "GORSKpsx";
  return c;
}

}  // namespace

TEST_F(HostTest, OverlayCacheSwitch) {
  // The key must match as a whole, so overlay_cache_dir does not count. Spaces around the key and
  // a comment after the value are accepted, and when the key appears twice the later line decides.
  struct Case {
    const char* text;
    int configured;
  } cases[] = {{"overlay_cache=true\n", 1},
               {"  overlay_cache = true # on\n", 1},
               {"overlay_cache_dir = \"x\"\n", 0},
               {"overlay_cache = true\noverlay_cache = false\n", 0},
               {"overlay_cache = false\noverlay_cache=true\n", 1},
               {"[game]\nname = \"x\"\n", 0}};
  for (const Case& c : cases) {
    write_text(dir_ / "game.toml", c.text);
    EXPECT_EQ(overlay_cache_configured(dir_.c_str()), c.configured) << c.text;
  }
  // A missing description counts as "not configured", not as an error.
  fs::remove(dir_ / "game.toml");
  EXPECT_EQ(overlay_cache_configured(dir_.c_str()), 0);
}

TEST_F(HostTest, DiscSetFromTheTitleDescription) {
  copy_fit(g_project_root, sizeof g_project_root, dir_.c_str());
  // The array under [other] must be ignored, and the one under [game] runs over several lines with
  // an indented key, a trailing comma and a comment between the strings.
  write_text(dir_ / "game.toml",
             "[other]\ndiscs = [\"no.cue\"]\n[game]\nname = \"x\"\n  discs = [\n  \"d/one.cue\",\n"
             "  \"/abs/two.cue\", # second\n]\n[more]\n");
  ASSERT_EQ(read_title_disc_set((dir_ / "game.toml").c_str()), 2);
  // A relative entry is joined to the project root, while an absolute one is kept as written.
  EXPECT_EQ(std::string(g_disc_paths[0]), (dir_ / "d/one.cue").string());
  EXPECT_STREQ(g_disc_paths[1], "/abs/two.cue");
  // Nine strings for eight places: the result is 8, and "i" is dropped without making the read
  // fail.
  write_text(dir_ / "game.toml", "[game]\ndiscs = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\"]\n");
  EXPECT_EQ(read_title_disc_set((dir_ / "game.toml").c_str()), 8) << "strings after the 8th are skipped";
}

TEST_F(HostTest, BuildFolderAndProduct) {
  CodegenHostConfig cfg = maker_config();
  g_cfg = &cfg;
  copy_fit(g_project_root, sizeof g_project_root, dir_.c_str());
  copy_fit(g_exe_basename, sizeof g_exe_basename, cfg.exe_basename);
  copy_fit(g_cmake_target, sizeof g_cmake_target, cfg.cmake_target);
  // Nothing has been built yet, so the configured folder name is used although the folder does not
  // exist.
  ASSERT_EQ(resolve_build_dir_and_exe(), 1);
  EXPECT_EQ(std::string(g_build_dir), (dir_ / "build-release").string()) << "no build folder on disk";
  EXPECT_EQ(std::string(g_exe_path), (dir_ / "build-release/GORSKpsx").string());

  // A build folder that exists now wins over the configured name, which is still absent from the
  // disk.
  fs::create_directories(dir_ / "build-ci");
  ASSERT_EQ(resolve_build_dir_and_exe(), 1);
  EXPECT_EQ(std::string(g_build_dir), (dir_ / "build-ci").string());
  // The file is named after the CMake target, and the spaces after the name it holds are trimmed.
  // It changes the program's path but leaves g_exe_basename at the configured name.
  write_text(dir_ / "build-ci/tovrik_exe_name-psx-runtime.txt", "Renamed  \n");
  ASSERT_EQ(resolve_build_dir_and_exe(), 1);
  EXPECT_EQ(std::string(g_exe_path), (dir_ / "build-ci/Renamed").string());
  EXPECT_STREQ(g_exe_basename, "GORSKpsx");

  ::setenv("GORSKPSX_BUILD_DIR", "/elsewhere/b", 1);
  // The variable outranks the build-ci folder found on disk, and its value is taken although no
  // such folder was created.
  ASSERT_EQ(resolve_build_dir_and_exe(), 1);
  EXPECT_STREQ(g_build_dir, "/elsewhere/b");
  ::unsetenv("GORSKPSX_BUILD_DIR");
}

TEST_F(HostTest, LoopBreakerNoteWithinSixHours) {
  CodegenHostConfig cfg = maker_config();
  g_cfg = &cfg;
  copy_fit(g_project_root, sizeof g_project_root, dir_.c_str());
  // The configured dispatch source is missing while another one is present. The note lists what it
  // finds here, so the two names can be compared.
  write_text(dir_ / "generated/OTHER_dispatch.c", "");
  long long now = static_cast<long long>(std::time(nullptr));
  // Six hours are 21600 seconds, and the limit itself still counts: 21600 gives a note, 21601 does
  // not. An age of -100 is a stamp from the future and gives none.
  struct Case {
    long long age_s;
    bool note;
  } cases[] = {{21600, true}, {21601, false}, {-100, false}, {0, true}};
  for (const Case& c : cases) {
    write_text(dir_ / ".tovrik_last_generate", std::to_string(now - c.age_s) + "\n");
    const char* note = host_loop_breaker_note();
    EXPECT_EQ(note != nullptr, c.note) << c.age_s;
    if (note && c.age_s == 21600) {
      EXPECT_EQ(std::string(note),
                "A Generate completed here recently, yet the launcher still cannot find "
                "generated/SCZZ_947.16_dispatch.c and the BIOS backends under tovrik/generated/. generated/ "
                "contains: OTHER_dispatch.c. Running Generate again will very likely loop — please report this to "
                "the port maintainer: the project's boot-EXE names disagree.");
    }
  }
  // The generated sources are still missing, so the note disappears because the stamp has gone.
  host_clear_generate_stamp();
  EXPECT_FALSE(fs::exists(dir_ / ".tovrik_last_generate"));
  EXPECT_EQ(host_loop_breaker_note(), nullptr);
}

// Runs the self-check into a file and has python3 parse it; returns the exit code and the parsed summary.
static int selfcheck(const CodegenHostConfig* cfg, const fs::path& dir, std::string* summary) {
  fs::path out = dir / "report.json";
  std::FILE* f = std::fopen(out.c_str(), "w");
  int code = host_setup_selfcheck(cfg, f);
  // The report has to be closed before python3 reads it, since buffered text might not be in the
  // file yet.
  std::fclose(f);
  // Prints the number of keys, the keys in file order and three values. A key that is absent from
  // the report prints as None, which is how the error reports are told apart.
  PlatRunResult r = plat_run({"python3", "-c",
                              "import json,sys; d=json.load(open(sys.argv[1])); "
                              "print(len(d), ','.join(k for k in d), d.get('game_dispatch_present'), "
                              "d.get('display_name'), d.get('error'))",
                              out.string()},
                             {}, [&](std::string_view l) { *summary += std::string(l); }, nullptr, 20000);
  // Python fails here if the report is not valid JSON, whatever exit code the self-check itself
  // returned.
  EXPECT_EQ(r.exit_code, 0u) << read_text(out);
  return code;
}

TEST_F(HostTest, SelfCheckReport) {
  fs::path root = make_project(dir_ / "proj");
  CodegenHostConfig cfg = maker_config();
  // JSON does not allow raw control characters inside a string and python3 rejects them, so the
  // report must escape both the tab and the 0x01 byte for the name to come back unchanged.
  cfg.display_name = "Tab\there\x01";
  ::setenv("GORSKPSX_PROJECT_ROOT", root.c_str(), 1);
  write_text(root / "tovrik/generated/OpenBIOS_full.c", "");
  write_text(root / "tovrik/generated/OpenBIOS_dispatch.c", "const void* OpenBIOS_psx_bios_backend;\n");
  std::string summary;
  // The exit code sums up the report: 2 when the project was found but sources are missing, 0 when
  // they are complete, and 1 when there is no project root or no configuration.
  EXPECT_EQ(selfcheck(&cfg, dir_, &summary), 2);
  EXPECT_EQ(summary,
            "12 display_name,project_root,expected_bios_stem,expected_bios_id,expected_bios_crc32,game_dispatch,"
            "game_dispatch_present,bios_backends_present,sources_missing,overlay_cache_configured,toolchain_ready,"
            "toolchain_note False Tab\there\x01 None");
  write_text(root / "generated/SCZZ_947.16_dispatch.c", "");
  // The callback appends to the summary, so it has to be emptied before each run.
  summary.clear();
  EXPECT_EQ(selfcheck(&cfg, dir_, &summary), 0);
  EXPECT_NE(summary.find(" True "), std::string::npos) << summary;

  ::unsetenv("GORSKPSX_PROJECT_ROOT");
  // The earlier runs left a root behind. Clearing it, unsetting the variable and moving to / take
  // away the ways by which the project was found before.
  g_project_root[0] = 0;
  fs::current_path("/");
  summary.clear();
  EXPECT_EQ(selfcheck(&cfg, dir_, &summary), 1);
  EXPECT_EQ(summary, "1 error None None project root not found");
  summary.clear();
  EXPECT_EQ(selfcheck(nullptr, dir_, &summary), 1);
  EXPECT_EQ(summary, "1 error None None no codegen host config linked");
  ::unsetenv("GORSKPSX_PROJECT_ROOT");
}

#ifdef TOVRIK_GAME_PROGRAM
// The program's own start-up answers the self-check before anything else runs. The demo title's configuration
// names TOVRIK_PROJECT_ROOT and generated/TVRK_000.01_dispatch.c; the build folder is its in-tree project.
TEST_F(HostTest, SelfCheckInTheRealProgram) {
  fs::path root = make_project(dir_ / "proj");
  write_text(root / "generated/TVRK_000.01_dispatch.c", "");
  write_text(root / "tovrik/generated/OpenBIOS_full.c", "");
  write_text(root / "tovrik/generated/OpenBIOS_dispatch.c", "const void* OpenBIOS_psx_bios_backend;\n");
  // Starts the program in / so that the working folder cannot lead to a project. With an empty
  // root_var the variable is not set by this call, and discovery has to manage without it.
  auto run_check = [&](const std::string& program, const std::string& root_var, std::string* out) {
    PlatSpawnOptions opt;
    opt.cwd = "/";
    opt.capture_stderr = false;  // the program's start-up lines go to standard error
    if (!root_var.empty()) opt.env_set = {"TOVRIK_PROJECT_ROOT=" + root_var};
    return plat_run({program, "--setup-selfcheck"}, opt, [&](std::string_view l) { *out += std::string(l) + "\n"; },
                    nullptr, 60000)
        .exit_code;
  };
  // Parses the printed report and requires the expected root, all twelve keys and no missing
  // sources, so it suits just the runs that should end with 0.
  auto check = [&](const std::string& out, const fs::path& want_root) {
    write_text(dir_ / "report.json", out);
    PlatRunResult r = plat_run({"python3", "-c",
                                "import json,sys; d=json.load(open(sys.argv[1])); "
                                "assert len(d) == 12 and d['project_root'] == sys.argv[2] and not d['sources_missing'] "
                                "and d['game_dispatch_present'] and d['bios_backends_present'], d",
                                (dir_ / "report.json").string(), want_root.string()},
                               {}, nullptr, nullptr, 20000);
    EXPECT_EQ(r.exit_code, 0u) << out;
  };
  std::string out;
  EXPECT_EQ(run_check(TOVRIK_GAME_PROGRAM, root.string(), &out), 0u) << out;
  check(out, root);
  // Removing one source turns the exit code from 0 to 2, as in the in-process test, and a full
  // report is still printed.
  fs::remove(root / "generated/TVRK_000.01_dispatch.c");
  out.clear();
  EXPECT_EQ(run_check(TOVRIK_GAME_PROGRAM, root.string(), &out), 2u) << out;
  EXPECT_NE(out.find("\"game_dispatch_present\": false"), std::string::npos) << out;

  // In tree: started in / with no variable, discovery finds the build folder from the program's own folder.
  out.clear();
  EXPECT_EQ(run_check(TOVRIK_GAME_PROGRAM, "", &out), 0u) << out;
  // Links in the program's folder are resolved first, because the report is compared with this
  // path as text.
  check(out, fs::canonical(fs::path(TOVRIK_GAME_PROGRAM).parent_path()));

  // A copy of the program outside any project finds no root.
  char lone_tmpl[] = "/tmp/tovrik-selfcheck-XXXXXX";
  ASSERT_NE(::mkdtemp(lone_tmpl), nullptr);
  const fs::path lone = fs::path(lone_tmpl) / "tovrik-game";
  // Discovery also looks from the program's own folder, so the copy has to sit in a folder that
  // does not belong to a project.
  fs::copy_file(TOVRIK_GAME_PROGRAM, lone);
  out.clear();
  EXPECT_EQ(run_check(lone.string(), "", &out), 1u) << out;
  // The whole of standard output is compared, so any other line printed there at start-up would
  // break this check.
  EXPECT_EQ(out, "{\"error\": \"project root not found\"}\n");
  fs::remove_all(lone_tmpl);
}
#endif
