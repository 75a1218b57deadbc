// Configuration hash: the worked value, golden values from the independent reference script, order independence,
// and which edits move the hash and which never do.
#include "config/config_hash.h"
#include "game_toml_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

// Loads game configurations from TOML, edits copies of them and compares the results of
// overlay_codegen_config_hash. Most checks are relative, two configurations that must or must not
// hash alike, while a few pin exact numbers. The config_hash_less overloads, which define the
// order of records within a list, are also tested directly. Fixtures are found through
// TOVRIK_SOURCE_DIR, so the tests do not depend on the working directory.
const fs::path kFixtures = fs::path(TOVRIK_SOURCE_DIR) / "tests/config/fixtures";

// Throws instead of using ASSERT, because the fatal gtest macros work only in functions that
// return void. The result is a copy, so callers may edit it freely.
GameConfig load_fixture(const char* name = "hash_full") {
  auto out = tovrik_test::load_path(kFixtures / name / "game.toml");
  if (!out.config) throw std::runtime_error(std::string(name) + " does not load: " + out.error);
  return *out.config;
}

// Reverses in place. A list with fewer than two entries stays as it was, so order independence is
// exercised only by lists where the fixture has several.
template <typename T>
void rev(std::vector<T>& v) {
  std::reverse(v.begin(), v.end());
}

}  // namespace

TEST(ConfigHash, WorkedWordListValue) {
  ConfigHash a;
  // The list is treated as a set: {2, 1, 2} and {1, 2} give the same value under the same tag, so
  // neither order nor repeats count.
  a.words("abc", {2, 1, 2});
  EXPECT_EQ(a.value(), 0xDE1C1277u);
  ConfigHash b;
  b.words("abc", {1, 2});
  EXPECT_EQ(b.value(), 0xDE1C1277u);
}

// Golden values printed by tools/overlay/overlay_config_hash.py for the same files; regenerate with it, never
// from this implementation.
TEST(ConfigHash, GoldenValuesFromTheReferenceScript) {
  // The same number appears in the forward offsets test further down, so a change to the hash or
  // to this fixture has to update both places.
  EXPECT_EQ(overlay_codegen_config_hash(load_fixture("hash_full")), 0xCA0F2BD7u);
  EXPECT_EQ(overlay_codegen_config_hash(load_fixture("hash_minimal")), 0xC15C8ED0u);
}

TEST(ConfigHash, IndependentOfListOrder) {
  const GameConfig base = load_fixture();
  GameConfig c = base;
  // ws_screen_w_imms is not among the reversed lists, since its first entry can serve as the clip
  // edge width and its order therefore counts.
  rev(c.ws_sprite_tag_funcs), rev(c.mod_function_entry_funcs), rev(c.ws_cull_packed_x), rev(c.ws_cull_masked_reject);
  rev(c.mod_instruction_sites), rev(c.mod_immediate_sites), rev(c.ws_cull_bias_sites), rev(c.ws_cull_range_sites);
  rev(c.ws_cull_clip_edge_x_load_sites), rev(c.netplay_local_viewport_width_sites), rev(c.ws_signed_x_bounds);
  rev(c.ws_cull_keep), rev(c.ws_cull_sxy), rev(c.ws_cull_scale), rev(c.ws_cull_angle), rev(c.ws_aspect_cone_sites);
  rev(c.recompiler_patches), rev(c.load_charge_batch_funcs), rev(c.ws_backdrop_x_sites), rev(c.ws_screen_h_imms);
  EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(base));
  // The front of the reversed list must still be the back of the untouched one. Had the hash
  // sorted its argument in place, c would now be in canonical order.
  EXPECT_EQ(c.ws_cull_keep.front().address, base.ws_cull_keep.back().address) << "the hash sorts a copy";

  // Records whose leading keys tie are ordered by the rest, so input order still does not matter.
  GameConfig t = base;
  // Equal in every field but the third, so a comparison that ignored that field would leave the
  // pair in input order and the two hashes would differ.
  t.ws_cull_scale = {{0x8001A000, 0x0043082A, 0, 5}, {0x8001A000, 0x0043082A, 1, 5}};
  t.ws_cull_sxy.resize(2);
  // The second record is a copy of the first with one bit of consumer_expected flipped, so that
  // field alone has to break the tie.
  t.ws_cull_sxy[1] = t.ws_cull_sxy[0];
  t.ws_cull_sxy[1].consumer_expected ^= 1;
  // Both addresses mean physical 0x00014000 once masked with 0x1FFFFFFF, and the third fields
  // agree, so the fourth, 2 against 3, must decide. The ids differ, but they stay out of the hash.
  t.recompiler_patches = {{"a", 0x80014000, 1, 2, ""}, {"b", 0x00014000, 1, 3, ""}};
  GameConfig u = t;
  rev(u.ws_cull_scale), rev(u.ws_cull_sxy), rev(u.recompiler_patches);
  EXPECT_EQ(overlay_codegen_config_hash(t), overlay_codegen_config_hash(u));
}

// Each entry pairs one edit with whether the hash must move. Edits that switch an address between
// KUSEG, KSEG0 and KSEG1 keep its physical part: 0x80014000 and 0x00014000 are the same place. An
// unchanged hash therefore means that the list is masked, a changed one that it is hashed as
// written.
TEST(ConfigHash, WhatMovesItAndWhatNeverDoes) {
  struct Case {
    const char* name;
    std::function<void(GameConfig&)> edit;
    bool changes;
  } cases[] = {
      // stay out of the hash
      {"draw-distance clamps", [](GameConfig& c) { c.draw_distance_clamps.push_back({0x80090000, 0x25080010, 8, 1}); }, false},
      {"dome call sites", [](GameConfig& c) { c.ws_dome_call_sites.push_back(0x80090000); }, false},
      {"bg2d words but init_func", [](GameConfig& c) { c.ws_bg2d.ring_cols = 8, c.ws_bg2d.count_site = 1, c.ws_bg2d.layer_base = 0; }, false},
      {"hot_funcs", [](GameConfig& c) { c.hot_funcs.push_back(0x80090000); }, false},
      {"data shard funcs", [](GameConfig& c) { c.data_shard_funcs.push_back(0x80090000); }, false},
      {"patch id and note", [](GameConfig& c) { c.recompiler_patches[0].id = "renamed", c.recompiler_patches[0].note = "x"; }, false},
      {"identity, paths, names", [](GameConfig& c) { c.name = "Other", c.id = "X", c.exe_path = "/x", c.load_address = 0; }, false},
      {"a repeat in a word list", [](GameConfig& c) { c.ws_cull_bias_sites.push_back(c.ws_cull_bias_sites[0]); }, false},
      {"forward offsets back to the default layout", [](GameConfig& c) { c.ws_aspect_cone.forward_offsets = {0, 2, 4}; }, true},
      // physical masking only where named
      {"patch in KUSEG form", [](GameConfig& c) { c.recompiler_patches[1].address &= 0x1FFFFFFF; }, false},
      {"packed_x in KSEG1 form", [](GameConfig& c) { c.ws_cull_packed_x[1].address |= 0xA0000000; }, false},
      {"masked_reject in KUSEG form", [](GameConfig& c) { c.ws_cull_masked_reject[0].address &= 0x1FFFFFFF; }, false},
      {"mod immediate in KSEG0 form", [](GameConfig& c) { c.mod_immediate_sites[2].address |= 0x80000000; }, false},
      {"keep site in KUSEG form", [](GameConfig& c) { c.ws_cull_keep[0].address &= 0x1FFFFFFF; }, true},
      {"signed bound in KUSEG form", [](GameConfig& c) { c.ws_signed_x_bounds[0].address &= 0x1FFFFFFF; }, true},
      {"mod instruction site in KUSEG form", [](GameConfig& c) { c.mod_instruction_sites[1] &= 0x1FFFFFFF; }, true},
      // values that change generated code
      {"a repeat in the load-charge batch", [](GameConfig& c) { c.load_charge_batch_funcs.push_back(0x80060000); }, true},
      {"bg2d init_func", [](GameConfig& c) { c.ws_bg2d.init_func ^= 4; }, true},
      {"load-charge switch", [](GameConfig& c) { c.load_charge_batch = false; }, true},
      {"patch replacement", [](GameConfig& c) { c.recompiler_patches[0].replacement ^= 1; }, true},
      {"cone capacity", [](GameConfig& c) { c.ws_aspect_cone.queue_capacities[2] += 1; }, true},
      {"cone site queue guard", [](GameConfig& c) { c.ws_aspect_cone_sites[0].queue_guard ^= true; }, true},
      {"mod immediate value", [](GameConfig& c) { c.mod_immediate_sites[0].values[0] ^= 1; }, true},
      {"guard pixels", [](GameConfig& c) { c.ws_cull_guard_pixels += 1; }, true},
      {"first screen-width immediate is the clip edge width", [](GameConfig& c) { rev(c.ws_screen_w_imms); }, true},
  };
  GameConfig base = load_fixture();
  // Must differ from the default {0, 2, 4}, or the edit that restores the default would change
  // nothing. It has to come before h0 is taken, since it moves the hash itself.
  base.ws_aspect_cone.forward_offsets = {2, 0, 4};
  const uint32_t h0 = overlay_codegen_config_hash(base);
  for (const Case& c : cases) {
    // A new copy for each case keeps edits from adding up or cancelling out.
    GameConfig edited = base;
    c.edit(edited);
    // Comparing with the flag tests both directions: an edit that should be ignored but is hashed
    // fails just like one that should count but does not.
    EXPECT_EQ(overlay_codegen_config_hash(edited) != h0, c.changes) << c.name;
  }
}

TEST(ConfigHash, SectionsThatVanishWhenEmptyAndTheClipEdgeWord) {
  const GameConfig base = load_fixture("hash_minimal");
  const uint32_t h0 = overlay_codegen_config_hash(base);
  // Absent and empty are one for every list, whether its section is always fed or only when non-empty.
  tovrik_test::GameToml g;
  // TOML allows the parent table [widescreen] after its child [widescreen.cull], as long as the
  // parent has not been opened before.
  g.tail = "[widescreen.cull]\nbias_lower_sites = []\nrange_sites = []\nbgez_sites = []\n"
           "clip_edge_x_load_sites = []\n[widescreen]\nsprite_tag_funcs = []\n";
  const auto empty_lists = tovrik_test::load_text(tovrik_test_dir(), g.text());
  ASSERT_TRUE(empty_lists.config) << empty_lists.error;
  EXPECT_EQ(overlay_codegen_config_hash(*empty_lists.config), h0);

  // The clip edge word: the explicit width, else the first width immediate, else 320.
  GameConfig sites = base;
  // One load site makes the clip edge width matter. With the width immediates cleared as well,
  // only the fallback of 320 is left to supply it.
  sites.ws_cull_clip_edge_x_load_sites = {0x80016400};
  sites.ws_screen_w_imms.clear();
  GameConfig explicit_320 = sites;
  explicit_320.ws_cull_clip_edge_width = 320;
  EXPECT_EQ(overlay_codegen_config_hash(sites), overlay_codegen_config_hash(explicit_320));
  GameConfig first_imm = sites;
  // 0x141 is 321 and 0x140 is 320, the same as the fallback. Putting 0x141 first shows that the
  // first immediate is used, not the last one or the fallback.
  first_imm.ws_screen_w_imms = {0x141, 0x140};
  GameConfig explicit_141 = first_imm;
  explicit_141.ws_cull_clip_edge_width = 0x141;
  EXPECT_EQ(overlay_codegen_config_hash(first_imm), overlay_codegen_config_hash(explicit_141));
  // This width equals both the second immediate and the fallback, so the inequality below rules
  // out both as the source.
  explicit_141.ws_cull_clip_edge_width = 0x140;
  EXPECT_NE(overlay_codegen_config_hash(first_imm), overlay_codegen_config_hash(explicit_141));
  EXPECT_NE(overlay_codegen_config_hash(sites), h0);
}

TEST(ConfigHash, DefaultForwardOffsetsHashAsAbsent) {
  std::ifstream in(kFixtures / "hash_full" / "game.toml");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string key = "forward_offsets = [4, 0, 2]\n";
  // Checked first because replacing at npos would throw out_of_range, which says less than a
  // failed assertion.
  ASSERT_NE(full.find(key), std::string::npos);
  // Edits a copy of the fixture text and loads it again, so the default layout is tested through
  // the parser as well as the hash. It throws on failure because a lambda that returns a value
  // cannot use ASSERT.
  auto variant = [&](const std::string& replacement) {
    std::string text = full;
    text.replace(text.find(key), key.size(), replacement);
    const auto out = tovrik_test::load_text(tovrik_test_dir(), text);
    if (!out.config) throw std::runtime_error(out.error);
    return overlay_codegen_config_hash(*out.config);
  };
  // Writing out the default layout must equal leaving the key out, so spelling it in a game file
  // does not move the hash.
  EXPECT_EQ(variant("forward_offsets = [0, 2, 4]\n"), variant(""));
  EXPECT_NE(variant("forward_offsets = [2, 0, 4]\n"), variant(""));
  // Replaces the line with itself; getting the pinned value back shows that reading and rewriting
  // the text alters nothing.
  EXPECT_EQ(variant(key), 0xCA0F2BD7u);
}

TEST(ConfigHash, RuntimeBlockNeverEntersIt) {
  const fs::path dir = tovrik_test_dir();
  const auto plain = tovrik_test::load_text(dir, tovrik_test::GameToml{}.text());
  tovrik_test::GameToml g;
  // These blocks must load without error as well as stay out of the hash; the assertion below
  // covers the first part.
  g.tail = "[video]\nrenderer = \"opengl\"\noffer_vulkan = true\n[runtime]\ndebug_port = 4370\noverlay_cache = true\n"
           "[controller]\np1_mode = \"digital\"\n";
  const auto with_runtime = tovrik_test::load_text(dir, g.text());
  ASSERT_TRUE(plain.config && with_runtime.config) << with_runtime.error;
  EXPECT_EQ(overlay_codegen_config_hash(*plain.config), overlay_codegen_config_hash(*with_runtime.config));
}

TEST(ConfigHash, CanonicalOrdersMaskOnlyTheNamedLists) {
  // Physical order for patches: KSEG0 0x80014000 sorts before KUSEG 0x00014004.
  EXPECT_TRUE(config_hash_less(RecompilerPatch{"", 0x80014000, 0, 0, ""}, RecompilerPatch{"", 0x00014004, 0, 0, ""}));
  // Masked, 0xA0018000 becomes 0x00018000 and sorts before 0x00018004; compared as written it
  // would come after.
  EXPECT_TRUE(config_hash_less(WidescreenPackedXSite{0xA0018000, 0}, WidescreenPackedXSite{0x00018004, 0}));
  // The masked addresses are equal, so the second field decides, 1 before 2.
  EXPECT_TRUE(config_hash_less(ModImmediateSite{0x80086000, 1, 0, {}}, ModImmediateSite{0x00086000, 2, 0, {}}));
  // As written for the others: KUSEG sorts before KSEG0.
  EXPECT_TRUE(config_hash_less(WidescreenCullKeepSite{0x00019004, 0, 0}, WidescreenCullKeepSite{0x80019000, 0, 0}));
  // The physical parts alone would give the opposite result, since 0x0001B004 is above 0x0001B000.
  EXPECT_TRUE(config_hash_less(WidescreenAngleSite{0x0001B004, 0}, WidescreenAngleSite{0x8001B000, 0}));
  // sxy by the first fold address before anything else.
  WidescreenSxyCullSite lo{4, {0x80020000}, {}, {}, 0xFFFFFFFF, 0}, hi{3, {0x80020004}, {}, {}, 0, 0};
  // The other differing fields point the other way: lo has 4 against 3 in the first and 0xFFFFFFFF
  // against 0 in the fifth. Only the fold address can put it first.
  EXPECT_TRUE(config_hash_less(lo, hi));
  // A comparator that held in both directions would not be a strict weak ordering, and std::sort
  // has undefined behaviour with one.
  EXPECT_FALSE(config_hash_less(hi, lo));
  // Irreflexive on equal records.
  EXPECT_FALSE(config_hash_less(lo, lo));
}
