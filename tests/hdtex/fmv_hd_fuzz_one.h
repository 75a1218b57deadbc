// One fuzz case for the HD movie loaders: the bytes as an "index.bin" (with and without the older format allowed)
// and as a "liste.txt". A loaded index must keep every promise the lookup relies on. Shared by the bounded
// mutation test and the libFuzzer target in tests/fuzz; no file and no thread is touched.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "hdtex/gpu_fmv_hd_internal.h"

inline void fmv_hd_fuzz_one(const uint8_t* data, size_t size) {
  for (int legacy = 0; legacy < 2; legacy++) {
    fmvhd::Movie m;
    uint64_t bytes = 0;
    if (!fmvhd::load_index(data, size, legacy != 0, 0, &m, &bytes)) continue;
    const fmvhd::Header& h = m.h;
    if (h.frames < 1 || h.sig_w < 1 || h.sig_w > 64 || h.sig_h < 1 || h.sig_h > 64) std::abort();
    if (m.signatures.size() != size_t(h.frames) * h.sig_w * h.sig_h) std::abort();
    if (m.v3 != !m.lbas.empty() || (m.v3 && m.lbas.size() != h.frames)) std::abort();
    for (size_t i = 1; i < m.lbas.size(); i++)
      if (m.lbas[i] <= m.lbas[i - 1] || m.lbas[i] > 0x40000000u) std::abort();
    if (bytes != m.signatures.size() + m.lbas.size() * 4 || bytes > fmvhd::kIndexBudget) std::abort();
  }
  size_t names = 0;
  fmvhd::walk_list(data, size, [&](const std::string& name) {
    if (name.empty() || name[0] == '#' || name == "." || name == ".." ||
        name.find_first_of("/\\:\r\n") != std::string::npos)
      std::abort();
    return ++names < 1000000;
  });
}
