// The MDEC for the Python references: words from standard input go to the decoder after mdec_init, and every
// output byte it produces goes to standard output. Mode "reg" uses the data port (one word at a time), "dma" the
// DMA channel 0/1 calls. Output is drained whenever it is pending, before the next word is offered. Test helper.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom_spu/mdec_device.h"
#include "support/guest_machine.h"

namespace {

// Status bit 31 is set while no output is pending.
void drain_registers() {
  while (!(mdec_read(0x1F801824u) & 0x80000000u)) {
    const uint32_t w = mdec_read(0x1F801820u);
    std::fwrite(&w, 4, 1, stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool dma = argc > 1 && std::strcmp(argv[1], "dma") == 0;
  if (argc != 2 || (!dma && std::strcmp(argv[1], "reg") != 0)) {
    std::fprintf(stderr, "usage: mdec_probe reg|dma < words > bytes\n");
    return 2;
  }
  std::vector<uint32_t> words;
  uint32_t w;
  while (std::fread(&w, 4, 1, stdin) == 1) words.push_back(w);
  tovrik_boot_guest_machine();  // the decoder starts after the DMA controller, as in the program
  mdec_init();
  if (!dma) {
    for (uint32_t word : words) {
      drain_registers();
      mdec_write(0x1F801820u, word);
    }
    drain_registers();
  } else {
    size_t at = 0;
    uint32_t out[64];
    while (true) {
      uint32_t n;
      while ((n = mdec_dma_read_words(out, 64)) > 0) std::fwrite(out, 4, n, stdout);
      if (at == words.size()) break;
      if (!mdec_dma_write_ready()) {
        std::fprintf(stderr, "mdec_probe: input refused with no output pending\n");
        return 1;
      }
      at += mdec_dma_write_words(words.data() + at, uint32_t(words.size() - at));
    }
  }
  return 0;
}
