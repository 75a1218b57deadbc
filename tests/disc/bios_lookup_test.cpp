// BIOS lookup by file (model tokens, candidate names, the scan beside a request and in its "bios" folder).
#include "disc/bios_lookup.h"
#include "disc_fixture.h"
#include "platform/plat_file.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using disc_fixture::write_text;

namespace {

// Runs with the current folder set to `dir`, restoring the old one afterwards.
struct InFolder {
  // The initializer saves the current folder before the body changes it. That folder belongs to
  // the whole process, so without the restore later tests would resolve relative paths here.
  explicit InFolder(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

}  // namespace

TEST(BiosLookup, ModelTokensAndCandidateNames) {
  // The token is the upper-cased file stem after its last dash, or the whole stem when there is no
  // dash: "psx-scph-7003" gives "7003", "scph5501" gives "SCPH5501".
  const struct {
    const char* path;
    const char* token;
  } tokens[] = {
      {"SCPH-1001.bin", "1001"},       {"bios/scph5501.bin", "SCPH5501"}, {"OpenBIOS.BIN", "OPENBIOS"},
      {"/x/psx-scph-7003.rom", "7003"}, {"SCPH-.bin", ""},                {"noext", "NOEXT"},
  };
  for (const auto& t : tokens) EXPECT_EQ(TovrikV4::bios_model_token(t.path), t.token) << t.path;

  // A match needs a .bin or .rom extension in any case and an equal token; an empty token matches
  // nothing, not even "SCPH-.bin", whose own token is empty.
  const struct {
    const char* path;
    const char* token;
    bool match;
  } names[] = {
      {"PSX-1001.ROM", "1001", true},         {"x-1001.Bin", "1001", true},
      {"scph1001.bin", "1001", false},         {"SCPH-1001.img", "1001", false},
      {"SCPH-1001.bin.bak", "1001", false},    {"SCPH-1001", "1001", false},
      {"SCPH-.bin", "", false},                {"openbios.bin", "OPENBIOS", true},
  };
  for (const auto& n : names)
    EXPECT_EQ(TovrikV4::bios_name_matches(n.path, n.token), n.match) << n.path << " with token " << n.token;
}

// The steps share one folder and build on each other's files, so their order matters: the bios/
// hit for 1001 must be checked before a dump is written beside the request.
TEST(BiosLookup, RequestFindsASameModelDumpBesideItOrInItsBiosFolder) {
  const fs::path dir = tovrik_test_dir();
  using TovrikV4::resolve_bios_rom;
  EXPECT_EQ(resolve_bios_rom(""), fs::path());

  write_text(dir / "present.bin", "x");
  EXPECT_EQ(resolve_bios_rom(dir / "present.bin"), dir / "present.bin") << "an existing file is itself";

  write_text(dir / "scph1001.bin", "other token");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-1001.bin"), dir / "SCPH-1001.bin") << "SCPH1001 is not the token 1001";
  fs::create_directories(dir / "bios");
  write_text(dir / "bios" / "PSX-1001.ROM", "x");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-1001.bin"), dir / "bios" / "PSX-1001.ROM") << "found in bios/";
  write_text(dir / "PSX-1001.ROM", "x");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-1001.bin"), dir / "PSX-1001.ROM") << "beside the request comes first";

  fs::create_directories(dir / "SCPH-5500.bin");  // a folder named like the request is not the image
  fs::create_directories(dir / "PSX-5500.bin");   // nor is a folder named like a dump
  // This result alone can't show that the folder was refused as the image, since a failed search
  // also returns the request; the dump found in bios/ below does.
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-5500.bin"), dir / "SCPH-5500.bin");
  write_text(dir / "bios" / "x-5500.rom", "x");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-5500.bin"), dir / "bios" / "x-5500.rom");

  for (const char* n : {"SCPH-7001.img", "SCPH-7001.bin.bak"}) write_text(dir / "bios" / n, "x");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-7001.bin"), dir / "SCPH-7001.bin") << "other extensions never match";

  // The link's own name supplies the token 9001, though its target is named 1001, and the link's
  // path is returned, not the target's.
  fs::create_symlink(dir / "PSX-1001.ROM", dir / "bios" / "LINK-9001.bin");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-9001.bin"), dir / "bios" / "LINK-9001.bin") << "links are followed";
  fs::create_symlink(dir / "gone.bin", dir / "bios" / "DEAD-9002.bin");
  EXPECT_EQ(resolve_bios_rom(dir / "SCPH-9002.bin"), dir / "SCPH-9002.bin") << "a dangling link is no file";

  InFolder in(dir);
  EXPECT_EQ(resolve_bios_rom("SCPH-1001.bin"), fs::path("PSX-1001.ROM")) << "a relative request stays relative";
  // Paths compare element by element, so a result of "./bios/x-5500.rom" would fail here.
  EXPECT_EQ(resolve_bios_rom("SCPH-5500.bin"), fs::path("bios/x-5500.rom"));
}
