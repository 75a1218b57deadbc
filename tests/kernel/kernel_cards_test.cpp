// Memory cards as the kernel_cards guest program prints them, with a fresh card file on port 1 and port 2 empty:
// the low-level calls and the events they report by, then "bu00:": formatted, a file created, 8192 bytes written
// and read back equal, listed with its size, erased; byte-equal in every mode. Afterwards the card file is a valid
// card: its header, the directory frames with their checksums and the file's blocks where the directory says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disc/disc_fixture.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "kernel/kernel_program.h"
#include "support/test_tmp.h"

using namespace kernel_program;

namespace {

const char kExpected[] =
    "InitCard 1 StartCard 1\n"
    "card info port 1: 1 new card\n"
    "card info port 2: 1 no card\n"
    "new card 1, bad channel 0\n"
    "read frame 0: 1 done, header MC\n"
    "write frame 900: 1 done\n"
    "read it back: 1 done, equal yes\n"
    "read port 2: 1 no card; frame 1024 0\n"
    "format 1\n"
    "empty card lists nothing\n"
    "create ok, write 8192, past the end 0, close 1\n"
    "create again -1; read 8192 bytes (odd length -1), equal yes\n"
    "seek 8064, read 128\n"
    "listed BATEST-00000KERNEL, 8192 bytes, then nothing\n"
    "a 21-character name -1, 15 blocks -1, port 2 -1\n"
    "erase 1, again 0, open -1, lists nothing\n";

uint8_t frame_xor(const uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= f[i];
  return x;
}

TEST(KernelCards, TheBuDeviceKeepsAValidCardInEveryMode) {
  const std::filesystem::path card = tovrik_test_dir() / "card1.mcd";
  Options o;
  o.before = [&] {
    std::filesystem::remove(card);
    sio_init();
    const std::string path = card.string();
    MemcardSlotPaths paths{path.c_str(), 1, nullptr, 0};
    memcard_init_slots(tovrik_test_dir().string().c_str(), &paths);
  };
  for (Mode m : kEveryMode) {
    const Boot b = run(m, o);
    EXPECT_EQ(b.tty, kExpected) << mode_name(m);
    EXPECT_TRUE(b.result.program_returned) << mode_name(m);

    const std::vector<uint8_t> c = disc_fixture::read_file(card);
    ASSERT_EQ(c.size(), 131072u) << mode_name(m);
    EXPECT_EQ(c[0], 'M') << mode_name(m);
    EXPECT_EQ(c[1], 'C') << mode_name(m);
    for (uint32_t f = 0; f < 64; ++f)
      EXPECT_EQ(c[f * 128 + 127], frame_xor(&c[f * 128])) << mode_name(m) << ": the checksum of frame " << f;
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 128), std::vector<uint8_t>(c.begin() + 63 * 128,
                                                                                      c.begin() + 64 * 128))
        << mode_name(m) << ": frame 63 is a copy of the header";
    // The erased file's directory entry: deleted first block (0xA1), its size, the end of its chain, its name.
    const uint8_t* e = &c[128];
    EXPECT_EQ(e[0], 0xA1) << mode_name(m);
    EXPECT_EQ(e[4] | e[5] << 8 | e[6] << 16 | uint32_t(e[7]) << 24, 8192u) << mode_name(m);
    EXPECT_EQ(e[8] | e[9] << 8, 0xFFFF) << mode_name(m);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 0x0A)), "BATEST-00000KERNEL") << mode_name(m);
    for (uint32_t f = 2; f <= 15; ++f) EXPECT_EQ(c[f * 128], 0xA0) << mode_name(m) << ": frame " << f << " is free";
    // Its block 1: frames 64-127, the bytes the program wrote.
    bool same = true;
    for (uint32_t i = 0; i < 8192; ++i) same &= c[64 * 128 + i] == uint8_t(i * 7 + (i >> 7));
    EXPECT_TRUE(same) << mode_name(m);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(c[900 * 128 + i], uint8_t(i * 3 + 1)) << mode_name(m) << " " << i;
  }
}

}  // namespace
