// The BIOS path a request names: as written, a same-model dump beside it, the executable's folder and its parents
// (with their "bios" folders) and a "tovrik-v4" folder above; otherwise the request back unchanged.
#include "disc/launch/bios_path.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using launch_test::write_bytes;

namespace {

struct InFolder {
  explicit InFolder(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

class BiosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    root = dir / "project";
    exe = root / "build";
    fs::create_directories(exe);
    fs::create_directories(dir / "elsewhere");
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
  }
  void TearDown() override { launch_test::g_exe_dir.clear(); }
  fs::path resolve(const std::string& request) { return resolve_bios_path(request.c_str(), argv0.c_str()); }

  launch_test::IsolatedDir scratch;
  fs::path dir, root, exe;
  std::string argv0;
};

}  // namespace

TEST_F(BiosPath, EmptyRequestAndRequestsThatExist) {
  EXPECT_EQ(resolve_bios_path(nullptr, argv0.c_str()), fs::path());
  EXPECT_EQ(resolve(""), fs::path());
  write_bytes(dir / "elsewhere" / "mine.bin", "x");
  fs::create_directories(dir / "elsewhere" / "folder");
  InFolder in(dir / "elsewhere");
  EXPECT_EQ(resolve("mine.bin"), dir / "elsewhere" / "mine.bin") << "found from the current folder, made absolute";
  EXPECT_EQ(resolve("folder"), dir / "elsewhere" / "folder") << "a folder that exists comes back absolute";
}

TEST_F(BiosPath, SameModelDumpBesideTheRequest) {
  const fs::path shelf = dir / "shelf";
  write_bytes(shelf / "scph1001.bin", "token SCPH1001");
  EXPECT_EQ(resolve((shelf / "SCPH-1001.bin").string()), shelf / "SCPH-1001.bin") << "never scph1001.bin";
  write_bytes(shelf / "bios" / "PSX-1001.ROM", "x");
  EXPECT_EQ(resolve((shelf / "SCPH-1001.bin").string()), shelf / "bios" / "PSX-1001.ROM");
  write_bytes(shelf / "PSX-1001.ROM", "x");
  EXPECT_EQ(resolve((shelf / "SCPH-1001.bin").string()), shelf / "PSX-1001.ROM");
}

TEST_F(BiosPath, MissingAbsoluteRequestIsNotSearchedFor) {
  write_bytes(exe / "SCPH-1001.bin", "x");
  write_bytes(exe / "bios" / "PSX-1001.bin", "x");
  write_bytes(root / "tovrik-v4" / "SCPH-1001.bin", "x");
  const fs::path missing = dir / "elsewhere" / "SCPH-1001.bin";
  EXPECT_EQ(resolve(missing.string()), missing);
}

TEST_F(BiosPath, RelativeRequestIsSearchedAboveTheExecutable) {
  InFolder in(dir / "elsewhere");
  // Only in a parent: that parent joined with the request.
  write_bytes(root / "bios" / "SCPH-5500.bin", "x");
  EXPECT_EQ(resolve("bios/SCPH-5500.bin"), root / "bios/SCPH-5500.bin");
  // Another name of the same model in a parent's bios folder.
  write_bytes(root / "bios" / "dump-5501.rom", "x");
  EXPECT_EQ(resolve("SCPH-5501.bin"), root / "bios" / "dump-5501.rom");
  // Only below a "tovrik-v4" folder of an ancestor.
  write_bytes(dir / "tovrik-v4" / "keep" / "SCPH-5552.bin", "x");
  EXPECT_EQ(resolve("keep/SCPH-5552.bin"), dir / "tovrik-v4" / "keep/SCPH-5552.bin");
  // Nowhere: the request unchanged, .img and .bin.bak of the model notwithstanding.
  write_bytes(exe / "bios" / "PSX-7001.img", "x");
  write_bytes(exe / "bios" / "PSX-7001.bin.bak", "x");
  EXPECT_EQ(resolve("SCPH-7001.bin"), fs::path("SCPH-7001.bin"));
}

// The built-in image ships as bios/openbios.bin; the default request bios/OpenBIOS.BIN finds it by its model
// token, from any working folder, without the case-folding link.
TEST_F(BiosPath, DefaultRequestFindsTheShippedImageWithoutItsLink) {
  write_bytes(exe / "bios" / "openbios.bin", "x");
  for (const fs::path& cwd : {dir / "elsewhere", exe, fs::path("/")}) {
    InFolder in(cwd);
    EXPECT_EQ(resolve("bios/OpenBIOS.BIN"), exe / "bios" / "openbios.bin") << "from " << cwd;
  }
}
