// One input of the manifest parser's fuzz case (the libFuzzer target in manifest_fuzz/ and the unit tests' bounded
// slice): parse the bytes and check what an accepted manifest promises. Aborts on a broken promise.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "overlay/loader_internal.h"

inline void manifest_fuzz_fail(const char* what) {
  fprintf(stderr, "manifest fuzz: %s\n", what);
  abort();
}

inline void manifest_fuzz_one(const uint8_t* data, size_t size) {
  // These start values lie outside what an accepted manifest may report, so an output the parser
  // forgot to set fails a check below: count -1, kind -7 and segment 1.
  int count = -1, has_pair = -1, kind = -7;
  uint64_t pair = 0;
  uint32_t segment = 1;
  ovl::OverlayManifestEntry* recs = ovl::parse_manifest_buffer(data, size, &count, &pair, &has_pair, &kind, &segment);
  if (!recs) {
    if (count != 0 || segment != 0x80000000u) manifest_fuzz_fail("a rejected manifest left its outputs set");
    return;
  }
  // Must come before the last record is looked up, as recs[count - 1] needs at least one record.
  if (count < 1) manifest_fuzz_fail("an accepted manifest without records");
  if (segment != 0 && segment != 0x80000000u && segment != 0xA0000000u) manifest_fuzz_fail("segment");
  if (kind < -1 || kind > 2) manifest_fuzz_fail("kind");
  if (!ovl::man_structurally_valid(&recs[count - 1])) manifest_fuzz_fail("last record not structurally valid");
  for (int k = 0; k < count; k++) {
    const ovl::OverlayManifestEntry& e = recs[k];
    if (!e.valid || e.range_count < 1 || e.range_count > 16) manifest_fuzz_fail("range count");
    if ((e.entry & 0xE0000000u) != segment) manifest_fuzz_fail("entry outside the segment");
    const uint32_t phys = e.entry & 0x1FFFFFFFu;
    bool inside = false;
    for (int r = 0; r < e.range_count; r++) {
      const uint32_t s = e.range_start[r] & 0x1FFFFFFFu;
      // The start is bounded before the subtraction, so 0x800000 - s cannot wrap. A start of
      // 0x7FFFF0 allows at most 0x10 bytes.
      if (e.range_len[r] == 0 || s > 0x7FFFFFu || e.range_len[r] > 0x800000u - s) manifest_fuzz_fail("range");
      // Testing s <= phys first keeps phys - s from wrapping; the range's end is exclusive.
      inside |= s <= phys && phys - s < e.range_len[r];
    }
    if (!inside) manifest_fuzz_fail("entry outside its ranges");
    for (int j = 0; j < k; j++)
      if ((recs[j].entry & 0x1FFFFFFFu) == phys) manifest_fuzz_fail("two records of one physical entry");
  }
  // The caller owns the returned array.
  free(recs);
}
