// The title's presentation plugins in process: the real mod runtime commits a package of six features, one per
// plugin id, activates the features a case switches on, and the hooks run on the core's RAM as the session runs
// them (activation, vblank, the instruction entry). Option texts are set as live values, so a case can give any text
// or none. One table per plugin; the last case compares the whole RAM across vblanks outside a match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "disc/disc_fixture.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "mods/mod_live_options.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"
#include "mods/resolve_fixture.h"
#include "psx_contract.h"
#include "support/guest_machine.h"

extern "C" {
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);
void mod_runtime_on_vblank(void);
}

namespace {

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

constexpr const char* kPackage = "test.title-presentation";
// Feature -> plugin id.
const std::map<std::string, std::string> kFeatures = {
    {"preset", "gorsk.visual-preset"},      {"anamorphic", "gorsk.anamorphic-widescreen"},
    {"rate", "gorsk.frame-rate"},           {"camera", "gorsk.side-camera"},
    {"radar", "gorsk.radar-all-players"},   {"keeper", "gorsk.keeper-numbers"},
};

// The title's words.
constexpr uint32_t kMatch = 0x80084BC0u, kWide = 0x800835ABu, kRadar = 0x800835A6u;
constexpr uint32_t kLodFull = 0x80083D44u, kLodMedium = 0x80083D48u;
// Each of these words holds a pointer to a preset's record, not the record itself. The active
// camera is one step further away: kHolder holds Q, the word at Q + 284 holds the camera's
// address, and that address has to be Q + 296.
constexpr uint32_t kPresetPtr[3] = {0x80086968u, 0x80086970u, 0x80086978u};
constexpr uint32_t kHolder = 0x80084790u;
// Only this exact value of the match-state word counts as a running match. The cases below also
// use 5 and 7, which are nonzero but still outside a match.
constexpr uint32_t kInMatch = 0xFFFFFFFFu;

struct Output {
  std::string out, err;
};

// The package with `on` switched on (feature -> option -> text) in a fresh session, activated.
Output activate(const std::map<std::string, std::map<std::string, std::string>>& on) {
  // Each activation starts from a newly booted machine, so anything a case lays out in RAM has to
  // be written after this function returns. The keeper cases that expect twelve zeros at kBlock
  // depend on it as well, since earlier cases write numbers to the same block.
  tovrik_boot_guest_machine();
  Scratch s;
  std::string tables = target("*");
  for (const auto& [feature_id, plugin_id] : kFeatures) tables += feature(feature_id, false) + plugin(feature_id, plugin_id);
  s.add(kPackage, tables);
  s.scan();
  for (const auto& [feature_id, values] : on) s.set(kPackage, feature_id, true);
  std::string error;
  // The switches are saved before the runtime starts because it is handed the root folder and not
  // this manager. The size check after the commit then proves that only the features in `on`
  // brought a plugin into the plan.
  EXPECT_TRUE(s.m.save_state(&error)) << error;
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  EXPECT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  EXPECT_EQ(runtime_mods().plan.plugins.size(), on.size());
  // The live texts go in after the commit and before the activation, where plugins such as the
  // preset and the frame rate already act on them. Clearing the map first means an option missing
  // from `on` has no live text at all, which differs from an option given an empty text.
  live_option_values().clear();
  for (const auto& [feature_id, values] : on)
    for (const auto& [option, text] : values) live_option_values()[live_option_key(kPackage, feature_id, option)] = text;
  // Image requests from an earlier case would otherwise still be there, and a preset that asked
  // for nothing could pass on them.
  psx_host_enh_reset();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  mod_runtime_activate_plugins();
  Output o{testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);
  return o;
}

void vblanks(int n) {
  for (int i = 0; i < n; ++i) mod_runtime_on_vblank();
}

uint16_t half(uint32_t a) { return uint16_t(psx_read_half(a)); }

TEST(TitlePresentation, RegistersTheSixIdsAndTheKeeperSites) {
  const std::vector<std::string> ids = mod_registered_plugin_ids();
  for (const auto& [feature_id, id] : kFeatures)
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  const std::vector<ModInstructionHook> hooks = mod_instruction_hooks("gorsk.keeper-numbers");
  ASSERT_EQ(hooks.size(), 2u);
  // The sites are registered without the 0x80000000 segment bits, so 0x0003A0C0 here is the
  // instruction at 0x8003A0C0 in the site test below. Both words are `bne v0, zero` with different
  // offsets, so a v0 of 0 makes either branch fall through.
  EXPECT_EQ(hooks[0].address, 0x0003A0C0u);
  EXPECT_EQ(hooks[0].word, 0x1440037Au);
  EXPECT_EQ(hooks[1].address, 0x000D08FCu);
  EXPECT_EQ(hooks[1].word, 0x144002C0u);
  for (const char* id : {"gorsk.visual-preset", "gorsk.anamorphic-widescreen", "gorsk.frame-rate",
                         "gorsk.side-camera", "gorsk.radar-all-players"})
    EXPECT_TRUE(mod_instruction_hooks(id).empty()) << id;
}

// ---- Side camera ----------------------------------------------------------------------------------------------------
constexpr uint32_t kRecord[3] = {0x80100000u, 0x80100100u, 0x80100200u};
constexpr uint32_t kQ = 0x80101000u, kActive = kQ + 296;
constexpr uint16_t kBase[3][2] = {{1040, 2150}, {1170, 2455}, {1350, 2930}};

// The preset records and the active camera as the title holds them: the base pair, other fields 0x1111; the active
// camera a copy of preset `active_preset`.
void lay_out_cameras(uint32_t wide, int active_preset) {
  // Both lay_out functions leave the title in a running match. A case that wants another state has
  // to write kMatch after calling them, as the last test does.
  psx_write_word(kMatch, kInMatch);
  psx_write_byte(kWide, wide);
  for (int k = 0; k < 3; ++k) {
    psx_write_word(kPresetPtr[k], kRecord[k]);
    // The filler covers the record up to +78, so a field the plugin leaves alone reads back as
    // 0x1111. It has to come before the base pair, which it would otherwise overwrite.
    for (uint32_t off = 0; off < 80; off += 2) psx_write_half(kRecord[k] + off, 0x1111);
    psx_write_half(kRecord[k] + 4, kBase[k][0]);
    psx_write_half(kRecord[k] + 6, kBase[k][1]);
  }
  psx_write_word(kHolder, kQ);
  psx_write_word(kQ + 284, kActive);
  for (uint32_t off = 0; off < 80; off += 2) psx_write_half(kActive + off, 0x1111);
  psx_write_half(kActive + 4, kBase[active_preset][0]);
  psx_write_half(kActive + 6, kBase[active_preset][1]);
}

// The eight fields of a camera record: +4, +6, +72, +28, +10, +12, +68, +76.
std::vector<int> camera_fields(uint32_t r) {
  // The halves are read as signed because several fields are negative: -6204 at +72 is stored as
  // 0xE7C4.
  std::vector<int> v;
  for (uint32_t off : {4u, 6u, 72u, 28u, 10u, 12u, 68u, 76u}) v.push_back(int16_t(half(r + off)));
  return v;
}
// A row `p` holds +4, +6, +72 and then one limit for 4:3 and one for 16:9. The limit appears
// twice, negated at +68 and as it is at +76, while 512, -70 and 70 are the same at every distance.
// Preset 1 at 140 in 16:9 gives {1638, 3437, -6777, 512, -70, 70, -5216, 5216}.
std::vector<int> expected_fields(const int (&p)[5], bool wide) {
  const int l = wide ? p[4] : p[3];
  return {p[0], p[1], p[2], 512, -70, 70, -l, l};
}

TEST(TitlePresentation, SideCameraDistances) {
  const int at100[3][5] = {{1040, 2150, -6204, 6096, 6096}, {1170, 2455, -6356, 6032, 6032},
                           {1350, 2930, -6564, 6000, 6000}};
  // The first two columns are the base pair times distance / 100: 1040 * 1.4 = 1456 and 2150 * 1.4
  // = 3010. The two level-of-detail words scale the same way, from 1500 and 5000 to 2100 and 7000.
  const int at140[3][5] = {{1456, 3010, -6574, 5560, 5382}, {1638, 3437, -6777, 5420, 5216},
                           {1890, 4102, -7062, 5270, 5026}};
  // The other columns run linearly between the 100 and 140 rows, so 120 lies halfway: (6096 +
  // 5560) / 2 = 5828 for preset 0 in 4:3. For preset 1 the middle of -6356 and -6777 is -6566.5,
  // and the expected value is -6567.
  const int at120[3][5] = {{1248, 2580, -6389, 5828, 5739}, {1404, 2946, -6567, 5726, 5624},
                           {1620, 3516, -6813, 5635, 5513}};
  struct Case {
    const char* name;
    const char* distance;  // null: no option
    uint32_t full, medium;
    const int (*p)[5];
  };
  // Only 100, 120 and 140 keep their own distance here. Numbers outside that span, text that is no
  // number, an empty text and a missing option all end at 140, so 99 is not clamped to 100 and 150
  // is replaced rather than scaled.
  const Case cases[] = {
      {"100", "100", 1500, 5000, at100}, {"140", "140", 2100, 7000, at140}, {"120", "120", 1800, 6000, at120},
      {"150", "150", 2100, 7000, at140}, {"99", "99", 2100, 7000, at140},   {"abc", "abc", 2100, 7000, at140},
      {"empty", "", 2100, 7000, at140},  {"none", nullptr, 2100, 7000, at140},
  };
  for (const Case& c : cases)
    for (uint32_t wide : {0u, 1u}) {
      SCOPED_TRACE(std::string("distance ") + c.name + (wide ? ", 16:9" : ", 4:3"));
      std::map<std::string, std::string> values;
      if (c.distance) values["distance"] = c.distance;
      activate({{"camera", values}});
      lay_out_cameras(wide, 1);
      vblanks(1);
      EXPECT_EQ(psx_read_word(kLodFull), c.full);
      EXPECT_EQ(psx_read_word(kLodMedium), c.medium);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(camera_fields(kRecord[k]), expected_fields(c.p[k], wide)) << "preset " << k;
      // `p` is compared by address, to tell which table the case uses. The preset records are
      // rewritten even at 100, so there only the active camera keeps its filler.
      if (c.p == at100) {
        EXPECT_EQ(camera_fields(kActive), (std::vector<int>{1170, 2455, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111}))
            << "at 100 the active camera is never rewritten";
      } else {
        EXPECT_EQ(camera_fields(kActive), expected_fields(c.p[1], wide)) << "the active camera, preset 1";
      }
    }
}

TEST(TitlePresentation, SideCameraPointersOutsideTheirRangesAreSkipped) {
  activate({{"camera", {{"distance", "140"}}}});
  // Preset 0 odd, preset 1 past the last record that fits in RAM; then preset 2 at that last record.
  lay_out_cameras(0, 0);
  psx_write_word(kPresetPtr[0], kRecord[0] + 1);
  // The last field of a record is the halfword at +76. From 0x801FFFB2 it sits at 0x801FFFFE, the
  // last halfword of the 2 MB RAM; from 0x801FFFB4 it would sit at 0x80200000, outside it.
  psx_write_word(kPresetPtr[1], 0x801FFFB4u);
  psx_write_word(0x801FFFB4u + 4, 0x11111111u);
  vblanks(1);
  EXPECT_EQ(half(kRecord[0] + 4), 1040) << "odd pointer";
  EXPECT_EQ(half(kRecord[0] + 6), 2150);
  EXPECT_EQ(psx_read_word(0x801FFFB4u + 4), 0x11111111u) << "pointer past 0x801FFFB2";
  EXPECT_EQ(int16_t(half(kRecord[2] + 76)), 5270) << "preset 2 as usual";
  // Preset 0's pointer was refused above, yet the active camera still gets preset 0's limit of
  // 5560. Its values follow from its own base pair, not from the preset record in RAM.
  EXPECT_EQ(int16_t(half(kActive + 76)), 5560) << "the active camera, preset 0";
  lay_out_cameras(0, 0);
  psx_write_word(kPresetPtr[2], 0x801FFFB2u);
  vblanks(1);
  // Nobody wrote a base pair into this record, so the 5270 also shows that a preset is identified
  // by the pointer that leads to it and not by what the record holds.
  EXPECT_EQ(int16_t(half(0x801FFFB2u + 76)), 5270) << "the last record in range";

  // The holder's word at Q + 284 must point at Q + 296; an odd Q or one past its range is not followed either
  // (stored byte by byte, as an odd Q has no aligned words).
  auto put = [](uint32_t a, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) psx_write_byte(a + uint32_t(i), (v >> (8 * i)) & 0xFF);
  };
  auto get16 = [](uint32_t a) { return uint16_t(psx_read_byte(a) | psx_read_byte(a + 1) << 8); };
  // The first pair has a link 4 bytes off, the second an odd Q. In the third the field at Q + 296
  // + 76 would be at 0x80200000, just past RAM, so the highest even Q that fits is 0x801FFE8A.
  for (const auto& [q, link] : std::vector<std::pair<uint32_t, uint32_t>>{
           {kQ, kActive + 4}, {kQ + 1, kQ + 1 + 296}, {0x801FFE8Cu, 0x801FFE8Cu + 296}}) {
    SCOPED_TRACE(q);
    lay_out_cameras(0, 0);
    psx_write_word(kHolder, q);
    const uint32_t o = q + 296;
    put(q + 284, link, 4);
    // A pair that matches preset 0 is placed where the camera would be, so that only the check on
    // Q or its link can stop the write. If the plugin followed the pointer, +4 would become 1456
    // and +72 would become -6574.
    put(o + 4, 1040, 2);
    put(o + 6, 2150, 2);
    put(o + 72, 0x1111, 2);
    vblanks(1);
    EXPECT_EQ(get16(o + 4), 1040);
    EXPECT_EQ(get16(o + 72), 0x1111);
  }
  // A pair no preset has leaves the active camera too.
  lay_out_cameras(0, 0);
  // 1040 belongs to preset 0 and 2455 to preset 1, so a comparison of only one of the two fields
  // would wrongly find a preset here.
  psx_write_half(kActive + 4, 1040);
  psx_write_half(kActive + 6, 2455);
  vblanks(1);
  EXPECT_EQ(half(kActive + 76), 0x1111);
}

// ---- Keeper numbers -------------------------------------------------------------------------------------------------
constexpr uint32_t kBlock = 0x80102000u;
// Each of these halfwords holds u in its low byte and v in its high byte: 0x8F20 is u 32, row 143.
// The first four offsets are the corners of one rectangle and the last four those of a second one.
constexpr uint32_t kCoordinateFields[8] = {24, 36, 48, 60, 76, 88, 100, 112};
constexpr uint32_t kPageFields[4] = {26, 50, 78, 102};

struct Keeper {
  uint32_t record, side, slot, shirt, block;
  uint16_t id;
  uint16_t squad_id;  // the id at +2 of squad entry 3 (entries 0-2 and 4-21 hold other ids)
};

void lay_out_keeper(const Keeper& k) {
  psx_write_word(kMatch, kInMatch);
  const uint32_t rec = 0x800738ECu + 1140 * k.record;
  psx_write_byte(rec, 1);
  psx_write_byte(rec + 16, k.side);
  psx_write_byte(rec + 17, k.slot);
  psx_write_word(0x800116BCu + 4 * k.slot, k.block);  // slot 22 too: only the slot check skips it
  const uint32_t ids = k.side ? 0x80082BB2u : 0x800824F2u, squad = k.side ? 0x80014DB0u : 0x800149E8u;
  // Slots 0-10 and 11-21 both count from 0 in the id tables, so slot 11 uses entry 0. The table
  // itself is chosen by the side byte and not by the slot: slot 21 on side 0 reads entry 10 of
  // side 0's table, at 0x8008292A.
  psx_write_half(ids + 108 * (k.slot < 11 ? k.slot : k.slot - 11), k.id);
  // The other 21 entries carry ids that no case looks for and shirt 1, so a lookup that stops at
  // the wrong entry gives a visibly different number.
  for (uint32_t j = 0; j < 22; ++j) {
    psx_write_half(squad + 44 * j + 2, j == 3 ? k.squad_id : uint16_t(0x7000 + j));
    psx_write_byte(squad + 44 * j + 4, j == 3 ? k.shirt : 1);
  }
}

std::vector<uint16_t> block_fields(uint32_t d) {
  std::vector<uint16_t> v;
  for (uint32_t off : kCoordinateFields) v.push_back(half(d + off));
  for (uint32_t off : kPageFields) v.push_back(half(d + off));
  return v;
}

TEST(TitlePresentation, KeeperNumbers) {
  const std::vector<uint16_t> none(12, 0);
  // A digit d takes 32 by 48 texels, at column d / 5 and row d % 5. Digit 7 is column 1, row 2: u
  // 32-63, rows 96-143. A single digit is split over the two rectangles, u 32-47 in the first and
  // u 48-63 in the second.
  const std::vector<uint16_t> seven = {0x8F20, 0x6020, 0x8F2F, 0x602F, 0x8F30, 0x6030,
                                       0x8F3F, 0x603F, 0x3C2C, 0x3C2C, 0x3C2C, 0x3C2C};
  // With two digits each rectangle holds a whole one. Side 1's columns start at u 64, so 5 (column
  // 1, row 0) is u 96-127, rows 0-47, and 8 (column 1, row 3) is u 96-127, rows 144-191.
  const std::vector<uint16_t> fifty_eight = {0x2F60, 0x0060, 0x2F7F, 0x007F, 0xBF60, 0x9060,
                                             0xBF7F, 0x907F, 0x3C2D, 0x3C2D, 0x3C2D, 0x3C2D};
  // Shirt 3 on side 0: digit 3 in the first column (u 0-15 and 16-31), rows 144-191.
  const std::vector<uint16_t> three = {0xBF00, 0x9000, 0xBF0F, 0x900F, 0xBF10, 0x9010,
                                       0xBF1F, 0x901F, 0x3C2C, 0x3C2C, 0x3C2C, 0x3C2C};
  struct Case {
    const char* name;
    Keeper k;
    std::vector<uint16_t> expect;
  };
  // A block is 116 bytes long, so one at 0x801FFF8C ends exactly at the end of RAM, 0x80200000,
  // while one at 0x801FFF90 would run 4 bytes past it.
  const std::vector<Case> cases = {
      {"keeper 7, side 0, slot 0", {0, 0, 0, 7, kBlock, 0x1234, 0x1234}, seven},
      {"keeper 58, other side, slot 11", {5, 1, 11, 58, kBlock, 0x4321, 0x4321}, fifty_eight},
      {"shirt 3, record 21, slot 21", {21, 0, 21, 3, kBlock, 0x0042, 0x0042}, three},
      {"block at the top of its range", {0, 0, 4, 7, 0x801FFF8Cu, 0x1234, 0x1234}, seven},
      {"slot 22", {0, 0, 22, 7, kBlock, 0x1234, 0x1234}, none},
      {"block above 0x801FFF8C", {0, 0, 4, 7, 0x801FFF90u, 0x1234, 0x1234}, none},
      {"block below RAM", {0, 0, 4, 7, 0x00102000u, 0x1234, 0x1234}, none},
      {"id not in the squad", {0, 0, 0, 7, kBlock, 0x1234, 0x1235}, none},
      {"shirt 100", {0, 0, 0, 100, kBlock, 0x1234, 0x1234}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activate({{"keeper", {}}});
    lay_out_keeper(c.k);
    vblanks(1);
    // 0x00102000 names the same physical RAM as kBlock without the segment bits. Looking at kBlock
    // in that case shows that the pointer was refused and not followed through the alias.
    const uint32_t d = c.k.block >= 0x80000000u ? c.k.block : kBlock;
    EXPECT_EQ(block_fields(d), c.expect);
    if (c.expect == none) continue;
    // Written every vblank, whether or not they differ.
    psx_write_half(d + 24, 0xAAAA);
    vblanks(1);
    EXPECT_EQ(half(d + 24), c.expect[0]);
  }

  // An inactive record and a match not running write nothing.
  activate({{"keeper", {}}});
  lay_out_keeper({0, 0, 0, 7, kBlock, 0x1234, 0x1234});
  psx_write_byte(0x800738ECu, 0);
  vblanks(1);
  EXPECT_EQ(block_fields(kBlock), none) << "inactive";
  // The record is made active again so that the match word is the only reason left for writing
  // nothing.
  psx_write_byte(0x800738ECu, 1);
  psx_write_word(kMatch, 0);
  vblanks(1);
  EXPECT_EQ(block_fields(kBlock), none) << "no match";
}

TEST(TitlePresentation, KeeperSitesClearRegisterTwoInAMatch) {
  struct Case {
    const char* name;
    uint32_t pc, word_in_ram, word, match, v0;
  };
  // v0 starts at 1, so a result of 0 means the hook cleared it. In the two swapped cases RAM and
  // the passed word agree with each other, and the hook still has to refuse them because each word
  // belongs to one address. In the overlay case only the word in RAM differs, so the passed word
  // alone is not enough.
  const Case cases[] = {
      {"first site in a match", 0x8003A0C0u, 0x1440037Au, 0x1440037Au, kInMatch, 0},
      {"second site in a match", 0x800D08FCu, 0x144002C0u, 0x144002C0u, kInMatch, 0},
      {"first site, no match", 0x8003A0C0u, 0x1440037Au, 0x1440037Au, 5, 1},
      {"second site, match state 0", 0x800D08FCu, 0x144002C0u, 0x144002C0u, 0, 1},
      {"first site holds the second's word", 0x8003A0C0u, 0x144002C0u, 0x144002C0u, kInMatch, 1},
      {"second site holds the first's word", 0x800D08FCu, 0x1440037Au, 0x1440037Au, kInMatch, 1},
      {"an overlay replaced the word", 0x8003A0C0u, 0x00000000u, 0x1440037Au, kInMatch, 1},
  };
  activate({{"keeper", {}}});
  for (const Case& c : cases) {
    psx_write_word(kMatch, c.match);
    psx_write_word(c.pc, c.word_in_ram);
    CPUState cpu{};
    cpu.gpr[2] = 1;
    psx_mod_instruction(&cpu, c.pc, c.word);
    EXPECT_EQ(cpu.gpr[2], c.v0) << c.name;
    // The state starts zeroed, so a pc still at 0 shows that the hook only changes the register
    // and does not redirect execution.
    EXPECT_EQ(cpu.pc, 0u) << c.name;
  }
}

// ---- Visual preset, anamorphic, frame rate, radar -------------------------------------------------------------------
TEST(TitlePresentation, VisualPreset) {
  struct Case {
    const char* name;
    const char* preset;
    int smoothing, filter, fmv, dithering;
  };
  // Only the exact text "ps1" selects the unfiltered, dithered image. Other case, or no option at
  // all, gives the same requests as "smooth".
  const Case cases[] = {
      {"ps1", "ps1", 0, 0, -1, 1},
      {"PS1 is not ps1", "PS1", 1, 1, -1, 0},
      {"smooth", "smooth", 1, 1, -1, 0},
      {"none", nullptr, 1, 1, -1, 0},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> values;
    if (c.preset) values["preset"] = c.preset;
    activate({{"preset", values}});
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.image_requested, 1) << c.name;
    EXPECT_EQ(r.image_smoothing, c.smoothing) << c.name;
    EXPECT_EQ(r.image_texture_filter, c.filter) << c.name;
    EXPECT_EQ(r.image_fmv_filter, c.fmv) << c.name;
    EXPECT_EQ(r.image_dithering, c.dithering) << c.name;
  }
}

TEST(TitlePresentation, AnamorphicFollowsTheTitlesWideScreenOption) {
  // The globals start at the opposite of what is expected, so the values checked below can only
  // come from the activation.
  g_video_aspect_num = 4;
  g_video_aspect_den = 3;
  g_ws_adaptive_view = 1;
  g_ws_anamorphic = 0;
  const Output o = activate({{"anamorphic", {}}});
  EXPECT_EQ(g_video_aspect_num, 16);
  EXPECT_EQ(g_video_aspect_den, 9);
  EXPECT_EQ(g_ws_adaptive_view, 0);
  EXPECT_EQ(g_ws_anamorphic, 1);
  EXPECT_NE(o.out.find("tovrik: mod selected fixed display aspect 16:9\n"), std::string::npos) << o.out;

  // Each vblank in turn: the match-state word and the option byte the guest leaves before it, then the byte and the
  // request after it.
  struct Step {
    const char* name;
    uint32_t match;
    int byte_before;  // -1: as it stands
    int byte_after, num, den;
  };
  // The steps share one activation and depend on their order, because the plugin remembers that it
  // has already switched the option on. 16:9 is requested only in a match with the byte at exactly
  // 1; a byte of 2, or state 5 with the byte at 1, gives 4:3.
  const Step steps[] = {
      {"boot state 0: nothing written", 0, 0, 0, 4, 3},
      {"the first nonzero state switches the option on", 5, -1, 1, 4, 3},
      {"in a match with the option on", kInMatch, -1, 1, 16, 9},
      {"the player turns it off in the title's menu", kInMatch, 0, 0, 4, 3},
      {"the option is not switched on a second time", 5, -1, 0, 4, 3},
      {"on again", kInMatch, 1, 1, 16, 9},
      {"another value of the byte is not 16:9", kInMatch, 2, 2, 4, 3},
  };
  for (const Step& s : steps) {
    psx_write_word(kMatch, s.match);
    if (s.byte_before >= 0) psx_write_byte(kWide, uint32_t(s.byte_before));
    // Zeroing the request before each vblank means a value left by the previous step cannot pass.
    // The plugin has to make its request every time, even in state 0.
    g_mod_aspect_req_num = g_mod_aspect_req_den = 0;
    vblanks(1);
    EXPECT_EQ(int(psx_read_byte(kWide)), s.byte_after) << s.name;
    EXPECT_EQ(g_mod_aspect_req_num, s.num) << s.name;
    EXPECT_EQ(g_mod_aspect_req_den, s.den) << s.name;
  }

  // A new activation switches the option on again.
  activate({{"anamorphic", {}}});
  psx_write_word(kMatch, 5);
  vblanks(1);
  EXPECT_EQ(psx_read_byte(kWide), 1u);
}

TEST(TitlePresentation, FrameRate) {
  struct Case {
    const char* name;
    const char* rate;   // null: no option
    const char* blend;  // null: no option
    int fps, mode;
    const char* err;    // expected on standard error, or null
  };
  // The blend is 0 only for the exact text "linear" and 1 for anything else. A refused rate leaves
  // the frame rate as it was, while the source and the blend are still set.
  const Case cases[] = {
      {"display", "display", nullptr, 0, 1, nullptr},
      {"none", nullptr, nullptr, 0, 1, nullptr},
      {"120, linear", "120", "linear", 120, 0, nullptr},
      {"240, adaptive", "240", "adaptive", 240, 1, nullptr},
      {"LINEAR is not linear", "144", "LINEAR", 144, 1, nullptr},
      {"30 is refused by the setter", "30", nullptr, -7, 1,
       "tovrik: mod rejected invalid interpolated frame rate 30 FPS\n"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> values;
    if (c.rate) values["rate"] = c.rate;
    if (c.blend) values["blend"] = c.blend;
    // -7 is a value no case asks for, so it tells a setting that was never written from one
    // written as 0, which is what "display" gives.
    g_frame_interpolation_fps = -7;
    g_frame_interpolation_source = g_frame_interpolation_blend = -7;
    const Output o = activate({{"rate", values}});
    EXPECT_EQ(g_frame_interpolation_fps, c.fps) << c.name;
    EXPECT_EQ(g_frame_interpolation_blend, c.mode) << c.name;
    EXPECT_EQ(g_frame_interpolation_source, 1) << c.name;
    if (c.err)
      EXPECT_NE(o.err.find(c.err), std::string::npos) << c.name << ": " << o.err;
    else
      EXPECT_EQ(o.err.find("rejected"), std::string::npos) << c.name << ": " << o.err;
  }
}

TEST(TitlePresentation, RadarShowsEveryPlayerOnlyInAMatch) {
  activate({{"radar", {}}});
  const struct {
    // State 7 shows that a nonzero state is not enough to change the byte, and the last step that
    // a byte already at 0 stays there.
    uint32_t match, before, after;
  } steps[] = {{0, 5, 5}, {7, 5, 5}, {kInMatch, 5, 0}, {kInMatch, 0, 0}};
  for (const auto& s : steps) {
    psx_write_word(kMatch, s.match);
    psx_write_byte(kRadar, s.before);
    vblanks(1);
    EXPECT_EQ(psx_read_byte(kRadar), s.after) << std::hex << s.match;
  }
}

// ---- The bundled package ------------------------------------------------------------------------------------------
// What a player switches on: the package the program ships, its six features on with the defaults it declares,
// through the real scan, resolver and commit. For the title compiled in, every plugin is in the plan and the
// options' defaults reach them; for any other title the package offers nothing, so no plugin writes the title's
// addresses into another's memory.
TEST(TitlePresentation, TheBundledPackageActivatesTheSixPluginsWithItsDefaults) {
  tovrik_boot_guest_machine();
  if (!*TOVRIK_TITLE_ID) GTEST_SKIP() << "a build without a title ships no presentation package";
  Scratch s;
  const std::string package = "gorsk.presentation";
  fs::create_directories(s.root / "bundled");
  fs::copy(fs::path(TOVRIK_BUNDLED) / package, s.root / "bundled" / package, fs::copy_options::recursive);
  std::string error;
  ASSERT_TRUE(s.m.scan(&error)) << error;
  ASSERT_TRUE(s.m.ignored_manifests.empty()) << s.m.ignored_manifests.front();
  for (const char* feature_id : {"visual-preset", "anamorphic-widescreen", "frame-rate", "side-camera",
                                 "radar-all-players", "keeper-numbers"})
    s.set(package, feature_id, true);
  ASSERT_TRUE(s.m.save_state(&error)) << error;
  const fs::path disc = s.dir / "disc.bin";
  write_bytes(disc, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  // The check after this one means something only if kGame is a different title from the one
  // compiled in. For such a title both a refused commit and a plan without plugins are accepted.
  ASSERT_NE(kGame, TOVRIK_TITLE_ID);
  EXPECT_TRUE(!mod_runtime_commit(disc, &error, true) || runtime_mods().plan.plugins.empty())
      << "another title, " << kGame << ", got the title's plugins";
  ASSERT_TRUE(mod_runtime_initialize(s.root, TOVRIK_TITLE_ID, 0x80010000u, disc, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  std::vector<std::string> ids;
  for (const auto& p : runtime_mods().plan.plugins) ids.push_back(p.id);
  // The plan's order is not part of what is checked, so the ids are sorted before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"gorsk.anamorphic-widescreen", "gorsk.frame-rate", "gorsk.keeper-numbers",
                                           "gorsk.radar-all-players", "gorsk.side-camera", "gorsk.visual-preset"}));
  // Live texts left by an earlier test would hide the package's own defaults, which are what the
  // checks below look for.
  live_option_values().clear();
  psx_host_enh_reset();
  g_frame_interpolation_fps = g_frame_interpolation_blend = -7;
  testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(mod_runtime_activation_error(), nullptr);

  PsxHostEnhRequests r;
  psx_host_enh_requests(&r);
  EXPECT_EQ(r.image_smoothing, 1) << "preset \"smooth\"";
  EXPECT_EQ(g_frame_interpolation_fps, 0) << "rate \"display\"";
  EXPECT_EQ(g_frame_interpolation_blend, 1) << "blend \"adaptive\"";
  lay_out_cameras(0, 0);
  vblanks(1);
  EXPECT_EQ(psx_read_word(kLodFull), 2100u) << "distance 140";
  // The anamorphic plugin switched the title's option on at that vblank, so the camera takes the 16:9 value.
  EXPECT_EQ(psx_read_byte(kWide), 1u);
  // 5382 is preset 0's limit at 140 in 16:9; in 4:3 it would be 5560. The wide byte was laid out
  // as 0, so the camera plugin must have read it after the anamorphic plugin's write in the same
  // vblank.
  EXPECT_EQ(int16_t(half(kActive + 76)), 5382);
}

// ---- All six outside a match ----------------------------------------------------------------------------------------
TEST(TitlePresentation, OutsideAMatchOnlyTheWideScreenOptionChanges) {
  std::map<std::string, std::map<std::string, std::string>> all;
  for (const auto& [feature_id, id] : kFeatures) all[feature_id] = {};
  all["camera"] = {{"distance", "120"}};
  activate(all);
  lay_out_cameras(0, 0);
  lay_out_keeper({0, 0, 0, 7, kBlock, 0x1234, 0x1234});
  psx_write_byte(kRadar, 5);
  // This has to follow the two layouts, which both set a running match. The state is nonzero on
  // purpose: at 0 the wide-screen option would not be switched on either.
  psx_write_word(kMatch, 5);
  // The copy is taken once everything is laid out, so any difference afterwards comes from the
  // hooks. The pointers, the base pairs and the keeper are all valid, which leaves the match state
  // as the only thing holding the other plugins back.
  const std::vector<uint8_t> before(g_psx_ram, g_psx_ram + g_psx_ram_size);
  vblanks(10);
  std::vector<uint32_t> changed;
  for (uint32_t i = 0; i < g_psx_ram_size; ++i)
    if (g_psx_ram[i] != before[i]) changed.push_back(0x80000000u | i);
  EXPECT_EQ(changed, std::vector<uint32_t>{kWide});
  EXPECT_EQ(psx_read_byte(kWide), 1u);
}

}  // namespace
