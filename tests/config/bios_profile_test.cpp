// BIOS profile files: a full profile into its record, the defaults of a minimal one, table precedence, and the
// refusals with their exact messages.
#include "config/bios_profile.h"
#include "load_capture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>
#include <toml.hpp>

#include <fstream>

namespace fs = std::filesystem;
using TovrikV4::BiosProfile;
using TovrikV4::load_bios_config;

namespace {

// Writes TOML text to a scratch bios.toml, loads it with load_bios_config and compares the record
// or the error text. Tests join their input from fragments: kProgram has no table header, so that
// the same keys can follow [program] or [game], while kRecompiler brings its own. load_text turns
// a thrown error into an Outcome, which lets accepted and refused profiles take the same path.
// Each fragment ends in a newline and must keep it, or the next piece would run into its last
// value.
const std::string kProgram =
    "name = \"SCPH-1001\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"0xBFC00000\"\ntext_size = \"0x80000\"\n";
// Text appended after this without a header of its own lands in [recompiler]; the case with
// bios_vectors = 1 relies on that.
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds/bios.toml\"\n";

// Read ok first: profile is filled only when the load returned, and error tells why it did not.
struct Outcome {
  BiosProfile profile;
  bool ok = false;
  std::string error;
  // Marks an error raised by a library, for which the refusal test compares no wording.
  bool library_error = false;
};

// Writes <dir>/bios.toml beside a licence marker, so the project root is <dir> wherever the scratch folder lies.
Outcome load_text(const fs::path& dir, const std::string& text) {
  // Accepts a folder that already exists, so a test may load several texts in the same directory.
  fs::create_directories(dir / "licenses");
  std::ofstream(dir / "licenses" / "tovrik-LICENSE") << "x";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // loader opens it. Opening also truncates, so nothing of an earlier and longer profile remains.
  std::ofstream(dir / "bios.toml", std::ios::binary) << text;
  Outcome out;
  // The assignment happens only after the loader returns; if it throws, out.profile keeps its
  // default values.
  out.ok = tovrik_test::run_capturing([&] { out.profile = load_bios_config(dir / "bios.toml"); }, out.error,
                                       out.library_error);
  return out;
}

}  // namespace

TEST(BiosProfile, FullProfile) {
  const fs::path dir = tovrik_test_dir();
  // Competing keys are given together to show which one wins, and optional keys get values unlike
  // their defaults. Numbers in quotes are hexadecimal with or without the prefix, so text_size
  // 80000 means 0x80000, and a capital 0X is accepted too.
  auto out = load_text(dir,
                       "[program]\nname = \"SCPH-1001\"\nid = \"scph1001\"\nrom = \"bios/a.bin\"\nexe = \"b.exe\"\n"
                       "load_address = \"0xBFC00000\"\nentry_pc = \"0xBFC00100\"\ntext_size = \"80000\"\n"
                       "[program.image]\nsha256 = \"ABC\"\nredistributable = true\n"
                       "[game]\nname = \"ignored\"\n"
                       "[recompiler]\nseeds = \"seeds.toml\"\nout_dir = \"/abs/out\"\nstrict = false\nout_stem = \"bios\"\n"
                       "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC10000\"\n"
                       "table_count = 192\ntable_ram_addr = \"0x200\"\n"
                       "[[recompiler.bios_aliases]]\nram_addr = \"0x80001000\"\ntarget_key = \"0xBFC01000\"\n"
                       "[recompiler.address_model]\nnormalize_mask = \"0X1fffffff\"\n"
                       "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0xBFC10000\"\n"
                       "rom_hi = \"0xBFC18000\"\nram_lo = \"0x500\"\nruntime_base = \"0x80000500\"\n"
                       "dispatch_key = \"ram\"\nkernel_bless = true\n"
                       "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"0\"\nrom_hi = \"1\"\n"
                       "ram_lo = \"2\"\nruntime_base = \"3\"\ndispatch_key = \"rom\"\n"
                       "[[recompiler.install_slots]]\nram_addr = \"0x1000\"\nlen = \"0x20\"\nresume = \"none\"\n"
                       "[[recompiler.install_slots]]\nram_addr = \"0x2000\"\nresume = \"fallthrough\"\n"
                       "[[recompiler.install_slots]]\nram_addr = \"0x3000\"\n"
                       "[recompiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\ndeliver_event_ret = \"0x80001234\"\n");
  ASSERT_TRUE(out.ok) << out.error;
  const BiosProfile& p = out.profile;
  EXPECT_EQ(p.profile_path, dir / "bios.toml");
  EXPECT_EQ(p.project_root, dir);
  EXPECT_EQ(p.name, "SCPH-1001");  // [program] wins over [game]
  EXPECT_EQ(p.id, "scph1001");
  EXPECT_EQ(p.rom_path, dir / "bios/a.bin");  // rom wins over exe
  EXPECT_EQ(p.load_address, 0xBFC00000u);
  // Differs from load_address, so falling back to the load address would be noticed.
  EXPECT_EQ(p.entry_pc, 0xBFC00100u);
  EXPECT_EQ(p.text_size, 0x80000u);
  EXPECT_EQ(p.sha256, "ABC");
  EXPECT_TRUE(p.redistributable);
  // A relative path is joined to the project root, while the absolute out_dir below is kept as
  // written.
  EXPECT_EQ(p.seeds, dir / "seeds.toml");
  EXPECT_EQ(p.out_dir, fs::path("/abs/out"));
  EXPECT_FALSE(p.strict);
  EXPECT_EQ(p.out_stem, "bios");
  ASSERT_EQ(p.vectors.size(), 1u);
  EXPECT_EQ(p.vectors[0].ram_addr, 0xA0u);
  EXPECT_EQ(p.vectors[0].index_reg, 9);
  EXPECT_EQ(p.vectors[0].table_rom_addr, 0xBFC10000u);
  EXPECT_EQ(p.vectors[0].table_count, 192);
  EXPECT_EQ(p.vectors[0].table_ram_addr, 0x200u);
  ASSERT_EQ(p.aliases.size(), 1u);
  EXPECT_EQ(p.aliases[0].target_key, 0xBFC01000u);
  ASSERT_EQ(p.copies.size(), 2u);
  EXPECT_EQ(p.copies[0].name, "kernel");
  EXPECT_EQ(p.copies[0].runtime_base, 0x80000500u);
  EXPECT_TRUE(p.copies[0].dispatch_ram && p.copies[0].kernel_bless);
  // The second copy says rom and leaves kernel_bless out; the negated OR holds only if both flags
  // are false.
  EXPECT_FALSE(p.copies[1].dispatch_ram || p.copies[1].kernel_bless);
  ASSERT_EQ(p.install_slots.size(), 3u);
  EXPECT_EQ(p.install_slots[0].len, 0x20u);
  // The resume word is stored as a number: none gives 2, fallthrough gives 1, and a slot without
  // the key gives 0. A slot without len gets 16 bytes.
  EXPECT_EQ(p.install_slots[0].resume, 2);
  EXPECT_EQ(p.install_slots[1].resume, 1);
  EXPECT_EQ(p.install_slots[2].len, 16u);
  EXPECT_EQ(p.install_slots[2].resume, 0);
  EXPECT_EQ(p.shell_entry_phys, 0x30000u);
  EXPECT_EQ(p.deliver_event_ret, 0x80001234u);
}

TEST(BiosProfile, MinimalProfileDefaults) {
  const fs::path dir = tovrik_test_dir();
  // The identity keys follow [game] here, which is accepted when there is no [program]. The rom
  // named in them does not exist, and the profile still loads.
  auto out = load_text(dir, "[game]\n" + kProgram + kRecompiler);
  ASSERT_TRUE(out.ok) << out.error;
  const BiosProfile& p = out.profile;
  // Without its own key the entry point follows the load address, here 0xBFC00000.
  EXPECT_EQ(p.entry_pc, p.load_address);
  EXPECT_EQ(p.out_dir, dir / "generated");
  EXPECT_TRUE(p.strict);
  // The stem is the rom's file name without .BIN. Not every extension is dropped: shell.rom,
  // further down, keeps its own.
  EXPECT_EQ(p.out_stem, "SCPH1001");
  EXPECT_TRUE(p.id.empty() && p.sha256.empty());
  EXPECT_FALSE(p.redistributable);
  EXPECT_TRUE(p.vectors.empty() && p.aliases.empty() && p.copies.empty() && p.install_slots.empty());
  // The OR of the two words is zero only if both are zero.
  EXPECT_EQ(p.shell_entry_phys | p.deliver_event_ret, 0u);

  // With no rom key, exe supplies the image path. The mask is written without 0x and still
  // accepted, and an address model without copies is valid.
  auto exe = load_text(dir, "[program]\nname = \"x\"\nexe = \"shell.rom\"\nload_address = \"0\"\ntext_size = \"4\"\n" +
                                kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n");
  ASSERT_TRUE(exe.ok) << exe.error;
  EXPECT_EQ(exe.profile.rom_path, dir / "shell.rom");
  EXPECT_EQ(exe.profile.out_stem, "shell.rom");
}

// A profile's rom that is not there as written takes a dump of the same model beside it (the disc layer's lookup).
TEST(BiosProfile, RomFindsADumpOfTheSameModel) {
  const fs::path dir = tovrik_test_dir();
  // The profile asks for bios/SCPH1001.BIN, but the folder holds only scph1001.rom, which differs
  // in case and extension.
  fs::create_directories(dir / "bios");
  // Three bytes are enough although text_size says 0x80000, so loading a profile does not hold the
  // image to its stated size.
  std::ofstream(dir / "bios" / "scph1001.rom") << "rom";
  auto out = load_text(dir, "[program]\n" + kProgram + kRecompiler);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.profile.rom_path, dir / "bios" / "scph1001.rom");
  EXPECT_EQ(out.profile.out_stem, "SCPH1001") << "the stem still comes from the name the profile gives";
}

// Each profile carries one fault in a text built to be valid otherwise, so the error can be tied
// to that fault. Messages are compared whole, which makes their wording part of the loader's
// contract.
TEST(BiosProfile, Refusals) {
  const fs::path dir = tovrik_test_dir();
  // Starts the messages about a profile's content, but not all errors: a bad hex value is reported
  // by field name, and a missing file has its own form.
  const std::string at = (dir / "bios.toml").string() + ": ";
  const std::string runtime =
      at + "a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options belong "
           "in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
           "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call HLE tier.)";
  // Stops just before the value, so that a case can append its own dispatch key.
  const std::string copy =
      "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0\"\nrom_hi = \"1\"\nram_lo = \"2\"\n"
      "runtime_base = \"3\"\ndispatch_key = ";
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // empty: a library error
  };
  // The [runtime] refusal depends on the key alone, whether it is a table or a plain integer.
  // Keywords are matched with case, so RAM is not ram. The install slot error prints the address
  // as eight capital digits: 0xabc becomes 0x00000ABC.
  const Case cases[] = {
      {"[runtime] table", "[program]\n" + kProgram + kRecompiler + "[runtime]\nbios_hle = true\n", runtime},
      {"runtime key of another type", "runtime = 1\n[program]\n" + kProgram + kRecompiler, runtime},
      {"no identity table", kRecompiler, at + "missing [program] (or [game]) block"},
      {"neither rom nor exe", "[program]\nname = \"x\"\n" + kRecompiler, at + "[program] missing 'rom' or 'exe' field"},
      {"no recompiler", "[program]\n" + kProgram, at + "missing [recompiler] block"},
      {"no seeds", "[program]\n" + kProgram + "[recompiler]\nstrict = true\n", at + "[recompiler] missing 'seeds' field"},
      {"mask not 0x1FFFFFFF", "[program]\n" + kProgram + kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"0xFFFFFFFF\"\n",
       at + "address_model.normalize_mask must be 0x1FFFFFFF"},
      {"capitalised dispatch key", "[program]\n" + kProgram + kRecompiler + copy + "\"RAM\"\n",
       at + "address_model.copy 'kernel': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {"resume word", "[program]\n" + kProgram + kRecompiler + "[[recompiler.install_slots]]\nram_addr = \"0xabc\"\nresume = \"jump\"\n",
       at + "install_slots 0x00000ABC: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
      {"hex that does not convert", "[program]\nname = \"x\"\nrom = \"r\"\nload_address = \"q\"\ntext_size = \"4\"\n" + kRecompiler,
       "config field 'program.load_address': expected hex string, got 'q' (no hexadecimal digits to convert)"},
      {"syntax error", "[program\n", ""},
      {"no name", "[program]\nrom = \"r\"\nload_address = \"0\"\ntext_size = \"4\"\n" + kRecompiler, ""},
      {"no text_size", "[program]\nname = \"x\"\nrom = \"r\"\nload_address = \"0\"\n" + kRecompiler, ""},
      {"load_address as integer", "[program]\nname = \"x\"\nrom = \"r\"\nload_address = 0\ntext_size = \"4\"\n" + kRecompiler, ""},
      {"vector without index_reg", "[program]\n" + kProgram + kRecompiler +
           "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\ntable_rom_addr = \"0\"\ntable_count = 1\n", ""},
      {"vectors not an array", "[program]\n" + kProgram + kRecompiler + "bios_vectors = 1\n", ""},
  };
  for (const Case& c : cases) {
    // Every round overwrites the same bios.toml, which keeps the path inside the expected messages
    // constant.
    auto out = load_text(dir, c.text);
    EXPECT_FALSE(out.ok) << c.name;
    if (c.want.empty()) {
      // The call to rfind with position 0 is a starts-with test. A syntax error may arrive with
      // the loader's own prefix, and the text after that prefix is left unchecked.
      EXPECT_TRUE(out.library_error || out.error.rfind("TOML syntax error in " + (dir / "bios.toml").string() + ": ", 0) == 0)
          << c.name << ": " << out.error;
    } else {
      EXPECT_EQ(out.error, c.want) << c.name;
    }
  }
  try {
    // Called directly because load_text would create the file first.
    load_bios_config(dir / "none.toml");
    // Reached only if nothing was thrown; without it a loader that accepted a missing file would
    // pass unnoticed.
    ADD_FAILURE() << "a missing profile loaded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir / "none.toml").string());
  }
}
