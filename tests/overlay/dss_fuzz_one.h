// One input of the datashard file reader's fuzz case (the libFuzzer target in dss_fuzz/ and the unit tests' bounded
// slice): read the bytes as the file of the key they name and check what an accepted record promises: every range
// inside the index space, lengths adding up to the byte arrays, and written back, exactly the bytes read. Aborts on
// a broken promise.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disc/disc_checksum.h"
#include "overlay/datashard.h"

inline void dss_fuzz_fail(const char* what) {
  fprintf(stderr, "datashard fuzz: %s\n", what);
  abort();
}

inline void dss_fuzz_one(const uint8_t* data, size_t size) {
  uint32_t key = 0;
  if (size >= 8) memcpy(&key, data + 4, 4);
  ovl::DataShard* d = ovl::ds_parse_file(data, size, key);
  if (!d) return;
  auto check = [](const std::vector<ovl::DataShardRange>& ranges, size_t bytes) {
    uint64_t total = 0;
    for (const ovl::DataShardRange& r : ranges) {
      if (r.index >= ovl::kDsIndexSpace || r.length > ovl::kDsIndexSpace - r.index) dss_fuzz_fail("range outside");
      total += r.length;
    }
    if (total != bytes) dss_fuzz_fail("lengths do not add up");
  };
  check(d->in_ranges, d->in_bytes.size());
  check(d->out_ranges, d->out_bytes.size());
  if (d->n_in != d->in_ranges.size() || d->n_out != d->out_ranges.size()) dss_fuzz_fail("counts");
  if (d->in_crc != crc32_compute(d->in_bytes.data(), d->in_bytes.size())) dss_fuzz_fail("input CRC");
  const std::vector<uint8_t> back = ovl::ds_file_bytes(*d);
  if (back.size() != size || memcmp(back.data(), data, size) != 0) dss_fuzz_fail("not the bytes read");
  delete d;
}
