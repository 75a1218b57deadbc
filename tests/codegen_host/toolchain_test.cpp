// Toolchain packs: the one-level search, cache bases, the version gate, the health test (real cmake, clang and lld
// runs), the system toolchain fallback and activation through the host's environment overlay.
#include <chrono>
#include <cstdio>

#include "codegen_host/host_fixture.h"

using namespace codegen_host;

// Builds pack folders in scratch space with make_pack and checks which one the host picks, whether
// it is accepted, and what it exports to child programs. Tests steer the code through environment
// variables and through globals such as g_project_root and g_cli_toolchain_bin, then read the
// answer from a return code, a caller's buffer or a global such as g_toolchain_bin or g_cmake.
// Because this state lasts from one call to the next within a test, the order of the steps is part
// of what is tested. Some tests launch real programs and so need cmake, clang, lld and Python on
// the machine.
TEST_F(HostTest, PackFoundOneLevelDownNotTwo) {
  fs::path base = dir_ / "cache";
  make_pack(base / "latest/cmake-clang-v1-linux-x64");
  ::setenv("ONDREL_TOOLCHAIN_CACHE", base.c_str(), 1);
  char bin[kBinCap];
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (base / "latest/cmake-clang-v1-linux-x64/bin").string());

  // The first pack has to go, or the search would still find it and the nested case would prove
  // nothing.
  fs::remove_all(base / "latest");
  make_pack(base / "latest/outer/cmake-clang-v1-linux-x64");
  EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0) << "two levels down is not a pack";
  fs::remove_all(base / "latest");
  // This pack sits at an accepted depth, so its leading dot is the one reason left for the 0.
  make_pack(base / "latest/.staging");
  EXPECT_EQ(resolve_toolchain_bin(bin, sizeof bin), 0) << "dot folders are skipped";
}

// Sources are added from weakest to strongest and the earlier ones stay in place. Each new answer
// therefore proves that the newcomer outranks everything before it: cache, project toolchain
// folder, stamp file, TOOLCHAIN_DIR, then g_cli_toolchain_bin.
TEST_F(HostTest, SearchOrderVariablesStampProjectThenCache) {
  // Lies directly under the cache base, so a pack is also accepted there and not just inside
  // latest.
  fs::path cache_pack = make_pack(dir_ / "cache/offline");
  ::setenv("ONDREL_TOOLCHAIN_CACHE", (dir_ / "cache").c_str(), 1);
  fs::path root = make_project(dir_ / "proj");
  copy_fit(g_project_root, sizeof g_project_root, root.c_str());
  char bin[kBinCap];
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (cache_pack / "bin").string());

  fs::path proj_pack = make_pack(root / "toolchain");
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (proj_pack / "bin").string());

  fs::path stamped = make_pack(dir_ / "stamped");
  // The stamp names the bin folder itself, not the pack root. The trailing space, CR and LF must
  // be trimmed, or the path would not match. The pack in the same toolchain folder is still
  // present and loses to the stamp.
  write_text(root / "toolchain/.tovrik-bin", (stamped / "bin").string() + " \r\n");
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (stamped / "bin").string());

  // TOOLCHAIN_DIR takes the pack root and the search adds bin, whereas the global set further down
  // already holds the bin folder.
  fs::path named = make_pack(dir_ / "named");
  ::setenv("TOOLCHAIN_DIR", named.c_str(), 1);
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (named / "bin").string());

  fs::path cli = make_pack(dir_ / "cli");
  copy_fit(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, (cli / "bin").c_str());
  ASSERT_EQ(resolve_toolchain_bin(bin, sizeof bin), 1);
  EXPECT_EQ(std::string(bin), (cli / "bin").string());
}

TEST_F(HostTest, CacheBasesInOrderDeduplicatedWithoutCase) {
  // Local and LOCAL differ only in case, so the ondrel base derived from LOCALAPPDATA counts as a
  // repeat of the explicit cache path, even where the file system would keep two folders.
  fs::path lad = dir_ / "Local";
  ::setenv("ONDREL_TOOLCHAIN_CACHE", (dir_ / "LOCAL/ondrel/toolchains/cmake-clang-v1").c_str(), 1);
  ::setenv("LOCALAPPDATA", lad.c_str(), 1);
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  // Only the first n rows are filled, so the vector is built from that range and not from the
  // whole array.
  std::vector<std::string> got(bases, bases + n);
  // Seven candidates shrink to six: the explicit path, then an ondrel and a tovrik base for each
  // of LOCALAPPDATA, XDG_DATA_HOME and HOME, minus the ondrel one under Local. The first spelling
  // met is the one kept.
  std::vector<std::string> want = {
      (dir_ / "LOCAL/ondrel/toolchains/cmake-clang-v1").string(),
      (lad / "tovrik/toolchains/cmake-clang-v1").string(),
      (dir_ / "xdg/ondrel/toolchains/cmake-clang-v1").string(),
      (dir_ / "xdg/tovrik/toolchains/cmake-clang-v1").string(),
      (dir_ / "home/.local/share/ondrel/toolchains/cmake-clang-v1").string(),
      (dir_ / "home/.local/share/tovrik/toolchains/cmake-clang-v1").string()};
  EXPECT_EQ(got, want);
  char latest[kBinCap];
  ASSERT_EQ(shared_toolchain_latest_dir(latest), 1);
  EXPECT_EQ(std::string(latest), want[0] + "/latest");
}

TEST_F(HostTest, VersionGate) {
  struct Case {
    const char* version;
    const char* minimum;
    int meets;
  } cases[] = {{"v1.0.14", "1.0.14", 1}, {"1.0", "1.0.0", 0},  {"1.1", "1.0.14", 1},  {"1.0.14.2", "1.0.14", 1},
               {"1.0.13", "1.0.14", 0},  {"2", "1.9.9", 1},    {"1.0.14", "V1.0.14", 1}, {"1.0.9", "1.0.10", 0},
               {"1.0.14beta", "1.0.14", 1}, {"beta", "1.0", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(version_meets(c.version, c.minimum), c.meets) << c.version << " against " << c.minimum;
}

TEST_F(HostTest, MinimumVersionFromFileAndSwitch) {
  fs::path with = make_pack(dir_ / "with", "1.0.15");
  fs::path old = make_pack(dir_ / "old", "1.0.13");
  fs::path without = make_pack(dir_ / "without", nullptr);
  char v[64];
  ASSERT_EQ(read_pack_version(with.c_str(), v, sizeof v), 1);
  EXPECT_STREQ(v, "1.0.15");
  // With no minimum set by the test, 1.0.15 passes and 1.0.13 does not, which places the default
  // above 1.0.13 and no higher than 1.0.15.
  EXPECT_EQ(pack_meets_min_version(with.c_str()), 1);
  EXPECT_EQ(pack_meets_min_version(old.c_str()), 0);
  EXPECT_EQ(pack_meets_min_version(without.c_str()), 0) << "the default gate refuses a pack without its JSON";
  // The pack without a version is used because it fails under the default gate, so a 1 here shows
  // that the gate is off. The words are taken in upper or mixed case.
  for (const char* off : {"OFF", "0", "None"}) {
    ::setenv("ONDREL_TOOLCHAIN_MIN_VERSION", off, 1);
    EXPECT_EQ(pack_meets_min_version(without.c_str()), 1) << off;
  }
  ::setenv("ONDREL_TOOLCHAIN_MIN_VERSION", "1.0.16", 1);
  // The same pack passed a moment ago, so the minimum is read from the environment on each call
  // and not kept from the first.
  EXPECT_EQ(pack_meets_min_version(with.c_str()), 0);
}

TEST_F(HostTest, HealthTestRunsCmakeClangAndLinks) {
  fs::path good = make_pack(dir_ / "good");
  // The duration is only printed, never compared with a limit, so a slow machine cannot fail the
  // test.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(toolchain_bin_is_healthy((good / "bin").c_str()), 1);
  std::printf("one health test: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        std::chrono::steady_clock::now() - t0)
                                                                        .count()));
  // The last argument leaves the linker out. The pack is refused although clang could reach a
  // system linker, so a pack must carry ld.lld or lld itself.
  fs::path nolink = make_pack(dir_ / "nolink", "1.0.14", false);
  EXPECT_EQ(toolchain_bin_is_healthy((nolink / "bin").c_str()), 0) << "no ld.lld or lld";

  // clang that answers --version but cannot link: the probe really links.
  fs::path fake = make_pack(dir_ / "fake");
  // Exits with 0 for --version and 1 for anything else, so a check that stopped at the version
  // would accept it.
  write_program(fake / "bin/clang", "[ \"$1\" = --version ] && exit 0; exit 1");
  EXPECT_EQ(toolchain_bin_is_healthy((fake / "bin").c_str()), 0);
  fs::path badcmake = make_pack(dir_ / "badcmake");
  write_program(badcmake / "bin/cmake", "exit 3");
  EXPECT_EQ(toolchain_bin_is_healthy((badcmake / "bin").c_str()), 0);
  fs::path lld_only = make_pack(dir_ / "lld_only", "1.0.14", false);
  write_program(lld_only / "bin/lld", "exec /usr/bin/lld \"$@\"");
  // clang finds ld.lld through the system PATH when the pack names only lld.
  EXPECT_EQ(toolchain_bin_is_healthy((lld_only / "bin").c_str()), 1);
}

TEST_F(HostTest, CmakeVariableNamingAFolderIsIgnored) {
  fs::path pack = make_pack(dir_ / "pack");
  ::setenv("ONDREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  ::setenv("CMAKE", dir_.c_str(), 1);
  // CMAKE names an existing folder here. Accepting it on existence alone would put a directory in
  // g_cmake, so the search moves on to the pack.
  ASSERT_EQ(find_cmake(), 1);
  EXPECT_EQ(std::string(g_cmake), (pack / "bin/cmake").string());
  ::setenv("CMAKE", (pack / "bin/cmake").c_str(), 1);
  ::unsetenv("ONDREL_TOOLCHAIN_DIR");
  ASSERT_EQ(find_cmake(), 1);
  EXPECT_EQ(std::string(g_cmake), (pack / "bin/cmake").string());
}

TEST_F(HostTest, ReadinessFromAPackOrTheSystemToolchain) {
  EXPECT_EQ(host_portable_cmake_ready(), 1) << "no pack: the system's cmake and gcc";
  // Ready with an empty g_toolchain_bin is how the system toolchain shows itself; a pack leaves
  // its bin folder there.
  EXPECT_STREQ(g_toolchain_bin, "");
  fs::path old = make_pack(dir_ / "old", "1.0.13");
  ::setenv("ONDREL_TOOLCHAIN_DIR", old.c_str(), 1);
  EXPECT_EQ(host_portable_cmake_ready(), 0) << "a pack below the minimum wins over the system and fails";
  // Emptied so that the path checked below can come only from the next call, not from the refused
  // pack.
  g_toolchain_bin[0] = 0;
  fs::path good = make_pack(dir_ / "good", "1.0.14");
  ::setenv("ONDREL_TOOLCHAIN_DIR", good.c_str(), 1);
  EXPECT_EQ(host_portable_cmake_ready(), 1);
  EXPECT_EQ(std::string(g_toolchain_bin), (good / "bin").string());
}

TEST_F(HostTest, ActivationReachesChildrenNotTheProcess) {
  fs::path pack = make_pack(dir_ / "pack");
  // Passes its arguments on to a working interpreter, so the pack's python3 can really be run by
  // the last check.
  write_program(pack / "python/bin/python3", "exec '" + real_python() + "' \"$@\"");
  ::setenv("ONDREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  // Copied into a string before activation, since the pointer from getenv may change or go stale
  // once the environment is altered.
  std::string path_before = std::getenv("PATH");
  activate_toolchain_path();
  EXPECT_EQ(std::string(g_toolchain_bin), (pack / "bin").string());
  EXPECT_EQ(std::string(std::getenv("PATH")), path_before);
  EXPECT_EQ(std::getenv("CMAKE_PREFIX_PATH"), nullptr);

  char line[kPathCap];
  // The child is started by its full path, so this check does not lean on PATH lookup. It prints
  // PATH entry 1 because entry 0 is the pack's python/bin, as the prefix check below shows.
  ASSERT_EQ(capture_cmd_first_line({real_python(), "-c",
                                    "import os; print(os.environ['PATH'].split(':')[1] + '|' + "
                                    "os.environ['ONDREL_TOOLCHAIN_DIR'] + '|' + os.environ['ONDREL_PYTHON'] + '|' + "
                                    "os.environ['CMAKE_PREFIX_PATH'])"},
                                   line),
            1);
  EXPECT_EQ(std::string(line), (pack / "bin").string() + "|" + pack.string() + "|" +
                                   (pack / "python/bin/python3").string() + "|" + pack.string());
  std::string keep;
  EXPECT_EQ(std::string(host_getenv("PATH", &keep)).rfind((pack / "python/bin").string() + ":", 0), 0u);
  // A program named without a folder is looked up on the activated PATH: the pack's interpreter answers.
  ASSERT_EQ(capture_cmd_first_line({"python3", "-c", "import os; print(os.environ['ONDREL_PYTHON'])"}, line), 1);
  EXPECT_EQ(std::string(line), (pack / "python/bin/python3").string());
}

TEST_F(HostTest, ActivationLeavesAPrefixPathHoldingTheRoot) {
  fs::path pack = make_pack(dir_ / "pack");
  ::setenv("ONDREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  // The root stands second on purpose: the value must come back unchanged, neither repeated nor
  // moved to the front.
  std::string held = "/opt/x:" + pack.string();
  ::setenv("CMAKE_PREFIX_PATH", held.c_str(), 1);
  activate_toolchain_path();
  std::string keep;
  EXPECT_EQ(std::string(host_getenv("CMAKE_PREFIX_PATH", &keep)), held);
  ::setenv("CMAKE_PREFIX_PATH", "/opt/x", 1);
  // A second activation starts from the variable's new process value, not from what the first one
  // put in the overlay, and puts the root in front.
  activate_toolchain_path();
  EXPECT_EQ(std::string(host_getenv("CMAKE_PREFIX_PATH", &keep)), pack.string() + ":/opt/x");
}

TEST_F(HostTest, ActivateInstalledPackRecordsItForTheProject) {
  fs::path root = make_project(dir_ / "proj");
  copy_fit(g_project_root, sizeof g_project_root, root.c_str());
  fs::path pack = make_pack(dir_ / "drop/cmake-clang-v1-linux-x64");
  // The argument is the folder that holds the pack, which is then found one level down.
  // g_project_root must be set beforehand, as it decides where the stamp is written.
  ASSERT_EQ(activate_installed_pack_root((dir_ / "drop").c_str()), 1);
  EXPECT_EQ(read_text(root / "toolchain/.tovrik-bin"), (pack / "bin").string() + "\n");
  EXPECT_EQ(std::string(g_cli_toolchain_bin), (pack / "bin").string());
  EXPECT_EQ(std::string(g_cmake), (pack / "bin/cmake").string());
  std::string keep;
  EXPECT_EQ(std::string(host_getenv("TOVRIK_TOOLCHAIN_DIR", &keep)), pack.string());
  EXPECT_EQ(activate_installed_pack_root((dir_ / "nothing").c_str()), 0);
  // A trailing slash and a bin folder below latest both count; a folder named by version does not.
  EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest/"), 1);
  EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest/bin"), 1);
  EXPECT_EQ(path_is_toolchain_latest_leaf("/c/1.0.14/bin"), 0);
}
