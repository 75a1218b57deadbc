// Runs one guest test program (a PS-X EXE) from reset to its return to the sentinel, either as the compiled title
// module linked into this program or fully interpreted (the module's tables removed), and collects what the two
// paths must agree on. Emulation thread; one run at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GuestRun {
  uint32_t gpr[32] = {};
  uint32_t hi = 0, lo = 0;
  uint32_t ram_crc = 0;               // CRC-32 of the whole 2 MiB of RAM after the run
  std::vector<uint8_t> results;       // the 4 KiB result area at GUEST_RESULT_BASE
  std::string tty;                    // guest TTY output
  uint64_t interpreted = 0;           // instructions the interpreter ran
  uint64_t compiled_dispatches = 0;   // calls into compiled title code through the title glue
  uint64_t continued = 0;             // of them, JRs that went on to a block of their own function
  uint64_t called = 0;                // of them, JALs that ran the called function without the loop
  uint64_t cycles = 0;                // guest cycles the run took
  uint64_t dispatch_tail_seq = 0;     // dispatches the dispatch tail ring noted
  uint32_t dispatch_tail_crc = 0;     // CRC-32 of that ring after the run
  bool text_image_registered = false;
  int bb_defer_after = -1;            // counted-frame depth after the run: every body balanced its increment
  uint32_t batch_after = ~0u;         // pending cycle batch after the run: flushed at the outermost exit
  double run_seconds = 0;             // host time of the dispatch alone (set-up and collection excluded)
  std::string error;                  // empty when the program loaded and ran

  uint32_t word(uint32_t address) const;  // a word of the result area
};

// native: run the compiled module; else interpret everything. A load problem is reported in error.
GuestRun run_guest(const std::string& exe_path, bool native);

uint32_t crc32_bytes(const uint8_t* p, size_t n);
