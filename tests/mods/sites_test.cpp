// Immediate sites and the draw-distance clamp: installation (kept and dropped sites, the caps and their warning
// lines), selection under activation and netplay, the live flags the interpreter reads, and the lookups. Selections
// and sites are process-wide, so every case starts from a fresh session and installs its own sites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/psx_mod_plugin.h"

namespace {

// A negative count means "as many as there are values". An explicit count lets a case claim 0 or
// 16 variants while its list holds a single value, which the install check has to judge by count
// alone. The loop stops at 15 entries so that a longer list cannot write past the values array.
PSXModImmediateSite site(uint32_t address, uint32_t word, uint32_t selector, std::vector<uint16_t> values,
                         int count = -1) {
  PSXModImmediateSite s{};
  s.address = address;
  s.instruction = word;
  s.selector = selector;
  s.count = count < 0 ? uint32_t(values.size()) : uint32_t(count);
  for (size_t i = 0; i < values.size() && i < 15; ++i) s.values[i] = values[i];
  return s;
}

// Selects `variant` for `slot` inside an activation, as a plugin does.
int select(uint32_t slot, uint32_t variant) {
  // The setter refuses calls made outside an activation. The result is held in r so that the
  // activation is closed before returning; otherwise later calls in the same case would still
  // count as inside one.
  psx_mod_immediate_begin_activation();
  const int r = psx_mod_set_immediate_selector(slot, variant);
  psx_mod_immediate_end_activation();
  return r;
}

// Installing zero sites empties each table, and beginning session 0 leaves an offline session with
// no selections. The cleanup runs before a case rather than after it, so it also covers sites left
// behind by the SiteCaps test, which does not use this fixture.
struct Sites : ::testing::Test {
  void SetUp() override {
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_immediate_begin_session(0);
  }
};

}  // namespace

// A site needs a count of 1 to 15 and a selector below 64. Each refused entry breaks one of these
// by the smallest step, and the return value is the number kept, here 2 of 5.
TEST_F(Sites, InstallKeepsOnlyValidSites) {
  const PSXModImmediateSite sites[] = {
      site(0x80010000u, 0x24020010u, 0, {1}, 0),         // count 0
      site(0x80010004u, 0x24020010u, 0, {1}, 16),        // count 16
      site(0x80010008u, 0x24020010u, 64, {1}),           // selector 64
      site(0x8001000Cu, 0x24020010u, 63, {1}),           // kept
      site(0x80010010u, 0x24020010u, 0, std::vector<uint16_t>(15, 7)),  // kept: 15 variants
  };
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, 5), 2);
  EXPECT_EQ(psx_mod_immediate_site_count(), 2);
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, 0), 0);
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, -1), 0);
}

// A patch keeps the upper half of the instruction word and replaces the lower 16 bits with
// values[variant - 1]. With variant 2 of {0x0100, 0x0200}, the word 0x24020010 becomes 0x24020200.
// Whenever no value applies, the word comes back unchanged.
TEST_F(Sites, PatchByAddressWordAndVariant) {
  const PSXModImmediateSite sites[] = {
      site(0x80010000u, 0x24020010u, 1, {0x0100, 0x0200}),
      site(0xA0010000u, 0x24030010u, 2, {0x0300}),  // same physical address, another word
  };
  ASSERT_EQ(psx_mod_immediate_set_sites(sites, 2), 2);
  EXPECT_EQ(g_psx_mod_immediate_live, 0) << "nothing selected";
  EXPECT_EQ(select(1, 2), 1);
  EXPECT_EQ(g_psx_mod_immediate_live, 1);
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24020010u), 0x24020200u) << "variant 2 of {0x0100, 0x0200}";
  // Segment bits are dropped on both sides, at installation and at lookup, so 0x80010000,
  // 0xA0010000 and 0x00010000 name the same place. That is why the word has to be part of the key:
  // both sites here sit at physical address 0x00010000.
  EXPECT_EQ(psx_mod_immediate_patch(0x00010000u, 0x24020010u), 0x24020200u) << "any segment";
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24030010u), 0x24030010u) << "its slot selects nothing";
  EXPECT_EQ(select(2, 1), 1);
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24030010u), 0x24030300u) << "the word decides the site";
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24040010u), 0x24040010u) << "a word of no site";
  EXPECT_EQ(psx_mod_immediate_patch(0x80010004u, 0x24020010u), 0x24020010u) << "another address";
  // The setter checks a variant against the general limit of 15, not against the count of the
  // sites that use the slot. Variant 3 is therefore stored, and the patch falls back to the
  // original word because the site has two values.
  EXPECT_EQ(select(1, 3), 1) << "stored";
  EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24020010u), 0x24020010u) << "variant 3 of a count-2 site";
  EXPECT_EQ(psx_mod_immediate_selector(1), 3u);
  EXPECT_EQ(psx_mod_immediate_select(2), 1u);
  EXPECT_EQ(psx_mod_immediate_selector(64), 0u);
}

TEST_F(Sites, SelectorsNeedActivationAndStayOfflineInNetplay) {
  EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 0) << "outside activation";
  EXPECT_EQ(psx_mod_immediate_selector(1), 0u) << "nothing stored";
  // A return of 0 does not by itself mean the selection was refused: with no sites installed it is
  // stored and still answers 0. Read the slot back to tell the two apart.
  EXPECT_EQ(select(1, 1), 0) << "inside activation with no sites yet";
  EXPECT_EQ(psx_mod_immediate_selector(1), 1u) << "stored all the same";
  // Slots end at 63 and variants at 15. Both refused calls leave the earlier selection of slot 1
  // as it was.
  EXPECT_EQ(select(64, 1), 0);
  EXPECT_EQ(select(1, 16), 0);
  EXPECT_EQ(psx_mod_immediate_selector(1), 1u);

  const PSXModImmediateSite one = site(0x80010000u, 0x24020010u, 1, {5});
  ASSERT_EQ(psx_mod_immediate_set_sites(&one, 1), 1);
  EXPECT_EQ(g_psx_mod_immediate_live, 1) << "installing sites under a selection";
  // Beginning a session clears the selections but not the sites; the select on slot 1 further down
  // answers 1 without a new installation.
  psx_mod_immediate_begin_session(0);
  EXPECT_EQ(g_psx_mod_immediate_live, 0) << "a new session clears the selections";
  EXPECT_EQ(psx_mod_immediate_selector(1), 0u);

  psx_mod_immediate_begin_session(1);
  EXPECT_EQ(select(1, 0), 1) << "variant 0 in a netplay session";
  EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
  // In netplay a variant other than 0 is not stored and also marks the session invalid. Variant 0,
  // which patches nothing, is accepted and leaves the session valid.
  EXPECT_EQ(select(1, 1), 0) << "variant 1 in a netplay session";
  EXPECT_EQ(psx_mod_immediate_selector(1), 0u);
  EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
  EXPECT_EQ(g_psx_mod_immediate_live, 0);
  psx_mod_immediate_begin_session(0);
  EXPECT_EQ(psx_mod_immediate_session_valid(), 1) << "the mark lasts one session";
  psx_mod_immediate_begin_session(1);
  select(1, 1);
  // The reset clears both the invalid mark and the netplay state, so the same selection that was
  // just refused succeeds without a new session being begun.
  psx_mod_immediate_reset();
  EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
  EXPECT_EQ(select(1, 1), 1) << "a reset leaves netplay";
}

// The live flag is up when the switch is on and at least one site is installed, so either half
// alone leaves it at 0. The switch and the site table are kept apart: turning the clamp off leaves
// both sites in place.
TEST_F(Sites, ClampSwitchSitesAndLookup) {
  psx_mod_set_draw_distance_clamp(1);
  EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << "on with no sites";
  EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
  const PSXDrawDistanceClampSite sites[] = {{0x80020008u, 0x00851021u, 5, 1000}, {0xA0020000u, 0x00A41021u, 4, -3}};
  EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites, 2), 2);
  EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
  const PSXDrawDistanceClampSite* s = psx_draw_distance_clamp_find(0x80020000u, 0x00A41021u);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->address, 0x00020000u) << "installed as the physical address";
  EXPECT_EQ(s->reg, 4u);
  EXPECT_EQ(s->max, -3);
  // This word belongs to the site at 0x00020008, so a lookup has to match address and word
  // together.
  EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u, 0x00851021u), nullptr) << "another site's word";
  EXPECT_EQ(psx_draw_distance_clamp_find(0x80020004u, 0x00A41021u), nullptr);
  ASSERT_NE(psx_draw_distance_clamp_find(0x00020008u, 0x00851021u), nullptr);
  psx_mod_set_draw_distance_clamp(0);
  EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
  EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
  EXPECT_EQ(psx_draw_distance_clamp_site_count(), 2);
}

TEST(SiteCaps, TooManySitesKeepTheFirstWithOneLine) {
  std::vector<PSXDrawDistanceClampSite> clamps(300);
  // Addresses rise by 4 per entry, so the last site kept is index 255 at 0x800303FC and the first
  // one dropped is at 0x80030400.
  for (uint32_t i = 0; i < clamps.size(); ++i) clamps[i] = {0x80030000u + 4 * i, 0x00851021u, 5, 1};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamps.data(), 300), 256);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovrik: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
  EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
  EXPECT_NE(psx_draw_distance_clamp_find(0x80030000u + 4 * 255, 0x00851021u), nullptr);
  EXPECT_EQ(psx_draw_distance_clamp_find(0x80030000u + 4 * 256, 0x00851021u), nullptr);

  std::vector<PSXModImmediateSite> imms(5000);
  // Given in descending order: the first 4096 given are kept, then sorted.
  for (uint32_t i = 0; i < imms.size(); ++i) imms[i] = site(0x80100000u + 4 * (5000 - i), 0x24020010u, 0, {0x42});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(psx_mod_immediate_set_sites(imms.data(), 5000), 4096);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovrik: [[mod_immediate.sites]] lists 5000 sites; keeping the first 4096\n");
  EXPECT_EQ(psx_mod_immediate_site_count(), 4096);
  psx_mod_immediate_begin_session(0);
  // The selection has to follow the start of the session, which would clear it.
  select(0, 1);
  // Index 0 holds the highest address, 4 * 5000 above the base. Entries 0 to 4095 are kept, down
  // to 4 * 905, and 4 * 904 is the first one dropped. Sorting before cutting would keep 4 * 1 to 4
  // * 4096 instead, and this lookup would fail.
  EXPECT_EQ(psx_mod_immediate_patch(0x80100000u + 4 * 5000, 0x24020010u), 0x24020042u) << "the first given";
  EXPECT_EQ(psx_mod_immediate_patch(0x80100000u + 4 * (5000 - 4095), 0x24020010u), 0x24020042u);
  EXPECT_EQ(psx_mod_immediate_patch(0x80100000u + 4 * (5000 - 4096), 0x24020010u), 0x24020010u) << "dropped";
}
