// read_manifest's later families: resources, constraints, requirements, patches, overlays, plugins, derived discs
// and the host_only closing check; the format-version gates in their reading order; whole manifests read into the
// lists, orders, first conditions, flags and sizes their files give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_process.h"

using namespace TovrikV4;
using modpkg_test::read_text;
using modpkg_test::write_text;

namespace {

// Given to the target by mf unless told otherwise, because a file overlay is refused when some
// target lacks a disc digest.
const std::string kDisc(64, 'd');  // a valid disc digest for the targets of overlay packages
// A digest that is right in form and stands in where no bytes are there to compare, such as a
// resource the user supplies later. A file overlay's payload is hashed on reading, so those rows
// take their digest from write_payload instead.
const std::string kHash(64, 'a');

// The helpers patch, verified_file and file_overlay write feature "f" into their tables, so text
// built with them needs this declaration in front. Leaving it out makes a legacy package, whose
// content belongs to the implicit feature "legacy".
const std::string kF = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
// A second feature for rows that tie two features together, such as a constraint on "f" naming an
// option that "g" owns.
const std::string kG = "[[feature]]\nid = \"g\"\nname = \"G\"\n";

// A manifest of `format` with `top` keys, one target (with a disc digest unless `disc` is false) and `tables`.
std::string mf(int format, const std::string& tables, const std::string& top = "", bool disc = true) {
  // Keys in `top` must come before [[target]], since a TOML key after a table header belongs to
  // that table. The newline before the header lets a caller pass `top` without ending its line.
  // The first line must stay "format_version = N" with this spacing, because
  // FormatGatesOneVersionBelow cuts the number out by position.
  return "format_version = " + std::to_string(format) + "\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n" + top +
         "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + (disc ? "disc_sha256 = \"" + kDisc + "\"\n" : "") + tables;
}

// Builds an integer [[option]], with the numbers taken in the order min, max, step, default. They
// are 64-bit so that a row can reach 9223372036854775807. A label matters where a message quotes
// it: constraint faults name options by label, as in "Low must be less than or equal to High".
std::string integer(const std::string& id, int64_t min, int64_t max, int64_t step, int64_t def,
                    const std::string& feature = "f", const std::string& label = "") {
  // An empty label falls back to the id, because the reader refuses empty labels, at least for
  // resources, and most rows don't care about the text.
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + (label.empty() ? id : label) +
         "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
         "\nstep = " + std::to_string(step) + "\ndefault = " + std::to_string(def) + "\n";
}

// Builds a boolean [[option]] without a default key. Conditions compare its value as text, so
// "true" can be chosen while "on" is refused as an invalid option value.
std::string boolean(const std::string& id, const std::string& feature = "f") {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\n";
}

// Builds a [[patch]] of feature "f". `where` is text, so a row can give hex, a negative number or
// an offset past 32 bits exactly as a manifest would. `rest` supplies the way of replacing and
// further keys, each line with its own newline, and may end with other tables.
std::string patch(const std::string& target, const std::string& where, const std::string& expected,
                  const std::string& rest) {
  // Executable patches are placed by guest address and disc patches by offset. Any other target,
  // such as the refused "ram", gets "offset" too, and its row still expects the message about the
  // target.
  const std::string key = target == "main_exe" ? "address" : "offset";
  return "[[patch]]\nfeature = \"f\"\ntarget = \"" + target + "\"\n" + key + " = " + where + "\nexpected = \"" +
         expected + "\"\n" + rest;
}

// Giving a size and a digest is what makes a resource verified, which needs format 8 even when no
// format key is present. `extra` continues the same table, so it can add keys such as format,
// default or file_patterns.
std::string verified_file(const std::string& id, int64_t size, const std::string& extra = "") {
  return "[[resource]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"R\"\nsize = " + std::to_string(size) +
         "\nsha256 = \"" + kHash + "\"\n" + extra;
}

// One manifest and the outcome it must have. The message is compared whole, so a row also fixes
// which fault is reported first when its text has several.
struct RuleCase {
  const char* name;
  std::string text;
  std::string message;  // empty: accepted
};

// Reads the rows in order against one folder, so payload files must be written there before the
// call. The checks are EXPECT rather than ASSERT: a failing row is reported by its name and the
// rows after it still run.
void run_cases(const std::filesystem::path& dir, const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    const auto r = read_text(dir, c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.message, c.message) << c.name;
    }
  }
}

// A package folder with the payload file p.bin; returns its digest.
std::string write_payload(const std::filesystem::path& dir, const std::string& bytes) {
  // The file name must stay the one that file_overlay writes into its table. The returned digest
  // is the one the reader compares with the file's contents.
  write_text(dir / "p.bin", bytes);
  return fingerprint_text(bytes);
}

// Builds an [[overlay]] of p.bin for feature "f". The offset is text for the same reason as in
// patch, and `extra` adds keys to this table, for instance a when_feature condition or a resource
// that clashes with the file.
std::string file_overlay(const std::string& target, const std::string& offset, const std::string& sha,
                         const std::string& extra = "") {
  return "[[overlay]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = " + offset +
         "\nfile = \"p.bin\"\nsha256 = \"" + sha + "\"\n" + extra;
}

}  // namespace

// Rows start from a small valid manifest and bend one rule, with accepted neighbours beside some
// refused ones to mark the exact limit. A few hold two faults on purpose to fix the order of the
// checks.
TEST(ModManifestFamilies, ResourcesConstraintsRequirements) {
  const auto dir = tovrik_test_dir();
  // The path goes into the expected message of the psx-disc row, which a helper works out from the
  // same text, path, table and key rather than from a string fixed here.
  const std::string name = plat_path_to_utf8(dir / "manifest.toml");
  // Kept in a variable because the row needs the identical text twice: once to be read and once to
  // work out the expected message.
  const std::string psx_disc = mf(11, kF + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"
                                           "format = \"psx-disc\"\n");
  // Stops after "size = " so that each row appends its number. 1051200000 is accepted and
  // 1051200001 refused, so the limit is inclusive.
  const std::string mode2 = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-mode2\"\n"
                            "sha256 = \"" +
                            kHash + "\"\nsize = ";
  // A plain resource with no format, size or digest. Rows append keys to it, since it ends inside
  // its table; appending the whole text twice gives the duplicate id case.
  const std::string res = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
  // Direction and options are left for the rows to add. With defaults of 5 for Low and 3 for High,
  // "nondecreasing" fails because 5 is greater than 3, while "nonincreasing" accepts the same
  // pair. The defaults themselves must satisfy the constraint, not just later choices.
  const std::string ordered = "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n";
  // Names a feature of another package. Reading checks the form of these ids and does not need the
  // other package to be present; whether it can be met is not settled here.
  const std::string req = "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n";
  // Rows with two faults show the order of the checks. A source input without a preparer is
  // reported before its unknown feature, and a constraint's unknown feature before its unknown
  // kind. A wrong direction comes before the count of options, which is zero in that row. A
  // requires_option without its value is reported although "g" has no option "o" at all.
  const std::vector<RuleCase> cases = {
      {"mode2 at its largest", mf(11, kF + mode2 + "1051200000\n"), ""},
      {"mode2 one byte more", mf(11, kF + mode2 + "1051200001\n"), "invalid verified media identity or format"},
      {"folder with a digest", mf(11, kF + res + "format = \"folder\"\nsize = 5\nsha256 = \"" + kHash + "\"\n"),
       "invalid verified media identity or format"},
      {"upper-case digest", mf(11, kF + res + "size = 5\nsha256 = \"" + std::string(64, 'A') + "\"\n"),
       "invalid verified media identity or format"},
      {"verified file at 7", mf(7, kF + verified_file("r", 5)), "verified media requires format_version 8"},
      {"psx-disc without size", psx_disc,
       modpkg_test::entry_library_text<int64_t>(psx_disc, name, "resource", "size")},
      {"default a/", mf(11, kF + res + "default = \"a/\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"default ../a", mf(11, kF + res + "default = \"../a\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"default C:a", mf(11, kF + res + "default = \"C:a\"\n"),
       "resource default must be a safe package-relative file or folder"},
      {"default of an n64-rom", mf(11, kF + verified_file("r", 5, "format = \"n64-rom\"\ndefault = \"a\"\n")),
       "resource default must be a safe package-relative file or folder"},
      {"folder default", mf(11, kF + res + "format = \"folder\"\ndefault = \"textures\"\n"), ""},
      {"input without preparer, unknown feature",
       mf(11, kF + "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\n"),
       "source inputs require a trusted preparer"},
      {"hidden at 8", mf(8, kF + res + "hidden = true\n"), "source bindings require format_version 9"},
      {"shared source without input", mf(11, kF + res + "shared_source = \"disc\"\n"),
       "shared_source requires an input resource and valid id"},
      {"shared source input", mf(11, kF + res + "input_only = true\nshared_source = \"disc\"\n", "prepare = \"prep\""),
       ""},
      {"when_option alone", mf(11, kF + boolean("b") + res + "when_option = \"b\"\n"),
       "resource condition requires both when_option and when_value"},
      {"conditional at 9", mf(9, kF + boolean("b") + res + "when = { b = \"true\" }\n"),
       "conditional resources require format_version 10"},
      {"unknown format", mf(11, kF + res + "format = \"tape\"\n"), "unsupported resource format"},
      {"duplicate resource", mf(11, kF + res + res), "invalid or duplicate resource id"},
      {"empty label", mf(11, kF + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                                  "label = \"\"\n"), "resource label is empty"},
      {"ordered defaults 5, 3 nondecreasing",
       mf(11, kF + integer("lo", 0, 9, 1, 5, "f", "Low") + integer("hi", 0, 9, 1, 3, "f", "High") + ordered +
                  "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n"),
       "constraint defaults are invalid: Low must be less than or equal to High"},
      {"ordered defaults 5, 3 nonincreasing",
       mf(11, kF + integer("lo", 0, 9, 1, 5, "f", "Low") + integer("hi", 0, 9, 1, 3, "f", "High") + ordered +
                  "direction = \"nonincreasing\"\noptions = [\"lo\", \"hi\"]\n"),
       ""},
      {"ordered over a boolean",
       mf(11, kF + integer("lo", 0, 9, 1, 5) + boolean("b") + ordered +
                  "direction = \"nonincreasing\"\noptions = [\"lo\", \"b\"]\n"),
       "ordered_integer must reference same-feature integer options"},
      {"ordered option twice",
       mf(11, kF + integer("lo", 0, 9, 1, 5) + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\", \"lo\"]\n"),
       "ordered_integer contains a duplicate option"},
      {"ordered one option",
       mf(11, kF + integer("lo", 0, 9, 1, 5) + ordered + "direction = \"nonincreasing\"\noptions = [\"lo\"]\n"),
       "ordered_integer requires at least two options"},
      {"ordered direction", mf(11, kF + ordered + "direction = \"up\"\noptions = []\n"),
       "ordered_integer direction must be nondecreasing or nonincreasing"},
      {"unknown kind, unknown feature", mf(11, kF + "[[constraint]]\nfeature = \"zz\"\nkind = \"odd\"\n"),
       "constraint references unknown feature"},
      {"unknown kind", mf(11, kF + "[[constraint]]\nfeature = \"f\"\nkind = \"odd\"\n"), "unknown constraint kind"},
      {"requires_feature unknown",
       mf(11, kF + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"zz\"\n"),
       "requires_feature references unknown feature"},
      {"requires_feature half",
       mf(11, kF + kG + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                        "requires_option = \"o\"\n"),
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires_feature bad value",
       mf(11, kF + kG + boolean("o", "g") +
                  "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                  "requires_option = \"o\"\nrequires_value = \"on\"\n"),
       "requires_feature references invalid option value"},
      {"requires_feature option of another feature",
       mf(11, kF + kG + boolean("o", "f") +
                  "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                  "requires_option = \"o\"\nrequires_value = \"true\"\n"),
       "requires_feature references unknown option"},
      {"requirement with featur", mf(11, kF + req + "featur = \"f\"\n"), "requirement has unknown field: featur"},
      {"requirement on its own id",
       mf(11, kF + "[[requirement]]\nfeature = \"f\"\npackage = \"p\"\nrequires_feature = \"x\"\n"),
       "requirement names its own package; use a requires_feature [[constraint]] instead"},
      {"requirement version empty", mf(11, kF + req + "version = \"\"\n"), "requirement version is empty"},
      {"requirement bad id", mf(11, kF + "[[requirement]]\nfeature = \"f\"\npackage = \"Other\"\n"
                                         "requires_feature = \"x\"\n"),
       "requirement references an invalid id"},
      {"requirement unknown feature",
       mf(11, kF + "[[requirement]]\nfeature = \"zz\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
       "requirement references unknown feature"},
      {"requirement condition", mf(11, kF + req + "when_option = \"b\"\nwhen_value = \"true\"\n"),
       "requirement references unknown option"},
      {"requirement in a legacy package",
       mf(11, "[[requirement]]\nfeature = \"legacy\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
       "requirements require explicit [[feature]] ownership"},
  };
  run_cases(dir, cases);
}

// The rows follow a patch's bounds, its guard bytes, its three exclusive ways of replacing them
// (replace, replace_from, fields) and its conditions. Numeric limits are tested on both sides
// wherever an off-by-one would otherwise pass unnoticed.
TEST(ModManifestFamilies, Patches) {
  const auto dir = tovrik_test_dir();
  // The upper end 200 makes the u8 limit easy to trace: 200 + 55 is 255 and fits, 200 + 56 is 256
  // and does not. The lower end counts as well, as the row with 5..10 and an addend of -6 reaches
  // -1. The whole option range must fit, not just the default.
  const std::string n200 = integer("n", 0, 200, 1, 0);
  // Left open after "encoding = ", so each row writes the quoted encoding, any further keys and
  // the closing brace.
  const std::string rf = "replace_from = { option = \"n\", encoding = ";
  // Stored little-endian, the words are 0x3C040000 and 0x34840000. Register 4 is the target of the
  // LUI and the source of the ORI, which links the pair. Changing the last byte to 35 makes the
  // ORI read register 12, so the link is gone. The pair on register 0 is refused too, as that
  // register cannot hold a value.
  const std::string lui_ori = "00 00 04 3C 00 00 84 34";  // lui a0, 0 ; ori a0, a0, 0
  // A raw sector has 2352 bytes, so 2350 + 2 ends exactly at its edge and 2350 + 3 crosses it;
  // user data has 2048, so 2047 + 2 crosses. Offset 8796093022208 divided by 2048 is sector 2^32,
  // one past a 32-bit index. An executable patch may end exactly at 2^32, as 0xFFFFFFFC + 4 does.
  // Rows with 9223372036854775807 must be refused without the sum wrapping round.
  const std::vector<RuleCase> cases = {
      {"disc_raw 2350 + 2", mf(11, kF + patch("disc_raw", "2350", "0102", "replace = \"0304\"\n")), ""},
      {"disc 2350 + 3", mf(11, kF + patch("disc", "2350", "010203", "replace = \"030405\"\n")),
       "disc patch may not cross a sector boundary"},
      {"disc_user 2047 + 2", mf(11, kF + patch("disc_user", "2047", "0102", "replace = \"0304\"\n")),
       "disc patch may not cross a sector boundary"},
      {"disc LBA 2^32", mf(11, kF + patch("disc_user", "8796093022208", "01", "replace = \"03\"\n")),
       "disc patch LBA exceeds runtime index range"},
      {"main_exe 0xFFFFFFFC + 4", mf(11, kF + patch("main_exe", "0xFFFFFFFC", "01020304", "replace = \"05060708\"\n")),
       ""},
      {"main_exe 0xFFFFFFFC + 5",
       mf(11, kF + patch("main_exe", "0xFFFFFFFC", "0102030405", "replace = \"0506070809\"\n")),
       "main_exe patch exceeds 32-bit guest address space"},
      {"negative address", mf(11, kF + patch("main_exe", "-4", "01", "replace = \"02\"\n")),
          "patch address is negative"},
      {"negative offset", mf(11, kF + patch("disc_raw", "-4", "01", "replace = \"02\"\n")), "patch offset is negative"},
      {"target", mf(11, kF + patch("ram", "0", "01", "replace = \"02\"\n")),
       "patch target must be main_exe, disc_raw, or disc_user"},
      {"empty guard", mf(11, kF + patch("main_exe", "0", "", "replace = \"\"\n")),
          "patch expected must be non-empty hex"},
      {"replace and fields",
       mf(11, kF + patch("main_exe", "0", "01", "replace = \"02\"\nfields = [{ offset = 0, replace = \"02\" }]\n")),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"replace length", mf(11, kF + patch("main_exe", "0", "0102", "replace = \"02\"\n")),
       "patch expected/replace must be equal-length non-empty hex"},
      {"u8 0..200 + 55", mf(11, kF + n200 + patch("main_exe", "0", "00", rf + "\"u8\", addend = 55 }\n")), ""},
      {"u8 0..200 + 56", mf(11, kF + n200 + patch("main_exe", "0", "00", rf + "\"u8\", addend = 56 }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"u8 5..10 - 6", mf(11, kF + integer("n", 5, 10, 1, 5) + patch("main_exe", "0", "00",
          rf + "\"u8\", addend = -6 }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"u8 0..300", mf(11, kF + integer("n", 0, 300, 1, 0) + patch("main_exe", "0", "00", rf + "\"u8\" }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"addend overflow",
       mf(11, kF + integer("n", 0, 9223372036854775807, 1, 0) +
                  patch("main_exe", "0", "0000000000000000", rf + "\"u32le\", addend = 1 }\n")),
       "replace_from option range/addend does not fit encoding"},
      {"u16le beyond the guard", mf(11, kF + n200 + patch("main_exe", "0", "0000", rf + "\"u16le\", offset = 1 }\n")),
       "replace_from value exceeds expected byte range"},
      {"replace_from unknown key", mf(11, kF + n200 + patch("main_exe", "0", "00", rf + "\"u8\", offest = 0 }\n")),
       "replace_from has unknown field: offest"},
      {"replace_from boolean", mf(11, kF + boolean("n") + patch("main_exe", "0", "00", rf + "\"u8\" }\n")),
       "replace_from must reference a same-feature integer option"},
      {"replace_from encoding", mf(11, kF + n200 + patch("main_exe", "0", "00", rf + "\"u24\" }\n")),
       "replace_from encoding is unsupported"},
      {"replace_from negative offset", mf(11, kF + n200 + patch("main_exe", "0", "00", rf + "\"u8\", offset = -1 }\n")),
       "replace_from offset must not be negative"},
      {"mips over 12 bytes",
       mf(11, kF + n200 + patch("main_exe", "0", lui_ori + " 00000000", rf + "\"mips_lui_ori_u32\" }\n")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
       "an addend"},
      {"mips on the disc", mf(11, kF + n200 + patch("disc_raw", "0", lui_ori, rf + "\"mips_lui_ori_u32\" }\n")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
       "an addend"},
      {"mips unaligned", mf(11, kF + n200 + patch("main_exe", "2", lui_ori, rf + "\"mips_lui_ori_u32\" }\n")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
       "an addend"},
      {"mips ORI on another register",
       mf(11, kF + n200 + patch("main_exe", "0", "00 00 04 3C 00 00 84 35", rf + "\"mips_lui_ori_u32\" }\n")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"mips linked pair", mf(11, kF + n200 + patch("main_exe", "0", lui_ori, rf + "\"mips_lui_ori_u32\" }\n")), ""},
      {"mips on register 0",
       mf(11, kF + n200 + patch("main_exe", "0", "00 00 00 3C 00 00 00 34", rf + "\"mips_lui_ori_u32\" }\n")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"fields u16le 0 + literal 1",
       mf(11, kF + n200 +
                  patch("main_exe", "0", "000000",
                        "fields = [{ offset = 0, option = \"n\", encoding = \"u16le\" }, "
                        "{ offset = 1, replace = \"ff\" }]\n")),
       "sparse patch fields overlap"},
      {"fields mips 0 + literal 2",
       mf(11, kF + n200 +
                  patch("main_exe", "0", lui_ori,
                        "fields = [{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, "
                        "{ offset = 2, replace = \"ffff\" }]\n")),
       ""},
      {"fields mips 0 + literal 5",
       mf(11, kF + n200 +
                  patch("main_exe", "0", lui_ori,
                        "fields = [{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, "
                        "{ offset = 5, replace = \"ff\" }]\n")),
       "sparse patch fields overlap"},
      {"fields empty", mf(11, kF + patch("main_exe", "0", "00", "fields = []\n")),
          "sparse patch fields must not be empty"},
      {"field addend only", mf(11, kF + patch("main_exe", "0", "00", "fields = [{ addend = 1 }]\n")),
       "sparse dynamic field requires option and encoding"},
      {"field of nothing", mf(11, kF + patch("main_exe", "0", "00", "fields = [{ offset = 0 }]\n")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"field both", mf(11, kF + n200 + patch("main_exe", "0", "00",
          "fields = [{ replace = \"01\", option = \"n\" }]\n")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"field unknown key", mf(11, kF + patch("main_exe", "0", "00", "fields = [{ replace = \"01\", size = 1 }]\n")),
       "sparse patch field has unknown field: size"},
      {"field beyond the guard", mf(11, kF + patch("main_exe", "0", "00",
          "fields = [{ offset = 1, replace = \"01\" }]\n")),
       "sparse patch field exceeds expected guard"},
      {"field far offset",
       mf(11, kF + patch("main_exe", "0", "00", "fields = [{ offset = 9223372036854775807, replace = \"01\" }]\n")),
       "sparse patch field exceeds expected guard"},
      {"field mips unaligned",
       mf(11, kF + n200 +
                  patch("main_exe", "0", "00 " + lui_ori,
                      "fields = [{ offset = 1, option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"field u8 range", mf(11, kF + integer("n", 0, 300, 1, 0) +
                                patch("main_exe", "0", "00", "fields = [{ option = \"n\", encoding = \"u8\" }]\n")),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"when_integer eq between steps",
       mf(11, kF + integer("n", 0, 10, 2, 0) +
                  patch("main_exe", "0", "00", "replace = \"01\"\n"
                                               "when_integer = { option = \"n\", op = \"eq\", value = 3 }\n")),
       "when_integer equality value is not selectable"},
      {"when_integer lt between steps",
       mf(11, kF + integer("n", 0, 10, 2, 0) +
                  patch("main_exe", "0", "00", "replace = \"01\"\n"
                                               "when_integer = { option = \"n\", op = \"lt\", value = 3 }\n")),
       ""},
      {"when_integer outside",
       mf(11, kF + integer("n", 0, 10, 2, 0) +
                  patch("main_exe", "0", "00", "replace = \"01\"\n"
                                               "when_integer = { option = \"n\", op = \"lt\", value = 11 }\n")),
       "when_integer value is outside option bounds"},
      {"when_integer op",
       mf(11, kF + integer("n", 0, 10, 2, 0) +
                  patch("main_exe", "0", "00", "replace = \"01\"\n"
                                               "when_integer = { option = \"n\", op = \"==\", value = 2 }\n")),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"when_integer key",
       mf(11, kF + integer("n", 0, 10, 2, 0) +
                  patch("main_exe", "0", "00", "replace = \"01\"\nwhen_integer = { option = \"n\", is = \"eq\" }\n")),
       "when_integer has unknown field: is"},
      {"patch of an unknown feature", mf(11, kF + "[[patch]]\nfeature = \"zz\"\ntarget = \"main_exe\"\n"),
       "patch references unknown feature"},
      {"conditions at 1", mf(1, "[[option]]\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
                                    "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
                                    "replace = \"01\"\nwhen_option = \"b\"\nwhen_value = \"true\"\n"),
       ""},
  };
  // Among these rows, the typed pair writes just the immediates, bytes 0-1 and 4-5. A literal of
  // two bytes at offset 2 therefore fits between them, while one at offset 5 overlaps. For an
  // option 0..10 in steps of 2, "eq 3" could never hold and is refused; "lt 3" is accepted because
  // it still separates 2 from 4; 11 lies outside the range.
  run_cases(dir, cases);
}

// File overlays are checked against real bytes in the folder, whereas resource overlays are
// checked against the size the resource declares. The plugin rows cover what may share a feature
// with a host_only plugin.
TEST(ModManifestFamilies, OverlaysPluginsDerivedDiscs) {
  const auto dir = tovrik_test_dir();
  // Writes p.bin before any row is read; the file overlay rows need both the file and this digest.
  const std::string sha = write_payload(dir, "payload-bytes");
  // The digest of a payload whose last letter differs. It is well formed, so it passes the check
  // of form and fails at the comparison with the file, unlike the upper-case row, which is refused
  // for its form.
  const std::string wrong = fingerprint_text("payload-byteS");
  // The declared size of 1000 is the bound for the slices: 900 + 100 ends exactly on it and is
  // accepted, 900 + 101 is refused.
  const std::string res1000 = verified_file("r", 1000);
  // Builds an overlay taken from part of resource "r". No media file is needed to read it, since
  // the digests are declared and the bounds come from the resource's size. The expected_sha256 key
  // is required for this kind of overlay.
  auto slice = [](int64_t at, int64_t size) {
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"r\"\nresource_offset = " +
           std::to_string(at) + "\nsize = " + std::to_string(size) + "\nsha256 = \"" + kHash +
           "\"\nexpected_sha256 = \"" + kHash + "\"\n";
  };
  // Feature "f" is then bound by the host_only rule: options and a single-file resource may stand
  // beside this plugin, but a patch, a folder resource or a plugin without the same role may not.
  const std::string plugin = "[[plugin]]\nfeature = \"f\"\nid = \"net\"\nnetplay = \"host_only\"\n";
  // No x.vcdiff exists while the rows run, so a row gets as far as the missing file at most. The
  // rows for a wrong kind and a zero output size still expect their own messages, which shows that
  // those checks come before the file is looked for.
  const std::string vcdiff = "[[derived_disc]]\npatch = \"x.vcdiff\"\npatch_sha256 = \"" + kHash +
                             "\"\noutput_size = 10\noutput_sha256 = \"" + kHash + "\"\n";
  // The payload is 13 bytes long. At user offset 8796093022195 it ends at 8796093022208, so its
  // last byte is in sector 2^32 - 1 and it is accepted; starting at 8796093022208 it lies in
  // sector 2^32 and is refused. The first target always carries a disc digest here, so the row
  // with a second target shows that one target without it is enough to refuse an overlay.
  const std::vector<RuleCase> cases = {
      {"file overlay", mf(11, kF + file_overlay("disc_raw", "0", sha)), ""},
      {"file and resource", mf(11, kF + res1000 + file_overlay("disc_raw", "0", sha, "resource = \"r\"\n")),
       "overlay requires exactly one file or resource"},
      {"neither", mf(11, kF + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
                              "sha256 = \"" + sha + "\"\n"),
       "overlay requires exactly one file or resource"},
      {"payload one byte off", mf(11, kF + file_overlay("disc_raw", "0", wrong)), "overlay payload checksum failed"},
      {"upper-case digest", mf(11, kF + file_overlay("disc_raw", "0", std::string(64, 'A'))),
       "overlay hashes must be lowercase SHA-256"},
      {"missing payload",
       mf(11, kF + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"q.bin\"\n"
                   "sha256 = \"" + sha +
                  "\"\n"),
       "cannot open " + plat_path_to_utf8(dir / "q.bin")},
      {"unsafe payload path",
       mf(11, kF + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../p.bin\"\nsha256 = \"" +
                  sha + "\"\n"),
       "overlay file path is unsafe"},
      {"slice 900 + 100 of 1000", mf(11, kF + res1000 + slice(900, 100)), ""},
      {"slice 900 + 101 of 1000", mf(11, kF + res1000 + slice(900, 101)), "overlay resource slice is out of bounds"},
      {"slice at 9", mf(9, kF + res1000 + slice(0, 1)), "resource overlays require format_version 10"},
      {"slice of a folder", mf(11, kF + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"
                                        "format = \"folder\"\n" + slice(0, 1)),
       "overlay requires a verified same-feature file resource"},
      {"slice without expected",
       mf(11, kF + res1000 + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"r\"\n"
                             "size = 5\nsha256 = \"" + kHash + "\"\n"),
       "resource overlay requires expected_sha256"},
      {"a target without a disc digest",
       mf(11, kF + "[[target]]\ngame_id = \"SLUS-00002\"\n" + file_overlay("disc_raw", "0", sha)),
       "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      {"no overlays, no disc digest", mf(11, kF + "[[target]]\ngame_id = \"SLUS-00002\"\n", "", false), ""},
      {"overlay target", mf(11, kF + file_overlay("main_exe", "0", sha)),
          "overlay target must be disc_raw or disc_user"},
      {"overlay in a legacy package", mf(11, file_overlay("disc_raw", "0", sha)),
       "disc overlays require explicit [[feature]] ownership"},
      {"when_feature key", mf(11, kF + file_overlay("disc_raw", "0", sha,
          "when_feature = { package = \"o\", feature = \"x\", on = true }\n")),
       "overlay when_feature has unknown field: on"},
      {"when_feature id", mf(11, kF + file_overlay("disc_raw", "0", sha,
          "when_feature = { package = \"O\", feature = \"x\", enabled = true }\n")),
       "overlay when_feature references an invalid id"},
      {"disc_user last byte in sector 2^32 (2^32 x 2048)", mf(11, kF + file_overlay("disc_user", "8796093022208", sha)),
       "overlay range overflows"},
      {"disc_user last byte in sector 2^32 - 1", mf(11, kF + file_overlay("disc_user", "8796093022195", sha)), ""},
      {"disc_raw last byte in sector 2^32", mf(11, kF + file_overlay("disc_raw", "10101763571700", sha)),
       "overlay range overflows"},
      {"host_only at 10", mf(10, kF + plugin), "plugin netplay = \"host_only\" requires format_version 11"},
      {"host_only at 11", mf(11, kF + plugin), ""},
      {"host_only beside a patch", mf(11, kF + plugin + patch("main_exe", "0", "00", "replace = \"01\"\n")),
       "feature f: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files"},
      {"host_only beside a folder",
       mf(11, kF + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n" + plugin),
       "feature f: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files"},
      {"host_only beside another plugin", mf(11, kF + plugin + "[[plugin]]\nfeature = \"f\"\nid = \"other\"\n"),
       "feature f: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files"},
      {"host_only with options and files", mf(11, kF + boolean("b") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"
                                                                      "label = \"R\"\n" + plugin), ""},
      {"netplay role", mf(11, kF + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nnetplay = \"spectator\"\n"),
       "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
      {"plugin id", mf(11, kF + "[[plugin]]\nfeature = \"f\"\nid = \"X\"\n"), "invalid plugin id"},
      {"plugin in a legacy package", mf(11, "[[plugin]]\nfeature = \"legacy\"\nid = \"x\"\n"),
       "plugins require explicit [[feature]] ownership"},
      {"derived disc with features", mf(11, kF + vcdiff),
       "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
      {"derived disc missing x.vcdiff", mf(11, vcdiff), "derived_disc patch asset is missing: x.vcdiff"},
      {"derived disc kind", mf(11, vcdiff + "kind = \"bsdiff\"\n"), "derived_disc kind must be vcdiff"},
      {"derived disc size", mf(11, vcdiff.substr(0, vcdiff.find("output_size")) + "output_size = 0\n"
                                                                                  "output_sha256 = \"" +
                                       kHash + "\"\n"),
       "derived_disc output_size must be positive"},
      {"derived disc of a folder", mf(11, "[[derived_disc]]\npatch = \".\"\npatch_sha256 = \"" + kHash +
                                              "\"\noutput_size = 1\noutput_sha256 = \"" + kHash + "\"\n"),
       "derived_disc patch path is unsafe"},
  };
  run_cases(dir, cases);

  // A derived disc's patch must be a regular file: a folder of that name is missing.
  std::filesystem::create_directories(dir / "x.vcdiff");
  // Read after the rows, so that their missing-file case met no entry of this name at all. Here
  // the entry exists but is a folder, and a plain existence test would let it through.
  const auto r = read_text(dir, mf(11, vcdiff));
  EXPECT_EQ(r.message, "derived_disc patch asset is missing: x.vcdiff");
}

// Each row uses a feature one format version too early and is otherwise valid. That allows the
// same texts to be read again one version higher, which proves the gate is neither too low nor too
// high.
TEST(ModManifestFamilies, FormatGatesOneVersionBelow) {
  const auto dir = tovrik_test_dir();
  // The when_feature row is accepted in the second pass, so its overlay needs a real payload with
  // a matching digest.
  const std::string sha = write_payload(dir, "gate");
  const std::string n = integer("n", 0, 9, 1, 0);
  // The guard has four bytes and the encoding writes one, which is allowed: the value must lie
  // within the guard, not fill it.
  const std::string rf = patch("main_exe", "0", "00000000", "replace_from = { option = \"n\", encoding = \"u8\" }\n");
  const std::string res = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
  // A new row must be written at exactly its minimum minus one, with nothing else wrong in it, or
  // the loop after the table fails. The row naming a missing feature is the exception: it shows
  // that the version gate is checked before the feature is looked up.
  const std::vector<RuleCase> cases = {
      {"replace_from at 1", mf(1, kF + n + rf), "replace_from requires format_version 2"},
      {"constraint at 2",
       mf(2, kF + n + integer("m", 0, 9, 1, 0) +
                 "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                 "options = [\"n\", \"m\"]\n"),
       "constraints require format_version 3"},
      {"mips at 2",
       mf(2, kF + n + patch("main_exe", "0", "00 00 04 3C 00 00 84 34",
                            "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"omit_when_default at 2",
       mf(2, kF + n + patch("main_exe", "0", "00", "replace_from = { option = \"n\", encoding = \"u8\", "
                                                   "omit_when_default = true }\n")),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"requires_feature at 3",
       mf(3, kF + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"),
       "requires_feature constraints require format_version 4"},
      {"fields at 3", mf(3, kF + patch("main_exe", "0", "00", "fields = [{ replace = \"01\" }]\n")),
       "sparse patch fields require format_version 4"},
      {"when_integer at 3",
       mf(3, kF + n + patch("main_exe", "0", "00", "replace = \"01\"\n"
                                                   "when_integer = { option = \"n\", op = \"eq\", value = 1 }\n")),
       "when_integer requires format_version 4"},
      {"when_feature at 3",
       mf(3, kF + file_overlay("disc_raw", "0", sha,
           "when_feature = { package = \"o\", feature = \"x\", enabled = true }\n")),
       "overlay when_feature requires format_version 4"},
      {"resource at 4", mf(4, kF + res), "resources require format_version 5"},
      {"plugin at 4", mf(4, kF + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n"), "plugins require format_version 5"},
      {"feature channel at 5", mf(5, "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"developer\"\n"),
       "per-feature channel requires format_version 6"},
      {"requirement at 6", mf(6, kF + "[[requirement]]\nfeature = \"f\"\npackage = \"o\"\nrequires_feature = \"x\"\n"),
       "requirements require format_version 7"},
      {"verified media at 7", mf(7, kF + verified_file("r", 5)), "verified media requires format_version 8"},
      {"verified media at 7 naming a missing feature",
       mf(7, kF + "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\nformat = \"n64-rom\"\nsize = 5\n"
                 "sha256 = \"" + kHash + "\"\n"),
       "verified media requires format_version 8"},
      {"prepare at 8", mf(8, kF, "prepare = \"prep\""),
       "media preparation requires format_version 9 and a valid provider id"},
      {"source binding at 8", mf(8, kF + res + "hidden = true\n"), "source bindings require format_version 9"},
      {"conditional resource at 9", mf(9, kF + boolean("b") + res + "when_option = \"b\"\nwhen_value = \"true\"\n"),
       "conditional resources require format_version 10"},
      {"resource overlay at 9",
       mf(9, kF + verified_file("r", 10) +
                 "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"r\"\nsize = 1\n"
                 "sha256 = \"" + kHash + "\"\nexpected_sha256 = \"" + kHash + "\"\n"),
       "resource overlays require format_version 10"},
      {"vsync at 10", mf(10, "[[feature]]\nid = \"f\"\nname = \"F\"\nvsync = \"off\"\n"),
       "feature vsync requires format_version 11"},
      {"host_only at 10", mf(10, kF + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nnetplay = \"host_only\"\n"),
       "plugin netplay = \"host_only\" requires format_version 11"},
  };
  run_cases(dir, cases);
  // At its minimum each of them reads (the rows' other content is valid).
  for (const auto& c : cases) {
    std::string text = c.text;
    // The first newline ends the format_version line, which mf puts first in the text.
    const size_t at = text.find('\n');
    // "format_version = " is 17 characters long, so the digits run from there to the newline. For
    // version 10 the newline is at 19 and two characters are taken.
    const int version = std::stoi(text.substr(17, at - 17));
    // Everything from the newline on is kept as it was, so the number is the one difference
    // between the refused and the accepted text.
    text = "format_version = " + std::to_string(version + 1) + text.substr(at);
    const auto r = read_text(dir, text);
    // The row is recognised by part of its name, so renaming it would send it to the check for
    // success. Once its version is high enough, its second fault appears.
    if (std::string(c.name).find("missing feature") != std::string::npos) {
      EXPECT_EQ(r.message, "resource references unknown feature") << c.name;
      continue;
    }
    EXPECT_TRUE(r.ok) << c.name << " at its minimum: " << r.message;
  }
}

// Puts the families a feature-style package may hold into one manifest and checks the values read,
// where the rule tables check just acceptance and messages. Lists keep the order of the file,
// which the indexes below depend on.
TEST(ModManifestFamilies, FeatureStylePackageReadsEveryFamily) {
  const auto dir = tovrik_test_dir();
  // The payload's length is nowhere in the manifest. The overlay's size of 3000 checked below must
  // therefore come from the file itself.
  const std::string sha = write_payload(dir, std::string(3000, 'z'));
  // The bare keys in the last argument stand before [[author_link]], since after that header they
  // would belong to the link. The prepare key is needed by the input_only resource. The host_only
  // plugin sits alone in feature "h", because "f" and "g" contribute content that its rule
  // forbids.
  const std::string text = mf(
      11,
      kF + kG + "[[feature]]\nid = \"h\"\nname = \"H\"\nquick = true\nhidden = true\nvsync = \"off\"\n" +
          integer("speed", 0, 200, 1, 2) + integer("lo", 0, 9, 1, 1) + integer("hi", 0, 9, 1, 4) + boolean("b") +
          boolean("gb", "g") +
          // resources
          verified_file("media", 1000, "required = true\nfile_patterns = \"*.bin\"\n") +
          "[[resource]]\nfeature = \"f\"\nid = \"tex\"\nlabel = \"T\"\nformat = \"folder\"\ndefault = \"textures\"\n"
          "when = { b = \"true\" }\n"
          "[[resource]]\nfeature = \"g\"\nid = \"src\"\nlabel = \"S\"\ninput_only = true\nshared_source = \"disc\"\n"
          "hidden = true\n" +
          // constraints and requirements
          "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
          "options = [\"lo\", \"hi\"]\n"
          "[[constraint]]\nfeature = \"g\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
          "requires_option = \"b\"\nrequires_value = \"true\"\n"
          "[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"core\"\nversion = \"^1.0.0\"\n"
          "when_option = \"speed\"\nwhen_value = \"3\"\n" +
          // patches: literal with conditions, replace_from, sparse fields, a disc patch with when_integer
          patch("main_exe", "0x80010000", "01 02", "replace = \"0304\"\nwhen = { speed = \"4\", b = \"true\" }\n") +
          patch("main_exe", "0x80010010", "00 00 04 3C 00 00 84 34",
                "replace_from = { option = \"speed\", encoding = \"mips_lui_ori_u32\", omit_when_default = true }\n"
                "order = 7\n") +
          patch("disc_user", "4096", "000000",
                "fields = [{ offset = 0, option = \"speed\", encoding = \"u8\", addend = 1 }, "
                "{ offset = 1, replace = \"eeff\" }]\n"
                "when_integer = { option = \"speed\", op = \"ge\", value = 3 }\n") +
          // overlays, plugins
          file_overlay("disc_raw", "2352", sha,
              "when_feature = { package = \"base\", feature = \"core\", enabled = false }\n") +
          "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"media\"\n"
          "resource_offset = 10\nsize = 90\nsha256 = \"" + kHash + "\"\nexpected_sha256 = \"" + kHash + "\"\n"
                                                                                                        "order = -1\n" +
          "[[plugin]]\nfeature = \"g\"\nid = \"cam\"\nnetplay = \"local_view\"\nwhen = { gb = \"true\" }\n"
          "[[plugin]]\nfeature = \"h\"\nid = \"stats\"\nnetplay = \"host_only\"\n",
      "prepare = \"prep\"\nchannel = \"experimental\"\nconflicts = [\"rival\"]\n"
      "[[author_link]]\nname = \"site\"\nurl = \"https://example.org\"\n");
  const auto r = read_text(dir, text);
  // Stops here on failure, as the checks below would just repeat that the package was not filled.
  ASSERT_TRUE(r.ok) << r.message;
  const ModPackage& p = r.package;
  EXPECT_EQ(p.author_links.size(), 1u);
  EXPECT_EQ(p.conflicts, std::vector<std::string>{"rival"});
  ASSERT_EQ(p.features.size(), 3u);
  // Feature "f" names no channel of its own and takes the package's.
  EXPECT_EQ(p.features[0].channel, ModChannel::experimental);
  // The first three flags are keys of the feature; host_only is not. The reader derives it from
  // the feature's plugin, which is why "f" and "g" must not have it.
  EXPECT_TRUE(p.features[2].quick && p.features[2].hidden && p.features[2].vsync_off && p.features[2].host_only);
  EXPECT_FALSE(p.features[0].host_only || p.features[1].host_only);
  EXPECT_EQ(p.options.size(), 5u);

  ASSERT_EQ(p.resources.size(), 3u);
  EXPECT_EQ(p.resources[0].size, 1000);
  EXPECT_EQ(p.resources[0].sha256, kHash);
  EXPECT_TRUE(p.resources[0].required);
  EXPECT_EQ(p.resources[0].file_patterns, "*.bin");
  EXPECT_EQ(p.resources[1].default_value, "textures");
  EXPECT_EQ(p.resources[1].conditions, (ModConditions{{"b", "true"}}));
  // A folder has no declared size, and zero marks that. Code that uses the size must not take it
  // for an empty file.
  EXPECT_EQ(p.resources[1].size, 0);
  EXPECT_TRUE(p.resources[2].input_only && p.resources[2].hidden);
  EXPECT_EQ(p.resources[2].shared_source, "disc");

  ASSERT_EQ(p.constraints.size(), 2u);
  EXPECT_EQ(p.constraints[0].kind, kModConstraintOrderedInteger);
  EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"lo", "hi"}));
  EXPECT_EQ(p.constraints[1].kind, kModConstraintRequiresFeature);
  EXPECT_EQ(p.constraints[1].requires_value, "true");
  ASSERT_EQ(p.requirements.size(), 1u);
  EXPECT_EQ(p.requirements[0].version, "^1.0.0");
  // Condition values are kept as text even for an integer option, so the 3 is a string here.
  EXPECT_EQ(p.requirements[0].conditions, (ModConditions{{"speed", "3"}}));

  ASSERT_EQ(p.patches.size(), 3u);
  const ModPatch& lit = p.patches[0];
  // The same field holds a guest address for main_exe and a byte offset for the disc targets, so
  // its meaning depends on the target.
  EXPECT_EQ(lit.address, 0x80010000);
  EXPECT_EQ(lit.replace, (std::vector<uint8_t>{3, 4}));
  EXPECT_EQ(lit.when_option, "b");  // the smallest key of the conditions
  EXPECT_EQ(lit.when_value, "true");
  EXPECT_EQ(lit.conditions.size(), 2u);
  // Without an order key a patch takes its position in the list, counted from zero.
  EXPECT_EQ(lit.order, 0);
  const ModPatch& mips = p.patches[1];
  EXPECT_EQ(mips.option, "speed");
  EXPECT_EQ(mips.encoding, ModValueEncoding::mips_lui_ori_u32);
  EXPECT_TRUE(mips.omit_when_default);
  // With replace_from, the option and encoding are stored on the patch itself, and both the
  // literal bytes and the field list stay empty.
  EXPECT_TRUE(mips.replace.empty() && mips.fields.empty());
  EXPECT_EQ(mips.order, 7);
  const ModPatch& sparse = p.patches[2];
  EXPECT_EQ(sparse.target, ModPatchTarget::disc_user);
  EXPECT_EQ(sparse.address, 4096);
  ASSERT_EQ(sparse.fields.size(), 2u);
  // With the addend, speed 0..200 becomes 1..201, which still fits one byte. The literal after it
  // fills bytes 1 and 2, so the two fields cover the three-byte guard without touching.
  EXPECT_EQ(sparse.fields[0].addend, 1);
  EXPECT_EQ(sparse.fields[1].replace, (std::vector<uint8_t>{0xEE, 0xFF}));
  EXPECT_TRUE(sparse.has_when_integer);
  EXPECT_EQ(sparse.when_integer_op, ModIntegerPredicateOp::ge);
  EXPECT_EQ(sparse.when_integer_value, 3);
  // Third in the list, so its order is 2. The explicit 7 on the patch before it does not shift the
  // count.
  EXPECT_EQ(sparse.order, 2);
  // A when_integer test is held apart from the conditions that compare values as text, so a patch
  // with an empty when_option can still be conditional.
  EXPECT_TRUE(sparse.when_option.empty());

  ASSERT_EQ(p.overlays.size(), 2u);
  const ModOverlay& file = p.overlays[0];
  EXPECT_EQ(file.file_path, dir / "p.bin");
  EXPECT_EQ(file.size, 3000);
  EXPECT_EQ(file.sha256, sha);
  EXPECT_TRUE(file.has_when_feature);
  EXPECT_FALSE(file.when_feature_enabled);
  // Overlays count their default order from zero in their own list, independently of the patches.
  EXPECT_EQ(file.order, 0);
  const ModOverlay& slice = p.overlays[1];
  // An overlay has either a file path or a resource; the empty one tells which kind it is. The
  // size of a slice is the 90 bytes the manifest gives, not the size of the resource.
  EXPECT_TRUE(slice.file_path.empty());
  EXPECT_EQ(slice.resource, "media");
  EXPECT_EQ(slice.resource_offset, 10);
  EXPECT_EQ(slice.size, 90);
  // An explicit order may be negative, which places it below the default positions.
  EXPECT_EQ(slice.order, -1);
  EXPECT_FALSE(slice.has_when_feature);
  // The flag is true even though the overlay has no when_feature, so it means something just when
  // has_when_feature is set.
  EXPECT_TRUE(slice.when_feature_enabled);

  ASSERT_EQ(p.plugins.size(), 2u);
  EXPECT_TRUE(p.plugins[0].netplay_local_view);
  EXPECT_EQ(p.plugins[0].conditions, (ModConditions{{"gb", "true"}}));
  // The default order is the position in the whole plugin list, not within the feature: this is
  // the first plugin of "h" but the second of the package.
  EXPECT_EQ(p.plugins[1].order, 1);
  EXPECT_TRUE(p.plugins[1].netplay_host_only);
  EXPECT_FALSE(p.plugins[1].netplay_input || p.plugins[1].netplay_host_output || p.plugins[1].netplay_local_view);
  EXPECT_TRUE(p.derived_discs.empty());
}

// Without a [[feature]] table the package is a legacy one, the one style that may carry a derived
// disc. The patch comes from the real xdelta3 tool, so the digest and size in the manifest
// describe actual files.
TEST(ModManifestFamilies, LegacyPackageWithARealVcdiff) {
  const auto dir = tovrik_test_dir();
  std::string source(40000, '\0'), output;
  // Varied bytes rather than one repeated value, computed from the index so that each run builds
  // the same source.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 251);
  output = source;
  // Replaces five bytes with six, so everything after them moves by one. With the four bytes added
  // at the end, the output has 40005 bytes against 40000 in the source, and a size taken from the
  // wrong file would show.
  output.replace(1000, 5, "MODDED");
  output += "tail";
  write_text(dir / "work" / "src.bin", source);
  write_text(dir / "work" / "out.bin", output);
  // The tool writes its result into this folder, so it has to exist before the run.
  std::filesystem::create_directories(dir / "patches");
  // Encodes the difference from src.bin to out.bin; -s names the source and -f allows an existing
  // result to be overwritten. The arguments go as a list, so paths with spaces need no quoting.
  const PlatRunResult run = plat_run({"xdelta3", "-e", "-f", "-s", (dir / "work" / "src.bin").string(),
                                      (dir / "work" / "out.bin").string(), (dir / "patches" / "d.vcdiff").string()},
                                     PlatSpawnOptions{}, nullptr, nullptr, 60000);
  // A tool that cannot be started skips the test. One that starts and fails is a real failure,
  // caught by the exit code check that follows, so this check has to come first.
  if (run.exit_code == PLAT_EXIT_CANNOT_START) GTEST_SKIP() << "xdelta3 is not installed: " << run.error;
  ASSERT_EQ(run.exit_code, 0u);
  std::vector<uint8_t> patch_bytes;
  ASSERT_TRUE(read_file(dir / "patches" / "d.vcdiff", patch_bytes, nullptr));
  // Must come before the first byte is read, since an empty file would make that access invalid.
  ASSERT_GE(patch_bytes.size(), 4u);
  // "V" is 0x56, and with the high bit 0x80 set it becomes 0xD6.
  EXPECT_EQ(patch_bytes[0], 0xD6);  // the VCDIFF magic "VCD" with the high bits set
  // The view is given its length explicitly because the patch is binary and may contain zero
  // bytes, at which a plain C string would end.
  const std::string patch_sha =
      fingerprint_text(std::string_view(reinterpret_cast<const char*>(patch_bytes.data()), patch_bytes.size()));

  // The target has no disc digest here, which is accepted because the package has no overlays.
  // Option and patch name no feature, and the derived disc applies for one choice of the option,
  // so its condition is read too.
  const auto r = read_text(
      dir, mf(3,
              "[[option]]\nid = \"lang\"\nlabel = \"Language\"\ntype = \"choice\"\ndefault = \"en\"\n"
              "choices = [{ value = \"en\", label = \"English\" }, { value = \"fr\", label = \"French\" }]\n"
              "[[patch]]\ntarget = \"disc\"\noffset = 16\nexpected = \"00\"\nreplace = \"01\"\n"
              "[[derived_disc]]\npatch = \"patches/d.vcdiff\"\npatch_sha256 = \"" + patch_sha +
                  "\"\noutput_size = " + std::to_string(output.size()) + "\noutput_sha256 = \"" +
                  fingerprint_text(output) + "\"\nwhen_option = \"lang\"\nwhen_value = \"fr\"\n",
              "", false));
  ASSERT_TRUE(r.ok) << r.message;
  const ModPackage& p = r.package;
  ASSERT_EQ(p.features.size(), 1u);
  // The reader makes up this one feature to own the content, and the flag tells it apart from a
  // declared one.
  EXPECT_TRUE(p.features[0].implicit);
  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].feature, "legacy");
  // "disc" in a manifest is another spelling of disc_raw, so its offset counts in whole raw
  // sectors.
  EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
  ASSERT_EQ(p.derived_discs.size(), 1u);
  const ModDerivedDisc& d = p.derived_discs[0];
  // The manifest gives no kind; vcdiff is the default and also the one accepted value.
  EXPECT_EQ(d.kind, "vcdiff");
  // The relative path from the manifest is joined to the package folder, so it can be used
  // whatever the working directory is.
  EXPECT_EQ(d.patch_path, dir / "patches/d.vcdiff");
  EXPECT_EQ(d.patch_sha256, patch_sha);
  EXPECT_EQ(d.output_size, static_cast<int64_t>(output.size()));
  EXPECT_EQ(d.when_option, "lang");
  EXPECT_EQ(d.when_value, "fr");
  // A when_option and when_value pair fills the condition map as well, so the two forms agree and
  // code can read the map alone.
  EXPECT_EQ(d.conditions, (ModConditions{{"lang", "fr"}}));
}
