// The MDEC savestate section and debug record: the fresh layout, a mid-command round trip, refused sections
// (which leave the decoder untouched), the colour age of both versions, and the diagnostics' fixed answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cdrom_spu/mdec_internal.h"
#include "mdec_test_support.h"
#include "psx_helpers.h"

using namespace mdec_test;

namespace {

// Reads four bytes little-endian. The top byte is widened to uint32_t before its shift, because a
// byte promotes to int and 24 places up would reach the sign bit.
uint32_t get32(const std::vector<uint8_t>& s, size_t at) {
  return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24;
}
// Overwrites bytes in place and does not grow the vector, so at + 4 must lie within it.
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = uint8_t(v >> (8 * i));
}
// Low word first, so a negative 64-bit value such as -1 becomes eight 0xFF bytes.
void put64(std::vector<uint8_t>& s, size_t at, uint64_t v) {
  put32(s, at, uint32_t(v));
  put32(s, at + 4, uint32_t(v >> 32));
}

// The decoder's present state as bytes. The cases below compare whole sections to show that two
// states are equal or that nothing changed.
std::vector<uint8_t> section() {
  std::vector<uint8_t> s(mdec_snapshot_bytes());
  mdec_snapshot_write(s.data());
  return s;
}

bool restore(const std::vector<uint8_t>& s) { return mdec_snapshot_read(s.data(), uint32_t(s.size())); }

// A section holding `output` with `pos` bytes read.
std::vector<uint8_t> with_output(std::vector<uint8_t> s, const std::vector<uint8_t>& output, uint32_t pos) {
  // Offset 328 holds output_size and offset 48 output_pos. The output bytes end the section, after
  // any input halfwords, so appending them is right as long as `s` carries no output yet.
  put32(s, 328, uint32_t(output.size()));
  put32(s, 48, pos);
  s.insert(s.end(), output.begin(), output.end());
  return s;
}

class MdecSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A count above zero leaves room for ages: a restored age may be at most the cycles elapsed,
    // 5000 here.
    psx_cycle_count = 5000;
    mdec_init();
  }
};

TEST_F(MdecSnapshot, FreshDecoderGivesThe340ByteStartUpSection) {
  const std::vector<uint8_t> s = section();
  ASSERT_EQ(s.size(), 340u);
  EXPECT_EQ(get32(s, 0), 2u) << "version";
  EXPECT_EQ(s[62], 3) << "output_depth";
  EXPECT_EQ(s[63], 4) << "current_block";
  for (int i = 0; i < 128; i++) EXPECT_EQ(s[68 + i], 1) << "quantisation table byte " << i;
  for (int i = 0; i < 128; i++) EXPECT_EQ(s[196 + i], 0) << "matrix byte " << i;
  // The age is a signed 64-bit value at 332; both halves set to ones make -1, meaning no colour
  // decode yet.
  EXPECT_EQ(get32(s, 332), 0xFFFFFFFFu);
  EXPECT_EQ(get32(s, 336), 0xFFFFFFFFu) << "colour age -1";
  EXPECT_EQ(get32(s, 52) | get32(s, 56), 0u) << "reserved words";
  EXPECT_TRUE(mdec_snapshot_validate(s.data(), uint32_t(s.size())));
}

TEST_F(MdecSnapshot, HalfReceivedCommandResumesAfterARestore) {
  load_textbook_matrix();
  // Twelve blocks of four halfwords are 24 parameter words. Six blocks make one 16 x 16 macroblock
  // of 24-bit colour, 768 bytes, so two come out.
  const std::vector<uint32_t> cmd = decode_command(2u << 27 | 1u << 26, blocks(12));
  send(cmd);
  const std::vector<uint8_t> whole = read_all();
  ASSERT_EQ(whole.size(), 2u * 768u);

  // The command word and eight parameter words: 16 halfwords are held, which adds 32 bytes to the
  // 340.
  send({cmd.begin(), cmd.begin() + 9});
  // The first decode ended at cycle 5000, so the section records a colour age of 777.
  psx_cycle_count += 777;
  const std::vector<uint8_t> s = section();
  EXPECT_EQ(s.size(), 340u + 2u * 16u);
  EXPECT_EQ(get32(s, 324), 16u) << "input_count";
  EXPECT_EQ(s[64], 1) << "busy";
  // Start-up state again, with a zero matrix, so the matrix and the pending halfwords used below
  // can come only from the section.
  mdec_init();
  ASSERT_TRUE(restore(s));
  EXPECT_EQ(section(), s) << "a restored decoder writes the same section";
  EXPECT_EQ(mdec_color_age_cycles(), 777);
  // Continues at the tenth word without a new command word; output equal to the uninterrupted
  // decode shows that the position within the command survived.
  send({cmd.begin() + 9, cmd.end()});
  EXPECT_EQ(read_all(), whole);
}

TEST_F(MdecSnapshot, PartlyReadOutputRoundTripsAndReadingGoesOnFromItsPosition) {
  const std::vector<uint8_t> out = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  ASSERT_TRUE(restore(with_output(section(), out, 4)));
  const std::vector<uint8_t> s = section();
  ASSERT_EQ(s.size(), 350u);
  EXPECT_EQ(get32(s, 48), 4u);
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 340, s.end()), out) << "the whole buffer, also the part read";
  mdec_init();
  ASSERT_TRUE(restore(s));
  // Bytes 14, 15, 16, 17 are 0x0E, 0x0F, 0x10, 0x11, lowest first.
  EXPECT_EQ(read_word(), 0x11100F0Eu) << "bytes 4 to 7";
  // Two bytes are left, 18 and 19 (0x12, 0x13); the upper half of the word reads as zero.
  EXPECT_EQ(read_word(), 0x1312u);
  // Reading the last byte empties the buffer, not just the position.
  EXPECT_EQ(mdec.output_size, 0u);
}

TEST_F(MdecSnapshot, RefusedSectionsLeaveTheDecoderUntouched) {
  load_textbook_matrix();
  send({0x30000010u, 0x11112222u, 0x33334444u});  // a half-received command: four halfwords in the section
  // `good` is not restored here, so `before` stays the decoder's state throughout the loop. Its
  // input halfwords take 8 bytes and its output 4.
  const std::vector<uint8_t> before = section(), good = with_output(before, {1, 2, 3, 4}, 0);
  ASSERT_EQ(good.size(), 340u + 8u + 4u);
  ASSERT_TRUE(mdec_snapshot_validate(good.data(), uint32_t(good.size())));
  // Each entry spoils one thing in a section known to be valid. For "data shorter than its
  // counts", five halfwords and four output bytes need 340 + 10 + 4 = 354 bytes, while 352 are
  // there.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } kCases[] = {
      {"339 bytes", [](std::vector<uint8_t>& s) { s.resize(339); }},
      {"version 0", [](std::vector<uint8_t>& s) { put32(s, 0, 0); }},
      {"version 3", [](std::vector<uint8_t>& s) { put32(s, 0, 3); }},
      {"output_pos beyond output_size", [](std::vector<uint8_t>& s) { put32(s, 48, 5); }},
      {"input_count above 0x400000", [](std::vector<uint8_t>& s) { put32(s, 324, 0x400001u); }},
      {"expected_halfwords above 0x400000", [](std::vector<uint8_t>& s) { put32(s, 8, 0x400001u); }},
      {"output_size above 0x800000", [](std::vector<uint8_t>& s) { put32(s, 328, 0x800001u); }},
      {"data shorter than its counts", [](std::vector<uint8_t>& s) { put32(s, 324, 5); }},
      {"output_depth 4", [](std::vector<uint8_t>& s) { s[62] = 4; }},
      {"current_block 8", [](std::vector<uint8_t>& s) { s[63] = 8; }},
      {"output_bit15 2", [](std::vector<uint8_t>& s) { s[60] = 2; }},
      {"output_signed 2", [](std::vector<uint8_t>& s) { s[61] = 2; }},
      {"busy 2", [](std::vector<uint8_t>& s) { s[64] = 2; }},
      {"input_full 2", [](std::vector<uint8_t>& s) { s[65] = 2; }},
      {"enable_dma_in 2", [](std::vector<uint8_t>& s) { s[66] = 0x80; }},
      {"enable_dma_out 2", [](std::vector<uint8_t>& s) { s[67] = 2; }},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> s = good;
    c.spoil(s);
    EXPECT_FALSE(mdec_snapshot_validate(s.data(), uint32_t(s.size()))) << c.name;
    EXPECT_FALSE(restore(s)) << c.name;
    // Comparing the full section catches a read that stores some fields before it finds the bad
    // one.
    EXPECT_EQ(section(), before) << c.name << ": the decoder changed";
  }
  EXPECT_FALSE(mdec_snapshot_validate(nullptr, 340));
  EXPECT_FALSE(mdec_snapshot_read(nullptr, 340));
  // The limits themselves are accepted, and so are the largest legal byte fields.
  std::vector<uint8_t> edge = good;
  // expected_halfwords tells how much the command will still take, not what the section holds, so
  // its limit can be tested without adding data.
  put32(edge, 8, 0x400000u);
  edge[62] = 3, edge[63] = 7;
  EXPECT_TRUE(mdec_snapshot_validate(edge.data(), uint32_t(edge.size())));
}

TEST_F(MdecSnapshot, ColourAgeOfBothVersions) {
  const std::vector<uint8_t> fresh = section();
  // An age larger than the cycle count would put the decode before cycle 0, so 5001 at cycle 5000
  // reads as never, while 5000 is kept. In version 1 the value 1000 is the marker for never, and
  // 999 is a real age.
  const struct {
    uint32_t version;
    int64_t age;
    int64_t want_age;  // mdec_color_age_cycles after the restore
  } kCases[] = {
      {1, 1000, -1},  // version 1 wrote 1000 for "never"
      {2, 1000, 1000}, {1, 999, 999}, {2, -1, -1}, {2, -5, -1}, {2, 5000, 5000}, {2, 5001, -1}, {2, 0, 0},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> s = fresh;
    put32(s, 0, c.version);
    put64(s, 332, uint64_t(c.age));
    ASSERT_TRUE(restore(s));
    EXPECT_EQ(mdec_color_age_cycles(), c.want_age) << "version " << c.version << ", age " << c.age;
    // With 0 as its argument the answer depends only on whether a colour decode is known: an age
    // of 5000 still counts as active.
    EXPECT_EQ(mdec_recently_active(0), c.want_age >= 0) << "version " << c.version << ", age " << c.age;
  }
}

TEST_F(MdecSnapshot, ARestoreThatCannotAllocateChangesNothing) {
  const std::vector<uint8_t> before = section();
  std::vector<uint8_t> s = with_output(before, std::vector<uint8_t>(8192, 3), 0);
  // Two header fields also differ from the running decoder, so a restore that stored the header
  // before allocating would show in the comparison.
  s[61] = 1;
  put32(s, 4, 0x12345678u);
  void* (*saved)(void*, size_t) = g_mdec_realloc;
  // Refuses requests above 4096 bytes, which the 8192 output bytes exceed; smaller ones go through
  // as usual.
  g_mdec_realloc = [](void* p, size_t n) -> void* { return n > 4096 ? nullptr : std::realloc(p, n); };
  EXPECT_FALSE(restore(s));
  // The real allocator must be back before the last restore, which shows that the section itself
  // was valid.
  g_mdec_realloc = saved;
  EXPECT_EQ(section(), before);
  EXPECT_TRUE(restore(s));
}

TEST_F(MdecSnapshot, DebugRecordHoldsTheTwentyOneValuesInOrder) {
  // Every field gets a value of its own where its range allows, so that swapped fields show up.
  std::vector<uint8_t> s = with_output(section(), std::vector<uint8_t>(12, 0), 8);
  put32(s, 4, 0x30000009u);
  put32(s, 8, 18);
  for (int i = 0; i < 9; i++) put32(s, 12 + 4 * i, 100 + i);
  const uint8_t bytes[8] = {1, 0, 2, 4, 1, 1, 0, 1};  // bit15, signed, depth, block, busy, full, in, out
  std::memcpy(&s[60], bytes, 8);
  put32(s, 324, 6);
  // Six halfwords are 12 bytes, and they belong at 340, ahead of the output bytes already
  // appended.
  s.insert(s.begin() + 340, 12, 0);
  ASSERT_TRUE(restore(s));
  // Of these four calls only the end of the input transfer leaves a trace: its 50 is added to the
  // seventh counter, 106 + 50 = 156. The 70 of the output side appears nowhere.
  mdec_debug_dma_in_end(0x1000, 50);
  mdec_debug_dma_in_start(0x1000);
  mdec_debug_dma_out_start(0x2000);
  mdec_debug_dma_out_end(0x2000, 70);
  MdecDebugState d;
  mdec_debug_get_state(&d);
  uint32_t got[21];
  static_assert(sizeof d == sizeof got);
  std::memcpy(got, &d, sizeof got);
  // The byte fields come in another order than in the section, depth first, and current_block (4)
  // is not among them.
  const uint32_t want[21] = {0x30000009u, 18, 6, 12, 8, 2, 0, 1, 1, 1, 0, 1,
                             100,         101, 102, 103, 104, 105, 106 + 50, 107, 108};
  for (int i = 0; i < 21; i++) EXPECT_EQ(got[i], want[i]) << "value " << i;
  MdecDebugState again;
  mdec_debug_get_state(&again);
  EXPECT_EQ(std::memcmp(&d, &again, sizeof d), 0) << "reading the record changes nothing";
  // Null is accepted; the check is simply that the call returns.
  mdec_debug_get_state(nullptr);
}

TEST_F(MdecSnapshot, EventTraceIsAlwaysEmpty) {
  // A real decode comes first, so the zero total is not merely the result of an idle decoder.
  send(decode_command(2u << 27, blocks(6)));
  read_all();
  EXPECT_EQ(mdec_debug_get_event_total(), 0u);
  MdecDebugEvent ev[4] = {};
  EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 4), 0u);
  // The caller's array stays as it was when nothing is copied.
  EXPECT_EQ(ev[0].seq, 0u);
  mdec_debug_clear();
  EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

}  // namespace
