// What compiled title code and the interpreter may differ in, pinned as the kernel_contract guest program prints
// it, so that a change of either model is noticed (README.md, "--interpret"): guest cycles, since a compiled block
// charges its cost up front (one cycle per instruction and two more per load, wherever the load reads) while the
// interpreter charges the load-timing model (an access cost by region and width, load-use stalls); and title
// code's unaligned word accesses, which compiled code makes (the bytes at the address) and the interpreter raises
// as address errors (ExcCode 4 and 5). A signed ADD overflow traps in neither, as the contract has it for title
// code. The compiled figures hold wherever the title runs compiled (the kernel's modes change nothing of them).
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kCompiled[] = R"(RAM LW 20 LHU 20 LBU 20 SW 0
BIOS ROM LW 20 LHU 20 LBU 20
expansion 1 LW 20 LHU 20 LBU 20
SPU LW 20 LHU 20 SH 0
RAM load-add-store loop 70 per round
GPU DMA 8 KiB: blocks of 1 2058 cycles, of 128 2058 cycles
unaligned RAM store: 0 exception(s) code 0, bytes 11 dd cc bb aa 16
unaligned RAM load: no exception, value bbccdd11
unaligned I/O store: 0 exception(s) code 0
ADD overflow: 0 exception(s), sum 80000000
)";

const char kInterpreted[] = R"(RAM LW 49 LHU 50 LBU 50 SW 1
BIOS ROM LW 20 LHU 20 LBU 20
expansion 1 LW 20 LHU 20 LBU 20
SPU LW 379 LHU 178 SH 1
RAM load-add-store loop 111 per round
GPU DMA 8 KiB: blocks of 1 2064 cycles, of 128 2058 cycles
unaligned RAM store: 1 exception(s) code 5, bytes 11 12 13 14 15 16
unaligned RAM load: 1 exception(s) code 4, nothing loaded
unaligned I/O store: 1 exception(s) code 5
ADD overflow: 0 exception(s), sum 80000000
)";

TEST(KernelContract, CompiledAndInterpretedDifferExactlyWhereTheContractLetsThem) {
  for (Mode m : kEveryMode) {
    const Boot r = run(m);
    EXPECT_TRUE(r.result.program_returned) << mode_name(m);
    EXPECT_EQ(r.tty, m == Mode::Interpreted ? kInterpreted : kCompiled) << mode_name(m);
  }
}

}  // namespace
