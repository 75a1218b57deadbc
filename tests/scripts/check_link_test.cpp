// scripts/check-link on the built program, and on the faults it exists to catch, each made for real in a scratch
// folder: the HD texture validator's weak stand-in put back into the mods library (merged into the object it lived
// in) and tovrik-game linked again from the build's own link line, so the stand-in wins the link as it once did; a
// weak definition of the program's own put back the same way; and a function declared in psx_mod_plugin.h that
// nothing defines, in a copy of the headers and scripts.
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

TEST(CheckLink, TheBuiltProgramPassesWithNoStandInAndNoWeakSeam) {
  const Ran r = check_link(source() / "scripts" / "check-link", build());
  ASSERT_EQ(r.code, 0u) << r.out;
  EXPECT_EQ(r.out, "check-link: stand-ins left in tovrik-game: 0\ncheck-link: weak seams in tovrik-game: 0\n");
  EXPECT_EQ(nm_kind(build() / "tovrik-game", "gpu_hd_textures_validate_install"), "T");
  EXPECT_EQ(nm_kind(build() / "tovrik-game", "psx_mod_resident_cd_read"), "T");
}

// tovrik-game linked again from the build's own link line in a scratch folder, with a copy of the mods library in
// which `weak_source` (a weak definition) is merged into the object mod_derived_disc.cpp.o, which also stands among
// the scratch folder's objects. The scratch folder; empty (after a failed assertion) when it could not be made.
static fs::path relink_with_weak_mods_object(const std::string& weak_source) {
  const fs::path host_dir = build() / "runtime" / "host";
  const fs::path link_txt = host_dir / "CMakeFiles" / "tovrik-game.dir" / "link.txt";
  const fs::path dir = tovrik_test_dir(), scratch = dir / "build";

  const fs::path weak_cpp = dir / "weak.cpp", weak_o = dir / "weak.o", merged = dir / "mod_derived_disc.cpp.o";
  std::ofstream(weak_cpp) << weak_source;
  Ran r = run({TOVRIK_CXX, "-c", "-fPIC", weak_cpp.string(), "-o", weak_o.string()});
  EXPECT_EQ(r.code, 0u) << r.out;
  const fs::path object = build() / "runtime/mods/CMakeFiles/tovrik_mods.dir/mod_derived_disc.cpp.o";
  r = run({TOVRIK_LD, "-r", object.string(), weak_o.string(), "-o", merged.string()});
  EXPECT_EQ(r.code, 0u) << r.out;
  if (r.code != 0) return {};

  // The scratch build folder: every static library of the build (linked to), the mods library a changed copy, and
  // the merged object where the mods library's objects stand.
  const fs::path mods_lib = scratch / "runtime" / "mods" / "libtovrik_mods.a";
  for (auto it = fs::recursive_directory_iterator(build()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == build() / "test-tmp") it.disable_recursion_pending();
    if (it->path().extension() != ".a" || !it->is_regular_file()) continue;
    const fs::path rel = it->path().lexically_relative(build());
    fs::create_directories((scratch / rel).parent_path());
    if (scratch / rel == mods_lib)
      fs::copy_file(it->path(), mods_lib);
    else
      fs::create_symlink(it->path(), scratch / rel);
  }
  r = run({TOVRIK_AR, "r", mods_lib.string(), merged.string()});
  EXPECT_EQ(r.code, 0u) << r.out;
  const fs::path objects = scratch / "runtime/mods/CMakeFiles/tovrik_mods.dir";
  fs::create_directories(objects);
  fs::copy_file(merged, objects / "mod_derived_disc.cpp.o");

  // tovrik-game linked again from its own link line, with that library and into the scratch folder.
  std::ifstream in(link_txt);
  const std::string line((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> argv = split_line(line);
  EXPECT_FALSE(argv.empty());
  int swapped = 0;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (fs::path(argv[i]).filename() == "libtovrik_mods.a") argv[i] = mods_lib.string(), ++swapped;
    if (argv[i] == "-o" && i + 1 < argv.size()) argv[i + 1] = (scratch / "tovrik-game").string(), ++swapped;
  }
  EXPECT_EQ(swapped, 2) << line;
  r = run(argv, host_dir);
  EXPECT_EQ(r.code, 0u) << r.out;
  return r.code == 0 && swapped == 2 ? scratch : fs::path();
}

static bool has_makefiles_link_line() {
  return fs::exists(build() / "runtime" / "host" / "CMakeFiles" / "tovrik-game.dir" / "link.txt");
}

TEST(CheckLink, AWeakDefinitionInTheProgramFailsByName) {
  if (!has_makefiles_link_line()) GTEST_SKIP() << "no Makefiles link line";
  struct Case {
    const char* what;
    const char* source;  // merged into the mods library's object
    const char* symbol;  // weak in the relinked program
    const char* expect;  // in check-link's output
  };
  const Case cases[] = {
      {"the stand-in as it once was, which wins the link over the real definition",
       "#include <cstddef>\n"
       "extern \"C\" __attribute__((weak)) int gpu_hd_textures_validate_install(\n"
       "    const char*, const char*, char*, size_t, char*, size_t) { return 0; }\n",
       "gpu_hd_textures_validate_install",
       "  gpu_hd_textures_validate_install  defined in "
       "runtime/hdtex/libtovrik_hdtex.a(gpu_hd_textures_install.cpp.o)"},
      {"a weak seam nothing else defines",
       "extern \"C\" __attribute__((weak)) int check_link_probe_seam(void) { return 1; }\n"
       "extern \"C\" int check_link_probe_user(void) { return check_link_probe_seam(); }\n"
       "extern \"C\" int mod_derived_disc_probe_anchor(void) { return check_link_probe_user(); }\n",
       "check_link_probe_seam",
       "check-link: weak seams in tovrik-game: 1\n  runtime/mods/mod_derived_disc.cpp\n    check_link_probe_seam\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path scratch = relink_with_weak_mods_object(c.source);
    ASSERT_FALSE(scratch.empty());
    ASSERT_EQ(nm_kind(scratch / "tovrik-game", c.symbol), "W") << "the weak definition is the program's";

    const Ran r = check_link(source() / "scripts" / "check-link", scratch);
    EXPECT_EQ(r.code, 1u) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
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
