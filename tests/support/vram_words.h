// The guest rule tests' comparison of VRAM words with the words their rules give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The first few words that differ, with their places, and how many ("" when none does).
inline std::string vram_differences(const uint16_t* got, const std::vector<uint16_t>& want) {
  std::string out;
  int n = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i] && n++ < 8) {
      char line[96];
      std::snprintf(line, sizeof line, "  (%zu, %zu): 0x%04X, the rules 0x%04X\n", i % 1024, i / 1024, got[i],
                    want[i]);
      out += line;
    }
  return n ? std::to_string(n) + " words differ:\n" + out : std::string();
}
