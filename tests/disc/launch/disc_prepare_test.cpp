// Disc preparation through a real child process: our tools/prepare_disc.py converts a synthetic 2448-byte dump
// into a cue that mounts and identifies; its refusals, a stale result of an earlier run, a script that writes
// only the track file, python3 missing, and the buffers the launcher passes.
#include "disc/disc_identity.h"
#include "disc/launch/bios_choice.h"
#include "disc/launch/disc_prepare.h"
#include "disc_fixture.h"
#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using launch_test::read_bytes;
using launch_test::write_bytes;

namespace {

class DiscPrepare : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    exe = dir / "build" / "release";
    fs::create_directories(exe);
    fs::create_directories(dir / "tools");
    fs::create_symlink(fs::path(TOVRIK_SOURCE_DIR) / "tools" / "prepare_disc.py", dir / "tools" / "prepare_disc.py");
    launch_test::g_exe_dir = exe;
    argv0 = (exe / "tovrik-game").string();
    g_lnch_argv0 = argv0.c_str();
  }
  void TearDown() override {
    launch_test::g_exe_dir.clear();
    g_lnch_argv0 = nullptr;
  }

  // The script's result: (status, out text, err text), with its output kept out of the test log.
  struct Result {
    int status;
    std::string out, err;
  };
  Result prepare(const fs::path& source, size_t out_size = 512) {
    std::vector<char> out(out_size + 1, '#'), err(256, '#');
    testing::internal::CaptureStdout();
    const int rc = ae_prepare_disc(source.c_str(), out.data(), out_size, err.data(), err.size());
    testing::internal::GetCapturedStdout();
    return {rc, std::string(out.data(), strnlen(out.data(), out_size)), err.data()};
  }

  launch_test::IsolatedDir scratch;
  fs::path dir, exe;
  std::string argv0;
};

// Raw sectors of a small PS1 disc, each followed by 96 bytes of subchannel data.
std::string dump_2448(const std::vector<uint8_t>& raw) {
  std::string d;
  for (size_t at = 0; at < raw.size(); at += 2352) {
    d.append(reinterpret_cast<const char*>(&raw[at]), 2352);
    d.append(96, char(0xC0 | (at / 2352 & 0x3F)));
  }
  return d;
}

}  // namespace

TEST_F(DiscPrepare, ConvertsA2448ByteDumpIntoACueThatMounts) {
  const auto raw = disc_fixture::raw_sectors(
      disc_fixture::iso_user_sectors(40, "T", "BOOT = cdrom:\\SLES_999.99;1\r\n"), 0, 2);
  write_bytes(dir / "dump.img", dump_2448(raw));
  const Result r = prepare(dir / "dump.img");
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path cue = dir / kPrepareDiscOutDir / (std::string(kPrepareDiscBaseName) + ".cue");
  EXPECT_EQ(r.out, cue.string()) << "beside the tools folder the script was found in";
  EXPECT_EQ(read_bytes(dir / kPrepareDiscOutDir / (std::string(kPrepareDiscBaseName) + ".bin")),
            std::string(raw.begin(), raw.end()))
      << "the subchannel bytes dropped";
  const TovrikV4::DiscIdentity id = TovrikV4::identify_disc(r.out, "SLES-99999", 0, false, false, nullptr);
  EXPECT_TRUE(id.toc_mounted && id.mounted_via_cue && id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.boot_serial, "SLES-99999");
  EXPECT_TRUE(id.serial_matches);

  // The same conversion into a buffer too small for its path: refused, not cut.
  const Result small = prepare(dir / "dump.img", 8);
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.out, "");
  EXPECT_NE(small.err.find("does not fit"), std::string::npos) << small.err;
}

TEST_F(DiscPrepare, Refusals) {
  write_bytes(dir / "odd.img", std::string(2448 * 3 + 1, '\0'));
  EXPECT_EQ(prepare(dir / "odd.img").err, "prepare_disc.py failed (exit 2). Check the dump is 2448 bytes/sector.");
  EXPECT_FALSE(fs::exists(dir / kPrepareDiscOutDir / (std::string(kPrepareDiscBaseName) + ".cue")));
  EXPECT_EQ(prepare(dir).err, "Source dump not found.") << "a folder is no dump";
  EXPECT_EQ(prepare(dir / "missing.img").err, "Source dump not found.");

  char out[16] = "keep", err[64] = "keep";
  EXPECT_EQ(ae_prepare_disc(nullptr, out, sizeof out, err, sizeof err), 0);
  EXPECT_EQ(ae_prepare_disc("", out, sizeof out, err, sizeof err), 0);
  EXPECT_EQ(ae_prepare_disc((dir / "odd.img").c_str(), nullptr, 16, err, sizeof err), 0);
  EXPECT_EQ(ae_prepare_disc((dir / "odd.img").c_str(), out, 0, err, sizeof err), 0);
  EXPECT_STREQ(out, "keep");
  EXPECT_STREQ(err, "keep") << "nothing written for a call it cannot answer";
  testing::internal::CaptureStdout();
  EXPECT_EQ(ae_prepare_disc((dir / "odd.img").c_str(), out, sizeof out, nullptr, 0), 0) << "no error buffer";
  testing::internal::GetCapturedStdout();

  {
    launch_test::EmptyPath no_python(dir);
    const std::string e = prepare(dir / "odd.img").err;
    EXPECT_EQ(e.rfind("Could not start python3 to run prepare_disc.py: ", 0), 0u) << e;
  }
  launch_test::IsolatedDir far;
  launch_test::g_exe_dir = far.path();
  EXPECT_EQ(prepare(dir / "odd.img").err, "tools/prepare_disc.py not found near the executable.");
}

// Scripts other than ours: one that exits 0 writing nothing must not pass off an earlier run's cue, and one that
// writes only the track file hands that file over.
TEST_F(DiscPrepare, OnlyThisRunsOutputCounts) {
  fs::remove(dir / "tools" / "prepare_disc.py");
  const fs::path out_dir = dir / kPrepareDiscOutDir, cue = out_dir / "prepared.cue", bin = out_dir / "prepared.bin";
  write_bytes(dir / "dump.img", std::string(2448, '\0'));
  write_bytes(dir / "tools" / "prepare_disc.py", "import sys\nsys.exit(0)\n");
  write_bytes(cue, "FILE \"prepared.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  write_bytes(bin, std::string(2352, '\0'));
  Result r = prepare(dir / "dump.img");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "prepare_disc finished but no .cue/.bin was written.");
  EXPECT_FALSE(fs::exists(cue) || fs::exists(bin)) << "the earlier run's files were removed first";

  write_bytes(dir / "tools" / "prepare_disc.py",
              "import os, sys\nout = sys.argv[sys.argv.index('--out-dir') + 1]\n"
              "open(os.path.join(out, 'prepared.bin'), 'wb').write(bytes(2352))\n");
  r = prepare(dir / "dump.img");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, bin.string());
}
