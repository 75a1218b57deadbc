// Inside the HD movie module: the movie record and the two loaders that work on bytes (the movie list and one
// index), shared with the tests and the fuzz target so that neither needs files or threads. Any thread: the
// loaders touch no module state.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fmvhd {

constexpr size_t kMaxMovies = 16;
constexpr uint64_t kIndexBudget = 0x4000000;  // 64 MiB of signatures and tables, all movies together

struct Header {
  uint32_t frames = 0, sig_w = 0, sig_h = 0, hd_per_src = 0;
  uint32_t rate_num = 0, rate_den = 0;
  uint32_t region_w = 0, region_h = 0, ref_w = 0, ref_h = 0;
  int32_t region_x = 0, region_y = 0;
  int32_t first_lba = 0, last_lba = 0;
};

struct Movie {
  std::string path;
  uint8_t header_copy[64] = {};
  Header h;
  std::vector<uint8_t> signatures;  // frames x sig_h rows of sig_w lumas
  std::vector<uint32_t> lbas;       // FMVHD003 only: where each source frame begins
  int32_t dy = 0;
  bool v3 = false;
};

// Calls `visit` with every movie folder name of a "liste.txt" that passes the name rules, in order, until it
// returns false.
void walk_list(const uint8_t* data, size_t size, const std::function<bool(const std::string&)>& visit);
// Loads one "index.bin": true with `out` filled (path left alone) when every rule holds and its signatures and
// table fit beside `index_bytes_used`; `*bytes` receives what it adds to the budget.
bool load_index(const uint8_t* data, size_t size, bool legacy, uint64_t index_bytes_used, Movie* out,
                uint64_t* bytes);

// Test seam: each decoder calls it with the movie and HD frame after taking a request and before reading the file
// (null: none). Atomic because tests set it while decoders run.
extern std::atomic<void (*)(int32_t movie, int32_t frame)> g_decode_test_hold;

// Ring entries holding a decoded frame now (for benchmarks and tests; takes the mutex).
int ready_frames();

}  // namespace fmvhd
