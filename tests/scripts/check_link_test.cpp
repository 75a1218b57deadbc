// scripts/check-link on the built program, and on the two faults it exists to catch, each made for real in a scratch
// folder: the HD texture validator's weak stand-in put back into the mods library (merged into the object it lived
// in) and tovrik-game linked again from the build's own link line, so the stand-in wins the link as it once did;
// and a function declared in psx_mod_plugin.h that nothing defines, in a copy of the headers and scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  uint32_t code = 0;
  std::string out;
};

Ran run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
  Ran r;
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  opt.stdin_null = true;
  const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) { r.out += std::string(l) + "\n"; }, nullptr,
                                     120000);
  r.code = res.exit_code;
  if (!res.error.empty()) r.out += "(" + res.error + ")";
  return r;
}

Ran check_link(const fs::path& script, const fs::path& build) { return run({script.string(), build.string()}); }

fs::path source() { return TOVRIK_SOURCE_DIR; }
fs::path build() { return TOVRIK_BINARY_DIR; }

// The arguments of a Makefiles link line: separated by spaces, a double-quoted argument taken whole.
std::vector<std::string> split_line(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\n' || c == '\t')) {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.empty()) out.push_back(cur);
  return out;
}

std::string nm_kind(const fs::path& program, const std::string& symbol) {
  const Ran r = run({"nm", program.string()});
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    const size_t sp = line.rfind(' ');
    if (sp != std::string::npos && sp >= 2 && line.substr(sp + 1) == symbol) return line.substr(sp - 1, 1);
  }
  return "";
}

}  // namespace

TEST(CheckLink, TheBuiltProgramPassesAndListsItsStandIns) {
  const Ran r = check_link(source() / "scripts" / "check-link", build());
  ASSERT_EQ(r.code, 0u) << r.out;
  EXPECT_EQ(r.out.rfind("check-link: stand-ins left in tovrik-game: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n  runtime/host/host_frame_neighbours.cpp\n"), std::string::npos) << "grouped by file";
  EXPECT_EQ(r.out.find("gpu_hd_textures_validate_install"), std::string::npos) << r.out;
  EXPECT_EQ(nm_kind(build() / "tovrik-game", "gpu_hd_textures_validate_install"), "T");
  EXPECT_EQ(nm_kind(build() / "tovrik-game", "psx_mod_resident_cd_read"), "T");
}

TEST(CheckLink, AWeakValidatorInTheModsLibraryWinsTheLinkAndFails) {
  const fs::path host_dir = build() / "runtime" / "host";
  const fs::path link_txt = host_dir / "CMakeFiles" / "tovrik-game.dir" / "link.txt";
  if (!fs::exists(link_txt)) GTEST_SKIP() << "no Makefiles link line at " << link_txt;
  const fs::path dir = tovrik_test_dir(), scratch = dir / "build";

  // The stand-in as it was, merged into the object that held it, in a copy of the mods library.
  const fs::path weak_cpp = dir / "weak.cpp", weak_o = dir / "weak.o", merged = dir / "mod_derived_disc.cpp.o";
  std::ofstream(weak_cpp) << "#include <cstddef>\n"
                             "extern \"C\" __attribute__((weak)) int gpu_hd_textures_validate_install(\n"
                             "    const char*, const char*, char*, size_t, char*, size_t) { return 0; }\n";
  Ran r = run({TOVRIK_CXX, "-c", "-fPIC", weak_cpp.string(), "-o", weak_o.string()});
  ASSERT_EQ(r.code, 0u) << r.out;
  const fs::path object = build() / "runtime/mods/CMakeFiles/tovrik_mods.dir/mod_derived_disc.cpp.o";
  r = run({TOVRIK_LD, "-r", object.string(), weak_o.string(), "-o", merged.string()});
  ASSERT_EQ(r.code, 0u) << r.out;

  // The scratch build folder: every static library of the build (linked to), the mods library a changed copy.
  const fs::path mods_lib = scratch / "runtime" / "mods" / "libtovrik_mods.a";
  for (auto it = fs::recursive_directory_iterator(build()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == build() / "test-tmp") it.disable_recursion_pending();
    if (it->path().extension() != ".a" || !it->is_regular_file()) continue;
    const fs::directory_entry& e = *it;
    const fs::path rel = e.path().lexically_relative(build());
    fs::create_directories((scratch / rel).parent_path());
    if (scratch / rel == mods_lib)
      fs::copy_file(e.path(), mods_lib);
    else
      fs::create_symlink(e.path(), scratch / rel);
  }
  r = run({TOVRIK_AR, "r", mods_lib.string(), merged.string()});
  ASSERT_EQ(r.code, 0u) << r.out;

  // tovrik-game linked again from its own link line, with that library and into the scratch folder.
  std::ifstream in(link_txt);
  const std::string line((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> argv = split_line(line);
  ASSERT_FALSE(argv.empty());
  int swapped = 0;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (fs::path(argv[i]).filename() == "libtovrik_mods.a") argv[i] = mods_lib.string(), ++swapped;
    if (argv[i] == "-o" && i + 1 < argv.size()) argv[i + 1] = (scratch / "tovrik-game").string(), ++swapped;
  }
  ASSERT_EQ(swapped, 2) << line;
  r = run(argv, host_dir);
  ASSERT_EQ(r.code, 0u) << r.out;
  ASSERT_EQ(nm_kind(scratch / "tovrik-game", "gpu_hd_textures_validate_install"), "W")
      << "the stand-in won the link, as it did before the check existed";

  r = check_link(source() / "scripts" / "check-link", scratch);
  EXPECT_EQ(r.code, 1u) << r.out;
  EXPECT_NE(r.out.find("  gpu_hd_textures_validate_install  defined in "
                       "runtime/hdtex/libtovrik_hdtex.a(gpu_hd_textures_install.cpp.o)"),
            std::string::npos)
      << r.out;
}

TEST(CheckLink, AFunctionDeclaredForModCodeWithNoDefinitionFails) {
  // The scripts and every header of the runtime, beside each other as in the checkout, one declaration added.
  const fs::path root = tovrik_test_dir() / "src";
  fs::create_directories(root / "scripts");
  for (const char* s : {"check-link", "common.sh", "mod-interface"})
    fs::copy_file(source() / "scripts" / s, root / "scripts" / s);
  for (const auto& e : fs::recursive_directory_iterator(source() / "runtime")) {
    if (e.path().extension() != ".h") continue;
    const fs::path to = root / fs::relative(e.path(), source());
    fs::create_directories(to.parent_path());
    fs::copy_file(e.path(), to);
  }
  const fs::path header = root / "runtime" / "mods" / "psx_mod_plugin.h";
  std::ifstream in(header);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const size_t end = text.rfind("#ifdef __cplusplus");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "/* Declared and never defined. */\nint psx_mod_check_link_probe(uint32_t value);\n\n");
  std::ofstream(header, std::ios::trunc) << text;

  const Ran r = check_link(root / "scripts" / "check-link", build());
  EXPECT_EQ(r.code, 1u) << r.out;
  EXPECT_NE(r.out.find("  psx_mod_check_link_probe  (runtime/mods/psx_mod_plugin.h; not in the program)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("psx_mod_resident_cd_read"), std::string::npos) << "the program defines the others";
}
