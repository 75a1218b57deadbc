// Host-built results of the guest programs that have them: the same C kernels compiled natively.
#include "host_results.h"

#include "checksum_kernel.h"
#include "guest_results.h"

std::vector<std::pair<uint32_t, uint32_t>> host_expected_results(const std::string& program) {
  if (program == "checksum") {
    volatile uint32_t seed = 0x2545F491u;
    return {{GUEST_CHECKSUM_VALUE, checksum_kernel(&seed)}, {GUEST_CHECKSUM_DONE, GUEST_DONE_MAGIC}};
  }
  return {};
}
