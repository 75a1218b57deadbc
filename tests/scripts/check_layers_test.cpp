// scripts/check-layers on the faults it exists to catch, each made for real in a scratch build folder: copies of
// three of the build's libraries (platform, floor 1; disc, 2; debug, 8) and a CMake graph of them written here, one
// of them changed per case: a call from the disc library up into diagnostics, a CMake link up, a cycle of links, a
// call across one floor without the link, and a library the README's table does not place.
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

Ran run(const std::vector<std::string>& argv) {
  Ran r;
  PlatSpawnOptions opt;
  opt.stdin_null = true;
  const PlatRunResult res =
      plat_run(argv, opt, [&](std::string_view l) { r.out += std::string(l) + "\n"; }, nullptr, 120000);
  r.code = res.exit_code;
  if (!res.error.empty()) r.out += "(" + res.error + ")";
  return r;
}

fs::path build() { return TOVRIK_BINARY_DIR; }

// The case's scratch folder (each call of tovrik_test_dir empties it, so it is taken once per case).
fs::path s_work;

// One CMake graph edge as cmake --graphviz writes it.
std::string edge(const std::string& from, const std::string& to) {
  return "    \"n\" -> \"m\"  // " + from + " -> " + to + "\n";
}

// The scratch build: the three libraries (disc with `disc_extra` objects added) and a graph of `edges` plus any
// `more` text.
struct Scratch {
  fs::path dir = s_work / "build", dot = s_work / "graph.dot";

  Scratch(const std::vector<fs::path>& disc_extra, const std::string& more) {
    for (const char* rel : {"runtime/platform/libtovrik_platform.a", "runtime/disc/libtovrik_disc.a",
                            "runtime/debug/libtovrik_debug.a"}) {
      fs::create_directories((dir / rel).parent_path());
      fs::copy_file(build() / rel, dir / rel);
    }
    for (const fs::path& o : disc_extra) {
      const Ran r = run({TOVRIK_AR, "r", (dir / "runtime/disc/libtovrik_disc.a").string(), o.string()});
      EXPECT_EQ(r.code, 0u) << r.out;
    }
    std::ofstream(dot) << "digraph \"Tovrik\" {\n" << edge("tovrik_disc", "tovrik_platform")
                       << edge("tovrik_debug", "tovrik_disc") << edge("tovrik_debug", "tovrik_platform") << more
                       << "}\n";
  }
  Ran check() const {
    return run({(fs::path(TOVRIK_SOURCE_DIR) / "scripts" / "check-layers").string(), dir.string(), "--graph",
                dot.string()});
  }
};

// An object compiled here from `source` into the scratch folder.
fs::path object(const std::string& name, const std::string& source) {
  const fs::path cpp = s_work / (name + ".cpp"), o = s_work / (name + ".o");
  std::ofstream(cpp) << source;
  const Ran r = run({TOVRIK_CXX, "-c", cpp.string(), "-o", o.string()});
  EXPECT_EQ(r.code, 0u) << r.out;
  return o;
}

class CheckLayers : public ::testing::Test {
 protected:
  void SetUp() override { s_work = tovrik_test_dir(); }
};

}  // namespace

TEST_F(CheckLayers, TheScratchCopyOfTheBuildPasses) {
  const Scratch s({}, "");
  const Ran r = s.check();
  EXPECT_EQ(r.code, 0u) << r.out;
  EXPECT_NE(r.out.find("no cycle, no call up"), std::string::npos) << r.out;
}

TEST_F(CheckLayers, EachFaultFailsAndIsNamed) {
  struct Case {
    const char* name;
    std::vector<fs::path> disc_extra;
    std::string graph;
    std::string expect;
  };
  const fs::path up = object("up_call", "extern \"C\" void debug_server_poll(void);\n"
                                        "extern \"C\" void disc_probe_poll(void) { debug_server_poll(); }\n");
  const Case cases[] = {
      {"a call up from a lower floor", {up}, "",
       "disc (floor 2) calls up into debug (floor 8):\n    debug_server_poll  <- up_call.o\n"},
      {"a CMake link up", {}, edge("tovrik_disc", "tovrik_debug"), "disc (floor 2) links debug (floor 8) in CMake"},
      {"a cycle of links", {}, edge("tovrik_platform", "tovrik_disc"),
       "CMake graph has a cycle: disc -> platform -> disc"},
      {"a library without a floor", {}, edge("tovrik_disc", "tovrik_newlib"),
       "library newlib (runtime/newlib/libtovrik_newlib.a) has no floor in the README's table"},
  };
  for (const Case& c : cases) {
    const Scratch s(c.disc_extra, c.graph);
    if (std::string(c.name) == "a library without a floor") {
      fs::create_directories(s.dir / "runtime/newlib");
      fs::copy_file(build() / "runtime/platform/libtovrik_platform.a", s.dir / "runtime/newlib/libtovrik_newlib.a");
    }
    const Ran r = s.check();
    EXPECT_EQ(r.code, 1u) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.name << "\n" << r.out;
    fs::remove_all(s.dir);
  }
}

TEST_F(CheckLayers, ACallAcrossOneFloorNeedsItsLinkInCMake) {
  // modpkg and disc stand on floor 2: modpkg may call disc only where CMake links it so.
  const fs::path calls_disc = object("modpkg_call",
                                     "extern \"C\" unsigned crc32_compute(const void*, unsigned long);\n"
                                     "extern \"C\" unsigned probe(void) { return crc32_compute(0, 0); }\n");
  const Scratch s({}, "");
  const fs::path lib = s.dir / "runtime/modpkg/libtovrik_modpkg.a";
  fs::create_directories(lib.parent_path());
  Ran r = run({TOVRIK_AR, "rc", lib.string(), calls_disc.string()});
  ASSERT_EQ(r.code, 0u) << r.out;
  std::ofstream(s.dot, std::ios::app) << "  // tovrik_modpkg -> tovrik_platform\n";
  r = s.check();
  EXPECT_EQ(r.code, 1u) << r.out;
  EXPECT_NE(r.out.find("modpkg (floor 2) calls, without linking it in CMake, disc (floor 2):\n"
                       "    crc32_compute  <- modpkg_call.o"),
            std::string::npos)
      << r.out;
}
