// Host-built results of the guest programs that have them: the same C kernels compiled natively.
#include "host_results.h"

#include "bench_mix_kernel.h"
#include "checksum_kernel.h"
#include "diff_program.h"
#include "guest_results.h"
#include "jumptable_kernel.h"
#include "recurse_kernel.h"

// Gives the result words a guest program must leave in memory, looked up by program name. Most of
// the values are computed on the spot by calling the kernel natively, while midblock, callret and
// coverage have fixed numbers. Each list also holds the program's done word, so a guest that
// stopped early cannot pass on its value alone. An unknown name falls through to an empty list,
// and a caller looping over it then compares nothing.
std::vector<std::pair<uint32_t, uint32_t>> host_expected_results(const std::string& program) {
  if (program == "checksum") {
    volatile uint32_t seed = 0x2545F491u;
    return {{GUEST_CHECKSUM_VALUE, checksum_kernel(&seed)}, {GUEST_CHECKSUM_DONE, GUEST_DONE_MAGIC}};
  }
  static const struct {
    const char* name;
    uint32_t (*host)(void);
  } kDiff[] = {{"diff_crc32", diff_crc32}, {"diff_sort", diff_sort},   {"diff_switch", diff_switch},
               {"diff_mul64", diff_mul64}, {"diff_sdiv", diff_sdiv}, {"diff_strings", diff_strings}};
  // The comparison is by content, since program is a std::string. These six programs share one
  // pair of result words, so the name alone decides which kernel's value is expected there.
  for (const auto& d : kDiff)
    if (program == d.name) return {{GUEST_DIFF_VALUE, d.host()}, {GUEST_DIFF_DONE, GUEST_DONE_MAGIC}};
  if (program == "bench_mix") {
    volatile uint32_t seed = 0x0BADC0DEu;
    return {{GUEST_BENCH_VALUE, bench_mix_kernel(&seed, 20000u)}, {GUEST_BENCH_DONE, GUEST_DONE_MAGIC}};
  }
  if (program == "midblock") return {{GUEST_MID_VALUE, 60u}, {GUEST_MID_DONE, GUEST_DONE_MAGIC}};
  if (program == "callret") return {{GUEST_CALLRET_VALUE, 97u}, {GUEST_CALLRET_DONE, GUEST_DONE_MAGIC}};
  if (program == "jumptable") {
    volatile uint32_t seed = 0x1234ABCDu;
    return {{GUEST_JT_VALUE, jumptable_kernel(&seed)}, {GUEST_JT_DONE, GUEST_DONE_MAGIC}};
  }
  if (program == "recurse") {
    volatile uint32_t seed = 0x5EED1234u;
    return {{GUEST_REC_VALUE, recurse_kernel(&seed)}, {GUEST_REC_DONE, GUEST_DONE_MAGIC}};
  }
  if (program == "coverage") {
    // Division by zero does not trap on this CPU: -5 / 0 leaves LO = 1 and HI = -5, the dividend.
    // Shifts use the low five bits of the amount, so 0x12345678 shifted left by 33 moves one place
    // and gives 0x2468ACF0.
    return {{GUEST_COV_DIV_NEG0_LO, 1u},          {GUEST_COV_DIV_NEG0_HI, uint32_t(-5)},
            {GUEST_COV_DIV_POS0_LO, 0xFFFFFFFFu}, {GUEST_COV_DIV_POS0_HI, 7u},
            {GUEST_COV_DIVU0_LO, 0xFFFFFFFFu},    {GUEST_COV_DIVU0_HI, 7u},
            {GUEST_COV_DIV_MIN_LO, 0x80000000u},  {GUEST_COV_DIV_MIN_HI, 0u},
            {GUEST_COV_MULTU_HI, 0xFFFFFFFEu},    {GUEST_COV_ADD_WRAP, 0x80000000u},
            {GUEST_COV_SLLV_33, 0x2468ACF0u},     {GUEST_COV_SRAV_M1, 0xFFFFFFFFu},
            {GUEST_COV_LWR_1, 0xAA443322u},       {GUEST_COV_SWL_2, 0x11AABBCCu},
            {GUEST_COV_BRANCHES, 0x154Au},        {GUEST_COV_DELAY_SLOTS, 13u},
            {GUEST_COV_FALL_INTO, 0x43u},         {GUEST_COV_TAIL_JUMP, 0x1266u},
            {GUEST_COV_DONE, GUEST_DONE_MAGIC}};
  }
  return {};
}
