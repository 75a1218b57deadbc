// game.toml instruction-site tables: [widescreen.cull] with its sxy folds and aspect cone, the background tables,
// draw-distance clamps, mod immediates and the [quality] refusal. One table of refusals, then the values read.
#include "game_toml_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using tovrik_test::GameToml;
using tovrik_test::load_text;
using tovrik_test::with_path;
using namespace TovrikV4;

namespace {

// and $2,$8,$3 / and $2,$9,$2 / and $2,$10,$2, then beq $2,$0: a valid triangle fold into $2 with mask $3.
constexpr uint32_t kAnd0 = 0x01031024, kAnd1 = 0x01221024, kAnd2 = 0x01421024, kBeq = 0x10400010;

// The defaults form a valid triangle entry, so a case changes just the argument it is about.
// Addresses are counted in 4-byte instructions: a fold from 0x80020000 to 0x8002003C is 60 bytes
// apart and covers 16 words, the longest accepted, while 0x80020040 makes it 17. With the last AND
// at 0x80020008, a consumer at 0x80020018 is 4 instructions later and passes; 0x8002001C is 5 and
// is refused.
std::string sxy(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t consumer, uint32_t w0 = kAnd0, uint32_t cexp = kBeq,
                const char* regs = "[8, 9, 10]", const char* kind = "tri") {
  // w0 and cexp are the words that vary; the second and third AND stay fixed. 0x01091024 has rs =
  // 8 and rt = 9, both vertex registers, so no separate mask is left. 0x01030024 has rd = 0 and
  // would throw the fold away. As consumer, 0x14020010 is bne $0,$2, which shows that the fold
  // register may stand on either side, while 0x10480010 compares $2 with $8 instead of $zero.
  return fmt::format(
      "[[widescreen.cull.sxy]]\nkind = \"{}\"\nvertex_regs = {}\nfold_addresses = [\"0x{:08X}\", \"0x{:08X}\", "
      "\"0x{:08X}\"]\nfold_expected = [\"0x{:08X}\", \"0x{:08X}\", \"0x{:08X}\"]\nconsumer_address = \"0x{:08X}\"\n"
      "consumer_expected = \"0x{:08X}\"\n",
      kind, regs, a0, a1, a2, w0, kAnd1, kAnd2, consumer, cexp);
}

// A valid aspect cone with one SLTI site; `extra` goes into the cone table, `site` into its first site.
std::string cone(const std::string& extra = "", const std::string& site = "expected = \"0x28410200\"\n",
                 const char* caps = "[100, 100, 100]", const char* masks = "[\"0x1\", \"0x2\", \"0x4\"]") {
  // The order of the pieces matters: extra must come before the sites header, since TOML assigns a
  // key to the latest header and it would otherwise land in the site. For the same reason site
  // comes last and can override table values such as x_reg. The default word 0x28410200 is slti
  // $1,$2,512, whose immediate serves as the threshold. In 0x2841FC00 the immediate is -1024,
  // outside 1..1023, so that site needs an explicit cosine_threshold.
  return "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F0000\"\nobject_type_offset = 8\nobject_reg = 4\n"
         "x_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"0x800F1000\", \"0x800F1002\", \"0x800F1004\"]\n"
         "queue_capacities = " + std::string(caps) + "\nqueue_type_masks = " + masks + "\n" + extra +
         "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x80030000\"\n" + site;
}

// Writes n tables at consecutive instruction addresses, so none of them are duplicates: 256
// entries from 0x80010000 end at 0x800103FC. body_fmt is appended as it stands, without
// formatting, and must end with a newline so that the next header starts its own line.
std::string entries(const char* table, int n, const std::string& body_fmt, uint32_t base) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += fmt::format("[[{}]]\naddress = \"0x{:08X}\"\n", table, base + 4u * i) + body_fmt;
  return out;
}

// max is passed as text so that a case can write a number that does not fit the field, such as
// 2147483648, and see it refused instead of having C++ convert it first.
std::string clamp(uint32_t address, uint32_t expected, int reg, const std::string& max = "100") {
  // The instruction has to read reg, not merely name it. 0x25080010 is addiu $8,$8,16 and reads
  // $8; 0x25280010 is addiu $8,$9,16 and just writes it. 0x00084080 is sll $8,$8,2, where the
  // source is rt, so the same number in the unused rs field of 0x01004080 does not count.
  return fmt::format("[[draw_distance.clamp]]\naddress = \"0x{:08X}\"\nexpected = \"0x{:08X}\"\nreg = {}\nmax = {}\n",
                     address, expected, reg, max);
}

// values and group are TOML text, which lets a case write an empty list, a sixteenth value or a
// group of 4294967297. Cut to 32 bits that group would become 1 and pass the 0..63 check, so the
// refusal shows that the full number is tested.
std::string imm(uint32_t address, uint32_t expected, const std::string& values, const std::string& group = "1") {
  return fmt::format("[[mod_immediate.sites]]\naddress = \"0x{:08X}\"\nexpected = \"0x{:08X}\"\ngroup = {}\n"
                     "values = {}\n",
                     address, expected, group, values);
}

// The word must load a small constant from $zero. 0x24010010 is addiu $1,$0,16 and is accepted,
// the immediates 0x03FF = 1023 and 0x0400 = 1024 lie on either side of the upper limit, and
// 0x24210010 is refused because its source register is $1.
std::string angle(uint32_t address, uint32_t expected) {
  return fmt::format("[[widescreen.cull.angle]]\naddress = \"0x{:08X}\"\nexpected = \"0x{:08X}\"\n", address, expected);
}

const std::string kMr = "expected = \"0x14400010\"\nreject_mask = \"0x8000\"\n";  // bne $2,$0

// tail is the text added to an otherwise valid game.toml. An empty want is itself an expectation,
// that the file loads, and does not mean that the outcome is ignored.
struct Case {
  const char* name;
  std::string tail;
  std::string want;  // exact message ("$P" = the file's path); empty: the file loads
};

}  // namespace

// Most limits come in pairs, the last accepted value and the first refused one, so that an
// off-by-one change in a check shows up. Where an entry has two faults, the expected message also
// fixes which check runs first.
TEST(GameConfigSites, RefusalsAndLimits) {
  // KSEG0 and KSEG1 are two views of the same physical memory: without the segment bits,
  // 0x80012340 and 0xA0012340 are both 0x00012340. keep_a and keep_b differ in result as well, yet
  // the pair is refused as a duplicate, so the address alone decides. The message shows the second
  // address as it was written, not its physical form.
  const std::string keep_a = "[[widescreen.cull.keep]]\naddress = \"0x80012340\"\nexpected = \"0x28410010\"\nresult = 1\n";
  const std::string keep_b = "[[widescreen.cull.keep]]\naddress = \"0xA0012340\"\nexpected = \"0x28410010\"\nresult = 0\n";
  // Left without operand and half_extent, which the cases append. The word 0x0043082A is slt
  // $1,$2,$3, a register compare; the SLTI word 0x28410010, fine for a keep site, is refused for
  // scale.
  const std::string scale = "[[widescreen.cull.scale]]\naddress = \"0x80012340\"\nexpected = \"0x0043082A\"\n";
  const std::string cone_site_err = "$P: [[widescreen.cull.aspect_cone.sites]] ";
  // Cases that fix the order of checks: the 257th masked_reject repeats the first address through
  // 0x00010000 and is reported as a duplicate, not as one site too many. An immediate site at
  // 0xC0000002 is misaligned and outside RAM, and alignment is named. In the aliasing sxy pair the
  // second entry's last AND, 0xA0020008 - 8 = 0xA0020000, and its consumer both collide with the
  // first entry, and the fold address is named. Mod immediates are keyed by address plus word:
  // 0x80012340 may appear twice with different expected words, but not with the same word through
  // another segment.
  const Case cases[] = {
      // [widescreen.cull]
      {"clip edge width 0", "[widescreen.cull]\nclip_edge_width = 0\n",
       "$P: [widescreen.cull] clip_edge_width must be 1..1024"},
      {"clip edge width 1024", "[widescreen.cull]\nclip_edge_width = 1024\n", ""},
      {"clip edge width 1025", "[widescreen.cull]\nclip_edge_width = 1025\n",
       "$P: [widescreen.cull] clip_edge_width must be 1..1024"},
      {"guard pixels negative", "[widescreen.cull]\nguard_pixels = -1\n",
       "$P: [widescreen.cull] guard_pixels must be in [0, 256]"},
      {"activation guard 257", "[widescreen.cull]\nactivation_guard_pixels = 257\n",
       "$P: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
      {"256 masked_reject sites", entries("widescreen.cull.masked_reject", 256, kMr, 0x80010000), ""},
      {"257 masked_reject sites", entries("widescreen.cull.masked_reject", 257, kMr, 0x80010000),
       "masked_reject supports at most 256 sites"},
      {"a repeat as the 257th is a duplicate",
       entries("widescreen.cull.masked_reject", 256, kMr, 0x80010000) + entries("widescreen.cull.masked_reject", 1, kMr, 0x00010000),
       "duplicate masked_reject address"},
      {"masked_reject of BEQ", entries("widescreen.cull.masked_reject", 1, "expected = \"0x10400010\"\nreject_mask = \"1\"\n", 0x80010000),
       "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
      {"masked_reject BLTZ $zero", entries("widescreen.cull.masked_reject", 1, "expected = \"0x04000010\"\nreject_mask = \"1\"\n", 0x80010000),
       "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
      {"masked_reject zero mask", entries("widescreen.cull.masked_reject", 1, "expected = \"0x04400010\"\nreject_mask = \"0\"\n", 0x80010000),
       "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
      {"packed_x with rd $zero", entries("widescreen.cull.packed_x", 1, "expected = \"0x0043002B\"\n", 0x80010000),
       "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
      {"257 packed_x sites", entries("widescreen.cull.packed_x", 257, "expected = \"0x0043082B\"\n", 0x80010000),
       "packed_x supports at most 256 sites"},
      {"keep in KSEG0 and KSEG1", keep_a + keep_b, "$P: duplicate [[widescreen.cull.keep]] address 0xA0012340"},
      {"keep of ADDIU", "[[widescreen.cull.keep]]\naddress = \"0x80012340\"\nexpected = \"0x24010010\"\nresult = 1\n",
       "$P: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
      {"keep result 2", "[[widescreen.cull.keep]]\naddress = \"0x80012342\"\nexpected = \"0x0043082A\"\nresult = 2\n",
       "$P: [[widescreen.cull.keep]] result must be 0 or 1"},
      {"scale operand in capitals", scale + "operand = \"RS\"\nhalf_extent = 160\n",
       "$P: [[widescreen.cull.scale]] operand must be rs or rt"},
      {"scale half extent 0", scale + "operand = \"rt\"\nhalf_extent = 0\n",
       "$P: [[widescreen.cull.scale]] half_extent must be 1..1024"},
      {"scale of SLTI", "[[widescreen.cull.scale]]\naddress = \"0x80012340\"\nexpected = \"0x28410010\"\noperand = \"rs\"\nhalf_extent = 1\n",
       "$P: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
      {"angle immediate 1024", angle(0x80012340, 0x24010400),
       "$P: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"angle immediate 0", angle(0x80012340, 0x24010000),
       "$P: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"angle immediate 1023", angle(0x80012340, 0x240103FF), ""},
      {"misaligned angle reports its instruction first", angle(0x80012342, 0x24210010),
       "$P: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
      {"misaligned angle", angle(0x80012342, 0x24010010),
       "$P: cull-angle address 0x80012342 is not instruction-aligned"},
      {"angle aliases", angle(0x80012340, 0x24010010) + angle(0x00012340, 0x24010010),
       "$P: duplicate cull-angle address 0x00012340"},
      // [[widescreen.cull.sxy]]
      {"sxy fold spanning 60 bytes", sxy(0x80020000, 0x80020004, 0x8002003C, 0x80020040), ""},
      {"sxy fold spanning 64 bytes", sxy(0x80020000, 0x80020004, 0x80020040, 0x80020044),
       "$P: [[widescreen.cull.sxy]] the AND fold spans more than 16 instructions"},
      {"sxy consumer 16 after", sxy(0x80020000, 0x80020004, 0x80020008, 0x80020018), ""},
      {"sxy consumer 20 after", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002001C),
       "$P: [[widescreen.cull.sxy]] consumer_address must be within 4 instructions of the last AND"},
      {"sxy consumer on the last AND", sxy(0x80020000, 0x80020004, 0x80020008, 0x80020008),
       "$P: [[widescreen.cull.sxy]] 0x80020008 must follow 0x80020008"},
      {"sxy consumer in another segment", sxy(0x80020000, 0x80020004, 0x80020008, 0xA002000C),
       "$P: [[widescreen.cull.sxy]] 0xA002000C must be word-aligned and in the segment of the first AND"},
      {"sxy tri with two registers", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, kBeq, "[8, 9]"),
       "$P: [[widescreen.cull.sxy]] tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
      {"sxy register 32", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, kBeq, "[8, 32, 10]"),
       "$P: [[widescreen.cull.sxy]] vertex_regs: 32 is not a GPR 1..31"},
      {"sxy kind", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, kBeq, "[8, 9, 10]", "Tri"),
       "$P: [[widescreen.cull.sxy]] kind must be \"tri\" or \"quad\""},
      {"sxy repeated register", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, kBeq, "[8, 9, 8]"),
       "$P: [[widescreen.cull.sxy]] vertex_regs must be distinct"},
      {"sxy reusing another entry's consumer",
       sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C) + sxy(0x8001FFF4, 0x8001FFF8, 0x8001FFFC, 0x8002000C),
       "$P: [[widescreen.cull.sxy]] address 0x8002000C is already used by another sxy site"},
      {"sxy aliasing another entry's fold",
       sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C) + sxy(0xA0020000 - 8, 0xA0020000 - 4, 0xA0020008 - 8, 0xA002000C),
       "$P: [[widescreen.cull.sxy]] address 0xA0020000 is already used by another sxy site"},
      {"sxy mask is a vertex register", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, 0x01091024),
       "$P: [[widescreen.cull.sxy]] first AND 0x01091024 must combine vertex register 8 with a separate mask register"},
      {"sxy fold into $zero", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, 0x01030024),
       "$P: [[widescreen.cull.sxy]] the AND fold must not write $zero"},
      {"sxy consumer BNE $zero,F", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, 0x14020010), ""},
      {"sxy consumer BEQ F,v", sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C, kAnd0, 0x10480010),
       "$P: [[widescreen.cull.sxy]] consumer_expected 0x10480010 must be beq/bne of the fold register 2 against $zero"},
      // [widescreen.cull.aspect_cone]
      {"cone masks 1, 2, 3 overlap", cone("", "expected = \"0x28410200\"\n", "[100, 100, 100]", "[\"0x1\", \"0x2\", \"0x3\"]"),
       "$P: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
      {"cone reserve equal to a capacity", cone("queue_reserve = 50\n", "expected = \"0x28410200\"\n", "[100, 50, 100]"),
       "$P: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
      {"cone capacity 2^32 + 1 does not wrap to 1", cone("", "expected = \"0x28410200\"\n", "[100, 4294967297, 100]"),
       "$P: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
      {"cone offsets 0, 2, 2", cone("forward_offsets = [0, 2, 2]\n"),
       "$P: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
      {"cone offsets of two values", cone("forward_offsets = [0, 2]\n"),
       "$P: [widescreen.cull.aspect_cone] forward_offsets must contain exactly three values"},
      {"cone negative offset", cone("forward_offsets = [0, -2, 4]\n"),
       "$P: [widescreen.cull.aspect_cone] forward_offsets values must be non-negative"},
      {"cone SLTI with a negative immediate and no threshold", cone("", "expected = \"0x2841FC00\"\n"),
       cone_site_err + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {"cone SLTI with a negative immediate and a threshold", cone("", "expected = \"0x2841FC00\"\ncosine_threshold = 700\n"), ""},
      {"cone SLT without threshold", cone("", "expected = \"0x0043082A\"\n"),
       cone_site_err + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {"cone site of SLTIU", cone("", "expected = \"0x2C410200\"\n"), cone_site_err + "expected must be signed SLTI or SLT"},
      {"cone site register 32", cone("", "expected = \"0x28410200\"\nz_reg = 32\n"), cone_site_err + "z_reg must be in [0, 31]"},
      {"cone table register 32", "[widescreen.cull.aspect_cone]\nforward_addr = \"0x0\"\nobject_type_offset = 0\n"
                                 "object_reg = 32\nx_reg = 0\nz_reg = 0\ny_reg = 0\n",
       "$P: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
      {"cone without sites", "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F0000\"\nobject_type_offset = 8\n"
                             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"0x0\", \"0x2\", \"0x4\"]\n"
                             "queue_capacities = [1, 1, 1]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n",
       "$P: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {"cone with an empty sites array", "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F0000\"\nobject_type_offset = 8\n"
                             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"0x0\", \"0x2\", \"0x4\"]\n"
                             "queue_capacities = [1, 1, 1]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\nsites = []\n",
       "$P: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
      {"cone site aliases", cone() + "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0xA0030000\"\nexpected = \"0x28410200\"\n",
       "$P: duplicate aspect-cone address 0xA0030000"},
      // [widescreen.bg2d]
      {"ring columns 48", "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
      {"ring columns 0", "[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
      {"packet cap 2^32", "[widescreen.bg2d]\npacket_cap = 4294967296\n",
       "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
      {"packet cap 2^32 - 1", "[widescreen.bg2d]\npacket_cap = 4294967295\nring_cols = 1\n", ""},
      // [[draw_distance.clamp]]
      {"clamp of LUI rt = reg", clamp(0x80012340, 0x3C080010, 8),
       "$P: draw-distance clamp at 0x80012340: expected 0x3C080010 must be an ALU instruction that reads reg 8"},
      {"clamp of SLL rt = reg", clamp(0x80012340, 0x00084080, 8), ""},
      {"clamp of SLL whose rs is reg", clamp(0x80012340, 0x01004080, 8),
       "$P: draw-distance clamp at 0x80012340: expected 0x01004080 must be an ALU instruction that reads reg 8"},
      {"clamp of ADDIU reading another register", clamp(0x80012340, 0x25280010, 8),
       "$P: draw-distance clamp at 0x80012340: expected 0x25280010 must be an ALU instruction that reads reg 8"},
      {"clamp max -2^31", clamp(0x80012340, 0x25080010, 8, "-2147483648"), ""},
      {"clamp max 2^31", clamp(0x80012340, 0x25080010, 8, "2147483648"),
       "$P: draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
      {"clamp reg 0", clamp(0x80012340, 0x25080010, 0), "$P: draw-distance clamp at 0x80012340: reg must be 1..31"},
      {"clamp misaligned", clamp(0x80012342, 0x25080010, 8),
       "$P: draw-distance clamp address 0x80012342 is not instruction-aligned"},
      {"clamp in KSEG0 and KSEG1", clamp(0x80012340, 0x25080010, 8) + clamp(0xA0012340, 0x25080010, 8),
       "$P: duplicate draw-distance clamp address 0xA0012340"},
      // [[mod_immediate.sites]] and [quality]
      {"immediate 65536", imm(0x80012340, 0x24010010, "[1, 65536]"),
       "$P: mod_immediate site 0x80012340: value 65536 does not fit 16 bits"},
      {"immediate -32769", imm(0x80012340, 0x24010010, "[-32769]"),
       "$P: mod_immediate site 0x80012340: value -32769 does not fit 16 bits"},
      {"immediate site in KSEG2", imm(0xC0000000, 0x24010010, "[1]"), "$P: mod_immediate site 0xC0000000: address is not main RAM"},
      {"immediate site past 8 MiB", imm(0x80800000, 0x24010010, "[1]"), "$P: mod_immediate site 0x80800000: address is not main RAM"},
      {"misaligned outside RAM reports alignment", imm(0xC0000002, 0x24010010, "[1]"),
       "$P: mod_immediate site 0xC0000002: address is not instruction-aligned"},
      {"immediate site of SWL's neighbour op 0x27", imm(0x80012340, 0x9C010010, "[1]"),
       "$P: mod_immediate site 0x80012340: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
      {"immediate group 64", imm(0x80012340, 0x24010010, "[1]", "64"), "$P: mod_immediate site 0x80012340: group must be 0..63"},
      {"immediate group 2^32 + 1 does not wrap", imm(0x80012340, 0x24010010, "[1]", "4294967297"),
       "$P: mod_immediate site 0x80012340: group must be 0..63"},
      {"sixteen immediates", imm(0x80012340, 0x24010010, "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"),
       "$P: mod_immediate site 0x80012340: at most 15 values"},
      {"no immediates", imm(0x80012340, 0x24010010, "[]"),
       "$P: mod_immediate site 0x80012340: values must list at least one immediate"},
      {"one site, two instruction words", imm(0x80012340, 0x24010010, "[1]") + imm(0x80012340, 0x24020010, "[1]"), ""},
      {"one site and word in two segments", imm(0x80012340, 0x24010010, "[1]") + imm(0x00012340, 0x24010010, "[1]"),
       "$P: duplicate mod_immediate site 0x00012340"},
      {"a quality boolean", "quality = true\n" ,
       "$P: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] keys "
       "are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
       "docs/config_schema.md)"},
  };
  // The cases share one directory and therefore one game.toml, so the path put in place of "$P" is
  // the same throughout the loop.
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    // A root-level key must come before the first table header.
    const bool root_key = c.tail.rfind("quality", 0) == 0;
    // A fresh GameToml per case keeps the tail of one case out of the next.
    GameToml g;
    // The tail is left unset for a root key because that text is placed in front of g.text()
    // below; setting it here too would write the key twice, the second time inside whatever table
    // comes last.
    if (!root_key) g.tail = c.tail;
    const auto out = load_text(dir, root_key ? c.tail + g.text() : g.text());
    // Holds for refused and accepted cases alike: the text must be valid TOML with the value types
    // the loader asks for, so that a refusal comes from the loader's own checks and its wording
    // can be compared exactly.
    EXPECT_FALSE(out.library_error) << c.name << ": " << out.error;
    // An accepted case is judged by the presence of a config, a refused one by its message, in
    // which with_path puts the real path for "$P". The checks are non-fatal, so one failing case
    // does not hide those after it.
    if (c.want.empty())
      EXPECT_TRUE(out.config) << c.name << ": " << out.error;
    else
      EXPECT_EQ(out.error, with_path(c.want, dir / "game.toml")) << c.name;
  }
}

// Loads the base text with no tail. Tables that are absent must still leave usable values, so a
// change to a built-in default breaks this test even when the parsing is untouched.
TEST(GameConfigSites, DefaultsWithoutTheTables) {
  const auto out = load_text(tovrik_test_dir(), GameToml{}.text());
  // Must be fatal: out.config is dereferenced on the next line.
  ASSERT_TRUE(out.config) << out.error;
  const GameConfig& c = *out.config;
  // Defaults that are lists are replaced as a whole, not extended, when the key is present;
  // ValuesAsWritten covers that with an empty list and a list of one.
  EXPECT_EQ(c.ws_screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
  EXPECT_EQ(c.ws_screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
  EXPECT_EQ(c.ws_aspect_cone.forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
  EXPECT_EQ(c.ws_bg2d.layer_base, 0x800971F8u);
  EXPECT_EQ(c.ws_bg2d.ring_base, 0x800A21B8u);
  EXPECT_EQ(c.ws_bg2d.map_size_addr, 0x800CD338u);
  EXPECT_EQ(c.ws_bg2d.layer_stride_addr, 0x8008EC10u);
  EXPECT_EQ(c.ws_bg2d.ring_cols, 64u);
  EXPECT_EQ(c.ws_bg2d.layer_count, 3u);
  EXPECT_EQ(c.ws_bg2d.layer_struct_stride, 84u);
  EXPECT_EQ(c.ws_bg2d.packet_cap, 1000u);
  // Site lists have no built-in entries, so a title without these tables gets no sites.
  EXPECT_TRUE(c.ws_cull_bias_sites.empty());
  EXPECT_TRUE(c.draw_distance_clamps.empty());
}

// Loads one file that sets many tables at once and checks what is stored: limits that are still
// accepted, keys of the wrong type, empty lists, and values that differ from the defaults tested
// above.
TEST(GameConfigSites, ValuesAsWritten) {
  GameToml g;
  // Each piece opens with its own table header, so it does not depend on where the previous one
  // stopped. The keep and scale addresses 0x80012342 and 0x80012346 are deliberately not multiples
  // of 4, and hysteresis_pixels and queue_guard are given as strings although a number and a
  // boolean are expected.
  g.tail = "[widescreen.cull]\nbias_sites = [\"0x80012340\", \"0xA0012340\"]\nclip_edge_x_load_sites = [\"0x80012400\"]\n"
           "clip_edge_width = 256\nguard_pixels = 256\nactivation_guard_pixels = 8\nscreen_w_imms = []\n"
           "screen_h_imms = [\"0xF0\"]\nauto_screen_x = true\n" +
           std::string("[[widescreen.cull.keep]]\naddress = \"0x80012342\"\nexpected = \"0x0043082A\"\nresult = 1\n"
                       "[[widescreen.cull.scale]]\naddress = \"0x80012346\"\nexpected = \"0x0043082B\"\n"
                       "operand = \"rt\"\nhalf_extent = 1024\n") +
           sxy(0x80020000, 0x80020004, 0x80020008, 0x8002000C) +
           cone("forward_offsets = [4, 0, 2]\nhysteresis_pixels = \"12\"\nqueue_reserve = 3\n",
                "expected = \"0x28410200\"\nx_reg = 9\nqueue_guard = \"no\"\n") +
           "[widescreen.bg2d]\nlayer_base = \"0x0\"\nring_cols = 1\ninit_func = \"0x80050000\"\n"
           "[widescreen.backdrop]\nx_sites = []\nunsquash_funcs = [\"0x80060000\"]\n"
           "[widescreen.dome]\ncall_sites = [\"0x80070000\", \"0x80070000\"]\n" +
           clamp(0x80012340, 0x00084080, 8, "-5") + imm(0x80012344, 0x24010010, "[-1, 65535, 7]", "63");
  const auto out = load_text(tovrik_test_dir(), g.text());
  ASSERT_TRUE(out.config) << out.error;
  const GameConfig& c = *out.config;
  // Unlike the keep, angle and clamp tables, a plain address list is not checked for duplicates
  // across segments, and the stored values keep their segment bits.
  EXPECT_EQ(c.ws_cull_bias_sites, (std::vector<uint32_t>{0x80012340, 0xA0012340})) << "plain lists keep aliases";
  EXPECT_EQ(c.ws_cull_clip_edge_width, 256u);
  EXPECT_EQ(c.ws_cull_guard_pixels, 256u);
  EXPECT_EQ(c.ws_cull_activation_guard_pixels, 8u);
  EXPECT_TRUE(c.ws_screen_w_imms.empty()) << "an empty list replaces the default";
  EXPECT_EQ(c.ws_screen_h_imms, (std::vector<uint32_t>{0xF0}));
  EXPECT_TRUE(c.ws_auto_screen_x);
  // The size is asserted before the element is read, as for the other tables below; indexing an
  // empty vector would be undefined behaviour.
  ASSERT_EQ(c.ws_cull_keep.size(), 1u) << "keep needs no alignment";
  EXPECT_EQ(c.ws_cull_keep[0].result, 1u);
  ASSERT_EQ(c.ws_cull_scale.size(), 1u);
  // The operand is stored as a number: "rt" becomes 1.
  EXPECT_EQ(c.ws_cull_scale[0].operand, 1u);
  EXPECT_EQ(c.ws_cull_scale[0].half_extent, 1024u);

  ASSERT_EQ(c.ws_cull_sxy.size(), 1u);
  const WidescreenSxyCullSite& s = c.ws_cull_sxy[0];
  // "tri" is stored as 3, the number of vertex registers it requires.
  EXPECT_EQ(s.kind, 3u);
  EXPECT_EQ(s.vertex_regs, (std::vector<uint32_t>{8, 9, 10}));
  EXPECT_EQ(s.fold_expected, (std::vector<uint32_t>{kAnd0, kAnd1, kAnd2}));
  EXPECT_EQ(s.consumer_address, 0x8002000Cu);

  const WidescreenAspectConeConfig& a = c.ws_aspect_cone;
  // Order carries meaning here: the three values belong to X, Z and Y, so [4, 0, 2] places X at
  // offset 4, Z at 0 and Y at 2. Sorting them would swap the axes.
  EXPECT_EQ(a.forward_offsets, (std::array<uint32_t, 3>{4, 0, 2})) << "stored in the given order";
  // A value of the wrong type raises no error for this key: "12" is neither converted nor refused,
  // and the field stays 0.
  EXPECT_EQ(a.hysteresis_pixels, 0u) << "a string counts as absent";
  EXPECT_EQ(a.queue_reserve, 3u);
  EXPECT_EQ(a.queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
  EXPECT_EQ(a.queue_count_addrs[2], 0x800F1004u);
  ASSERT_EQ(c.ws_aspect_cone_sites.size(), 1u);
  const WidescreenAspectConeSite& site = c.ws_aspect_cone_sites[0];
  // No threshold is given for this site, so it comes from the low half of 0x28410200: 0x0200 =
  // 512.
  EXPECT_EQ(site.cosine_threshold, 512) << "the SLTI immediate is the default";
  EXPECT_EQ(site.object_reg, 4u) << "registers default to the table's";
  // The site sets x_reg = 9 over the table's 5, while object_reg, which it omits, stays at the
  // table's 4.
  EXPECT_EQ(site.x_reg, 9u);
  EXPECT_TRUE(site.queue_guard) << "a non-boolean counts as absent";

  // Presence of the key decides, not its value: the "0x0" written here replaces the default
  // 0x800971F8, while ring_base, left out of the same table, keeps its own.
  EXPECT_EQ(c.ws_bg2d.layer_base, 0u) << "a present zero is no default";
  EXPECT_EQ(c.ws_bg2d.ring_base, 0x800A21B8u);
  // 1 is a power of two, so it is the smallest ring_cols that passes both checks; 0 fails the
  // positive check and 48 the power-of-two check.
  EXPECT_EQ(c.ws_bg2d.ring_cols, 1u);
  EXPECT_EQ(c.ws_bg2d.init_func, 0x80050000u);
  EXPECT_TRUE(c.ws_backdrop_x_sites.empty());
  EXPECT_EQ(c.ws_backdrop_unsquash_funcs, (std::vector<uint32_t>{0x80060000}));
  // The same address written twice is kept twice, as plain lists are not reduced to distinct
  // values.
  EXPECT_EQ(c.ws_dome_call_sites.size(), 2u);

  ASSERT_EQ(c.draw_distance_clamps.size(), 1u);
  EXPECT_EQ(c.draw_distance_clamps[0].reg, 8u);
  // max is signed, so a negative limit must survive the load.
  EXPECT_EQ(c.draw_distance_clamps[0].max, -5);
  ASSERT_EQ(c.mod_immediate_sites.size(), 1u);
  // Values are stored as 16-bit patterns, so -1 and 65535 both become 0xFFFF. Equal patterns are
  // kept, because merging them would move 7 from the third position to the second.
  EXPECT_EQ(c.mod_immediate_sites[0].values, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 7}));
  // The highest group accepted; 64 is refused above.
  EXPECT_EQ(c.mod_immediate_sites[0].group, 63u);
}

// Calls the predicate directly, without a file. A register counts as read when it sits in a source
// field of that format: rs (bits 25..21) for immediate ALU words, rt (bits 20..16) for constant
// shifts, either one for three-register forms. 0x24080010 is addiu $8,$0,16, so $8 is just the
// destination and the answer is false. LW, JR and MULT do read $8 but are not accepted forms.
// Register 0 gives false although 0x24000010 has rs = 0, and so does the out-of-range 32.
TEST(GameConfigSites, ClampReadsFollowsTheInstructionFormat) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t reg;
    bool want;
  } cases[] = {
      {"ADDIU rs", 0x25080010, 8, true},   {"ADDIU rt only", 0x24080010, 8, false}, {"XORI rs", 0x39080001, 8, true},
      {"LUI", 0x3C080010, 8, false},       {"LW base", 0x8D080000, 8, false},       {"SLL rt", 0x00084080, 8, true},
      {"SRA rs field", 0x01004083, 8, false}, {"SLLV rs", 0x01094004, 8, true},      {"SRAV rt", 0x01284007, 8, true},
      {"NOR rt", 0x00284827, 8, true},     {"SLTU rs", 0x0109402B, 8, true},        {"JR", 0x01000008, 8, false},
      {"MULT", 0x01090018, 8, false},      {"reg 0", 0x24000010, 0, false},         {"reg 32", 0x25080010, 32, false},
  };
  // The case name goes into the failure text, since the raw instruction word says little by
  // itself.
  for (const Case& c : cases) EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.want) << c.name;
}
