// The strongest check of the interpreter: small C programs built for the guest run through the dirty-RAM
// dispatcher from RAM and must store the digest the same C computes on the host. The guest builds must hold
// MIPS I instructions only (the R3000A has no later ones).
#include <array>
#include <set>
#include <sstream>

#include "cpu/interp_fixture.h"
#include "diff_program.h"
#include "guest_results.h"
#include "platform/plat_process.h"

namespace {

// One test case. The name also forms the guest file names, and host computes the reference digest
// natively.
struct DiffProgram {
  const char* name;
  uint32_t (*host)(void);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const DiffProgram& p, std::ostream* os) { *os << p.name; }

// Each entry of the included list expands to a name and its function, so DIFF_PROGRAM(x) becomes
// {"x", diff_x}.
#define DIFF_PROGRAM(n) {#n, diff_##n},
const DiffProgram kPrograms[] = {
#include "diff_programs.inc"
};
#undef DIFF_PROGRAM

// A file that cannot be opened yields an empty vector, which the callers must check for.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// memcpy allows any alignment but keeps the host's byte order, so the host must be little-endian.
// The caller ensures that off + 4 bytes exist.
uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

}  // namespace

class InterpDiffTest : public InterpTest, public ::testing::WithParamInterface<DiffProgram> {};

TEST_P(InterpDiffTest, GuestDigestEqualsHost) {
  const DiffProgram& p = GetParam();
  std::vector<uint8_t> exe = read_file(std::string(TOVRIK_GUEST_DIR) + "/diff_" + p.name + ".exe");
  ASSERT_GT(exe.size(), 2048u) << p.name;
  uint32_t entry = le32(exe, 0x10), load = le32(exe, 0x18), size = le32(exe, 0x1C);
  ASSERT_EQ(exe.size(), 2048u + size);
  // The 2048-byte header is not loaded. The mask turns the load address into an offset in 2 MB of
  // RAM: 0x80010000 becomes 0x10000.
  std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
  // Clearing the marker keeps a value already in RAM from passing as completion.
  put(GUEST_DIFF_DONE, {0});

  uint32_t pc = entry;
  uint64_t insns0 = g_dirty_ram_insns_run;
  // One dispatch may return before the program ends, so execution resumes at ctx.pc. The limit of
  // 64 makes a program that never finishes fail instead of hang.
  for (int calls = 0; calls < 64 && ram_word(GUEST_DIFF_DONE) != GUEST_DONE_MAGIC; calls++) {
    ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1) << p.name << " at 0x" << std::hex << pc;
    ASSERT_EQ(g_unsupported_seen, 0) << p.name << ": " << (g_unsupported_reason ? g_unsupported_reason : "")
                                     << " at 0x" << std::hex << g_unsupported_pc;
    ASSERT_NE(ctx.pc, 0u) << p.name;
    pc = ctx.pc;
  }
  ASSERT_EQ(ram_word(GUEST_DIFF_DONE), GUEST_DONE_MAGIC) << p.name << " did not finish";
  EXPECT_EQ(ram_word(GUEST_DIFF_VALUE), p.host()) << p.name;
  // A matching digest alone would not show who ran the code; the instruction counter does.
  EXPECT_GT(g_dirty_ram_insns_run - insns0, 1000u) << p.name << " ran in the interpreter";
}

TEST_P(InterpDiffTest, GuestBuildHoldsMipsIOnly) {
  static const std::set<std::string> kMipsI = {
      "sll", "srl", "sra", "sllv", "srlv", "srav", "jr", "jalr", "syscall", "break", "mfhi", "mthi", "mflo", "mtlo",
      "mult", "multu", "div", "divu", "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
      "bltz", "bgez", "bltzal", "bgezal", "j", "jal", "beq", "bne", "blez", "bgtz", "addi", "addiu", "slti",
      "sltiu", "andi", "ori", "xori", "lui", "mfc0", "mtc0", "rfe", "mfc2", "mtc2", "cfc2", "ctc2", "lb", "lh",
      "lwl", "lw", "lbu", "lhu", "lwr", "sb", "sh", "swl", "sw", "swr", "lwc2", "swc2",
      // objdump spells some MIPS I forms by their alias even without aliases
      "negu", "neg", "nop", "move", "b", "bal", "beqz", "bnez", "not", "li"};
  const DiffProgram& p = GetParam();
  std::string elf = std::string(TOVRIK_GUEST_DIR) + "/diff_" + p.name + ".elf";
  std::string err;
  PlatProcess* proc = plat_process_start({TOVRIK_MIPS_OBJDUMP, "-d", "-M", "no-aliases", elf}, {}, &err);
  ASSERT_NE(proc, nullptr) << err;
  std::string out;
  char buf[4096];
  int n;
  while ((n = plat_process_read(proc, buf, sizeof buf, 10000)) > 0) out.append(buf, size_t(n));
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit.
  EXPECT_EQ(plat_process_wait(proc, 10000), 0u);
  plat_process_free(proc);
  std::istringstream lines(out);
  std::string line;
  int instructions = 0;
  while (std::getline(lines, line)) {
    // "80010000:\t3c1d801f \tlui\tsp,0x801f"
    size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    // Headings and blank lines lack the two tabs or the colon before the first one.
    if (t2 == std::string::npos || line.find(':') > t1) continue;
    size_t t3 = line.find('\t', t2 + 1);
    // An instruction without operands, such as nop, has no third tab, so its name runs to the end
    // of the line.
    std::string mnemonic = line.substr(t2 + 1, t3 == std::string::npos ? std::string::npos : t3 - t2 - 1);
    while (!mnemonic.empty() && mnemonic.back() == ' ') mnemonic.pop_back();
    if (mnemonic.empty() || mnemonic[0] == '.') continue;
    instructions++;
    EXPECT_TRUE(kMipsI.count(mnemonic)) << p.name << ": " << line;
  }
  // Without this, an empty listing would pass with nothing checked.
  EXPECT_GT(instructions, 50) << "objdump listed the program";
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpDiffTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<DiffProgram>& i) { return std::string(i.param.name); });
