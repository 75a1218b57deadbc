// Live options and running-session edits: option-changed callbacks and the live value that wins over the plan's,
// the option and resource queries, the vsync note, saving the selection, feature switches and option edits of a
// running session over a real scratch mods root (presets, the texture-pack checks, last_plan), and the C live-option
// plugin end to end through a committed and activated plan. Each case registers plugins of its own, since the
// callbacks live for the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc/disc_fixture.h"
#include "mods/mod_live_options.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "resolve_fixture.h"
#include "texture_pack_fixture.h"
#include "support/guest_machine.h"

extern "C" {
// Filled in by the C plugin's callback and read by the end-to-end case: the option and value it
// was handed, and the value it read back itself while running.
extern char live_plugin_option[64], live_plugin_value[64], live_plugin_current[64];
extern int live_plugin_calls, live_plugin_activations;
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);

// This program's netplay answer, so that a case can run "during netplay".
int g_netplay_on = 0;
int psx_netplay_active(void) { return g_netplay_on; }
}

namespace {

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

// Only the fields these cases need are set. Whether a callback exists for the id is decided by
// registration, not here, so a plan can name a plugin that has none.
ModResolution::Plugin plan_plugin(const std::string& id, const std::string& package, const std::string& feature,
                                  bool host_only = false, bool local_view = false) {
  ModResolution::Plugin p;
  p.id = id;
  p.package = package;
  p.feature = feature;
  p.netplay_host_only = host_only;
  p.netplay_local_view = local_view;
  return p;
}

// A plan of the given plugins set into the session record, cleared again afterwards.
struct PlanOf {
  // Marks the runtime as initialised without scanning or committing anything, so the option
  // queries answer from this plan alone. Live values are cleared because they are shared by the
  // process and would otherwise outrank the plan in the next case.
  explicit PlanOf(std::vector<ModResolution::Plugin> plugins) {
    RuntimeMods& m = runtime_mods();
    m.initialized = true;
    m.plan = ModResolution{};
    m.plan.ok = true;
    m.plan.plugins = std::move(plugins);
    live_option_values().clear();
  }
  // Runs also when a failed ASSERT leaves the test early, so the record does not keep plugins of a
  // finished case.
  ~PlanOf() {
    runtime_mods().plan = ModResolution{};
    runtime_mods().initialized = false;
    live_option_values().clear();
  }
};

// The callbacks are plain function pointers without a context argument, so their log has to be a
// global. Cases clear it before the calls they check.
std::string g_calls;
// Returning 1 accepts the change and 0, as in refuses() below, turns it down; the a: and r:
// prefixes show which one was called and in what order.
int accepts(const char* option, const char* value) {
  g_calls += std::string("a:") + option + "=" + value + ";";
  return 1;
}
int refuses(const char* option, const char* value) {
  g_calls += std::string("r:") + option + "=" + value + ";";
  return 0;
}

// The buffer starts as "junk" so that a query claiming success without writing is noticed. A
// return of 0 becomes "(none)", which keeps a missing value apart from an empty one.
std::string value_of(const char* package, const char* feature, const char* option) {
  char buffer[64] = "junk";
  return psx_mod_option_value(package, feature, option, buffer, sizeof buffer) ? buffer : "(none)";
}

// A data disc for start-up and commits.
fs::path disc_in(const fs::path& dir) {
  const fs::path bin = dir / "disc.bin";
  write_bytes(bin, df::raw_sectors(df::iso_user_sectors(30), 0, 2));
  return bin;
}

// Packages must be added before this call, which reads the mods root. An empty disc path starts a
// session with no source disc. A failed ASSERT here returns from this helper only, so the calling
// test carries on.
void start(const Scratch& s, const fs::path& disc) {
  std::string error;
  ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
}

}  // namespace

TEST(LiveOptions, EveryCallbackHearsAChangeAndOneAcceptance) {
  // Callbacks are registered by plugin id, while a change is addressed to a package and feature;
  // the plan links the two.
  ASSERT_EQ(psx_mod_register_option_changed_plugin("live.refuses", refuses), 1);
  ASSERT_EQ(psx_mod_register_option_changed_plugin("live.accepts", refuses), 1);
  ASSERT_EQ(psx_mod_register_option_changed_plugin("live.accepts", accepts), 1) << "the second registration wins";
  EXPECT_EQ(psx_mod_register_option_changed_plugin("", accepts), 0);
  EXPECT_EQ(psx_mod_register_option_changed_plugin(nullptr, accepts), 0);
  EXPECT_EQ(psx_mod_register_option_changed_plugin("live.none", nullptr), 0);
  // Feature f has a refusing and an accepting plugin, g only the refusing one, and h a plugin
  // whose id was never registered.
  PlanOf plan({plan_plugin("live.refuses", "lp", "f"), plan_plugin("live.accepts", "lp", "f"),
               plan_plugin("live.refuses", "lp", "g"), plan_plugin("live.without", "lp", "h")});
  EXPECT_EQ(psx_mod_option_live_capable("lp", "f"), 1);
  EXPECT_EQ(psx_mod_option_live_capable("lp", "h"), 0) << "no callback";
  EXPECT_EQ(psx_mod_option_live_capable("lp", "x"), 0);
  EXPECT_EQ(psx_mod_option_live_capable(nullptr, "f"), 0);

  g_calls.clear();
  // A refusal does not end the round: the first callback returns 0, the second is still called,
  // and its acceptance makes the result 1.
  EXPECT_EQ(psx_mod_set_option_live("lp", "f", "speed", "4"), 1);
  EXPECT_EQ(g_calls, "r:speed=4;a:speed=4;") << "both, in plan order";
  EXPECT_EQ(value_of("lp", "f", "speed"), "4");
  EXPECT_EQ(live_option_values().count(live_option_key("lp", "f", "speed")), 1u);
  // The parts are joined by the byte 0x1F. The literal is split because a hex escape takes in as
  // many hex digits as follow, so "\x1Ff" would swallow the f.
  EXPECT_EQ(live_option_key("lp", "f", "speed"), std::string("lp\x1F" "f\x1F" "speed"));

  g_calls.clear();
  EXPECT_EQ(psx_mod_set_option_live("lp", "g", "speed", "5"), 0) << "the only callback refuses";
  EXPECT_EQ(g_calls, "r:speed=5;");
  EXPECT_EQ(live_option_values().count(live_option_key("lp", "g", "speed")), 0u) << "no value was there before";
  // Plants an earlier value, since a refused change has two outcomes: with no previous value the
  // key is removed again, and with one, that value returns.
  live_option_values()[live_option_key("lp", "g", "speed")] = "2";
  EXPECT_EQ(psx_mod_set_option_live("lp", "g", "speed", "6"), 0);
  EXPECT_EQ(value_of("lp", "g", "speed"), "2") << "the previous live value stays";
  EXPECT_EQ(psx_mod_set_option_live("lp", "h", "speed", "6"), 0) << "not live-capable";
  EXPECT_EQ(psx_mod_set_option_live("lp", "x", "speed", "6"), 0) << "no plugin of the feature";
  EXPECT_EQ(psx_mod_set_option_live("lp", "f", nullptr, "6"), 0);

  // The netplay refusal has its own code, -1 instead of 0, and comes before the live value or a
  // callback is touched.
  g_netplay_on = 1;
  const auto before = live_option_values();
  g_calls.clear();
  EXPECT_EQ(psx_mod_set_option_live("lp", "f", "speed", "9"), -1) << "netplay: not host-only";
  // Reset before the checks, because the flag is global and would put later cases into netplay as
  // well.
  g_netplay_on = 0;
  EXPECT_EQ(live_option_values(), before);
  EXPECT_EQ(g_calls, "") << "nothing was called";
}

TEST(LiveOptions, QueriesFillTheirBuffers) {
  // Feature mixed has one host-only plugin and one local-view plugin; feature host has a single
  // host-only one. The calls below pick plugins from this list by index.
  PlanOf plan({plan_plugin("q.a", "qp", "mixed", true), plan_plugin("q.b", "qp", "mixed", false, true),
               plan_plugin("q.c", "qp", "host", true)});
  // Fifteen characters plus the terminator fill exactly 16 bytes, so size 16 just fits and size 15
  // is one short.
  live_option_values()[live_option_key("qp", "mixed", "name")] = "fifteen-chars!!";
  char buffer[16];
  // Filling with x makes sure that a terminator found later was written by the call.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(psx_mod_option_value("qp", "mixed", "name", buffer, 16), 1);
  EXPECT_STREQ(buffer, "fifteen-chars!!");
  // A value that does not fit is not cut short: the query fails and leaves an empty string.
  EXPECT_EQ(psx_mod_option_value("qp", "mixed", "name", buffer, 15), 0);
  EXPECT_STREQ(buffer, "") << "too small: emptied";
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(psx_mod_option_value("qp", "mixed", nullptr, buffer, 16), 0);
  EXPECT_EQ(buffer[0], '\0');
  std::memset(buffer, 'x', sizeof buffer);
  // This query takes no package or feature; it gets them from the plugin that is running, so it
  // has nothing to look up here.
  EXPECT_EQ(psx_mod_current_option_value("name", buffer, 16), 0) << "outside a callback";
  EXPECT_EQ(buffer[0], '\0');
  // Makes q.b the running plugin for the length of the lambda, and with it package qp and feature
  // mixed.
  run_plugin_call(&runtime_mods().plan.plugins[1], nullptr, [&] {
    EXPECT_EQ(psx_mod_current_option_value("name", buffer, 16), 1);
  });
  EXPECT_STREQ(buffer, "fifteen-chars!!");

  EXPECT_EQ(psx_mod_option_live_host_only("qp", "mixed"), 0) << "one host_only, one local_view";
  // A feature counts as host-only when its plugins all are; one local-view plugin is enough to
  // lose that, and a feature without plugins does not qualify either.
  EXPECT_EQ(psx_mod_option_live_host_only("qp", "host"), 1);
  EXPECT_EQ(psx_mod_option_live_host_only("qp", "none"), 0) << "no plugins";

  ModResolution::Resource r;
  r.package = "qp";
  r.feature = "mixed";
  r.id = "pack";
  // The two bytes after "caf" are one UTF-8 letter; the query must return them unchanged.
  r.path = fs::path("/packs") / "caf\xC3\xA9";
  runtime_mods().plan.resources = {r};
  char path[64];
  EXPECT_EQ(psx_mod_current_resource_path("pack", path, sizeof path), 0) << "no running plugin";
  run_plugin_call(&runtime_mods().plan.plugins[0], nullptr, [&] {
    EXPECT_EQ(psx_mod_current_resource_path("pack", path, sizeof path), 1);
    EXPECT_STREQ(path, "/packs/caf\xC3\xA9");
    // The path takes 12 bytes and a terminator, so 6 is too small; as with option values, the
    // buffer is emptied and not filled in part.
    EXPECT_EQ(psx_mod_current_resource_path("pack", path, 6), 0) << "does not fit";
    EXPECT_STREQ(path, "");
    EXPECT_EQ(psx_mod_current_resource_path("other", path, sizeof path), 0);
  });
  // The third plugin shares the package but belongs to feature host, and resources are matched by
  // feature as well.
  run_plugin_call(&runtime_mods().plan.plugins[2], nullptr, [&] {
    EXPECT_EQ(psx_mod_current_resource_path("pack", path, sizeof path), 0) << "another feature's resource";
  });
}

TEST(LiveOptions, VsyncNoteOncePerFeature) {
  Scratch s;
  // The vsync line is appended right after the second feature's text so that it falls into that
  // [[feature]] table; placed earlier it would belong to the other one.
  s.add("vs", target() + feature("plain", true) + feature("declared", true) + "vsync = \"off\"\n");
  start(s, "");
  const ModResolution::Plugin plain = plan_plugin("vs.p", "vs", "plain"), declared = plan_plugin("vs.d", "vs", "declared");
  testing::internal::CaptureStdout();
  mod_runtime_note_vsync_forced_off();  // outside a callback: nothing
  // Two rounds, yet the expected output holds a single line: the second note for plain stays
  // silent, and declared prints nothing in either round.
  for (int i = 0; i < 2; ++i) {
    run_plugin_call(&plain, nullptr, [] { mod_runtime_note_vsync_forced_off(); });
    run_plugin_call(&declared, nullptr, [] { mod_runtime_note_vsync_forced_off(); });
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tovrik: mod vs/plain forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                 "the launcher can show that only from now on, not before the first session\n");
  EXPECT_EQ(vsync_forced_features().count("vs/plain"), 1u);
  EXPECT_EQ(vsync_forced_features().count("vs/declared"), 1u) << "recorded without a line";
}

TEST(LiveOptions, SavingTheSelection) {
  Scratch s;
  s.add("sv", target() + feature("f", false));
  start(s, "");
  ASSERT_EQ(psx_mod_feature_enable("sv", "f", 1), 1);
  // Removed so that the file found afterwards can only come from the explicit save.
  fs::remove(s.root / "state.toml");
  EXPECT_EQ(psx_mod_save_selection(), 1);
  EXPECT_TRUE(fs::exists(s.root / "state.toml"));
  fs::remove(s.root / "state.toml");
  // A directory with something in it now holds the file's name, and a file cannot be put in its
  // place, so the save has to fail.
  fs::create_directories(s.root / "state.toml" / "inside");
  std::string manager_error;
  // Fetches the manager's own message first, so the expected line need not spell out an error text
  // that depends on the system.
  EXPECT_FALSE(runtime_mods().manager.save_state(&manager_error));
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_mod_save_selection(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovrik: mods: could not save state.toml: " + manager_error + "\n");
  runtime_mods().initialized = false;
  EXPECT_EQ(psx_mod_save_selection(), 0) << "not initialised";
}

TEST(LiveOptions, RunningSessionEditsChangeTheSelectionOnly) {
  Scratch s;
  // The first folder is a pack for the game id the feature asks for; the second is an empty folder
  // that identifies no game.
  const fs::path good = mods_test::write_texture_pack(s.dir, "SLUS-00001"), bad = s.dir / "bad";
  fs::create_directories(bad);
  const std::string no_pack = "Not installed - Incompatible or unidentified pack: no target for SLUS-00001. Select a "
                              "matching game-ID folder or a pack declaring game_ids in texture-pack.toml.";
  const std::string pack_feature =
      feature("hd", false) + "\n[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\n"
      "type = \"boolean\"\ndefault = \"true\"\n"
      "\n[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
      "texture_game_id = \"SLUS-00001\"\n";
  s.add("tex", target() + pack_feature);
  // No [[feature]] table here, only an option that names feature "legacy"; switching that feature
  // is expected to switch the package itself.
  s.add("leg", target() + int_option("legacy", "speed", 0, 9, 1));
  // Choosing "best" turns hq on and sets its level to 9. It also names a package that is not
  // installed, which must be passed over without failing the edit.
  s.add("pre", target() + feature("preset", true) + feature("hq", false) + int_option("hq", "level", 0, 9, 5) +
                   "\n[[option]]\nfeature = \"preset\"\nid = \"quality\"\nlabel = \"Quality\"\ntype = \"choice\"\n"
                   "default = \"custom\"\n"
                   "[[option.choices]]\nvalue = \"best\"\nlabel = \"Best\"\n"
                   "[[option.choices.set]]\nfeature = \"hq\"\nenabled = true\nvalues = { level = \"9\" }\n"
                   "[[option.choices.set]]\npackage = \"elsewhere\"\nfeature = \"x\"\nenabled = true\n"
                   "[[option.choices]]\nvalue = \"custom\"\nlabel = \"Custom\"\n");
  start(s, "");
  ModPackageManager& m = runtime_mods().manager;
  // Setting the path through the manager does not run the texture-pack check, so the bad folder
  // can be stored and the session calls below are the ones to reject it.
  ASSERT_TRUE(m.set_feature_resource_path("tex", "hd", "pack", bad, nullptr));

  // The replacements option defaults to true, so enabling the feature would use the bad folder and
  // is refused.
  EXPECT_EQ(psx_mod_feature_enable("tex", "hd", 1), 0);
  EXPECT_EQ(runtime_mods().last_error, no_pack);
  EXPECT_FALSE(m.feature_enabled("tex", "hd")) << "nothing changed";

  EXPECT_EQ(psx_mod_feature_enable("leg", "legacy", 1), 1) << runtime_mods().last_error;
  EXPECT_TRUE(m.selections.at("leg").enabled) << "the legacy feature switches the package";
  EXPECT_EQ(psx_mod_feature_set_option("leg", "legacy", "speed", "4"), 1) << runtime_mods().last_error;
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "speed"), "4");

  EXPECT_EQ(psx_mod_feature_set_option("tex", "hd", "replacements", "false"), 1) << "no validation for false";
  // The feature itself is still off here, so turning replacements on checks the pack regardless of
  // the feature's switch.
  EXPECT_EQ(psx_mod_feature_set_option("tex", "hd", "replacements", "true"), 0);
  EXPECT_EQ(runtime_mods().last_error, no_pack);
  EXPECT_EQ(m.feature_option_value("tex", "hd", "replacements"), "false") << "refused before it was stored";
  ASSERT_TRUE(m.set_feature_resource_path("tex", "hd", "pack", good, nullptr));
  EXPECT_EQ(psx_mod_feature_set_option("tex", "hd", "replacements", "true"), 1) << runtime_mods().last_error;
  // A successful edit clears the message left by the refused one.
  EXPECT_EQ(runtime_mods().last_error, "");

  EXPECT_EQ(psx_mod_feature_set_option("pre", "preset", "quality", "best"), 1) << runtime_mods().last_error;
  EXPECT_TRUE(m.feature_enabled("pre", "hq")) << "the preset's switch";
  EXPECT_EQ(m.feature_option_value("pre", "hq", "level"), "9") << "and its value";
  EXPECT_EQ(m.feature_option_value("pre", "preset", "quality"), "best");
  EXPECT_EQ(psx_mod_feature_set_option("pre", "hq", "level", "99"), 0) << "out of range";
  EXPECT_NE(runtime_mods().last_error, "");

  EXPECT_FALSE(runtime_mods().last_plan.ok) << "no source disc known: an empty last plan";
  // Read back through a separate manager, because the running one would show the value even if
  // nothing had been written.
  ModPackageManager fresh(s.root);
  ASSERT_TRUE(fresh.scan(nullptr));
  ASSERT_TRUE(fresh.load_state(nullptr));
  EXPECT_EQ(fresh.feature_option_value("pre", "hq", "level"), "9") << "saved at once";

  const fs::path disc = disc_in(s.dir);
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  // Copied before the next edit as the reference for the committed plan. With hd still off it has
  // no resources, so the one that turns up in last_plan must come from enabling the feature.
  const ModResolution plan_before = runtime_mods().plan;
  ASSERT_FALSE(runtime_mods().source_disc_path.empty());
  ASSERT_TRUE(plan_before.resources.empty());
  // The stored path is the good folder by now and replacements is "true", so the same call that
  // failed earlier goes through. With a source disc known, it also resolves a new preview into
  // last_plan.
  EXPECT_EQ(psx_mod_feature_enable("tex", "hd", 1), 1) << runtime_mods().last_error;
  EXPECT_TRUE(runtime_mods().last_plan.ok) << "a fresh preview resolution";
  EXPECT_EQ(runtime_mods().last_plan.resources.size(), 1u) << "with the pack of the feature just enabled";
  EXPECT_TRUE(runtime_mods().plan.resources.empty()) << "the committed plan is untouched";
  EXPECT_EQ(runtime_mods().plan.fingerprint, plan_before.fingerprint);
}

TEST(LiveOptions, TheLivePluginEndToEnd) {
  tovrik_boot_guest_machine();
  Scratch s;
  // The speed default of 3 differs from the 7 set later, so the plan's value and the live value
  // can be told apart.
  s.add("livepkg", target() + feature("main", true) + int_option("main", "speed", 1, 9, 3) + plugin("main", "test.live"));
  const fs::path disc = disc_in(s.dir);
  start(s, disc);
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
  ASSERT_EQ(runtime_mods().plan.plugins.size(), 1u) << "the registered plugin is in the plan";
  // Activation works on the committed plan, so it follows the commit; a null error afterwards
  // means that it succeeded.
  mod_runtime_activate_plugins();
  ASSERT_EQ(mod_runtime_activation_error(), nullptr);
  // At least one, not exactly one, since the plugin's counter lasts as long as the process.
  EXPECT_GE(live_plugin_activations, 1);
  EXPECT_EQ(value_of("livepkg", "main", "speed"), "3") << "the plan's value";
  EXPECT_EQ(psx_mod_option_live_capable("livepkg", "main"), 1);

  // Two separate steps: this one changes the stored selection, and the next one tells the running
  // plugin. A caller who wants both makes both calls.
  ASSERT_EQ(psx_mod_feature_set_option("livepkg", "main", "speed", "7"), 1) << runtime_mods().last_error;
  ASSERT_EQ(psx_mod_set_option_live("livepkg", "main", "speed", "7"), 1);
  // One call in total, so the stored edit before it did not reach the callback.
  EXPECT_EQ(live_plugin_calls, 1);
  EXPECT_STREQ(live_plugin_option, "speed");
  EXPECT_STREQ(live_plugin_value, "7");
  // The new value is already in place while the callback runs, which is why a refused change has
  // to be taken back afterwards.
  EXPECT_STREQ(live_plugin_current, "7") << "read from inside the callback";
  EXPECT_EQ(value_of("livepkg", "main", "speed"), "7");
  ModPackageManager fresh(s.root);
  ASSERT_TRUE(fresh.scan(nullptr));
  ASSERT_TRUE(fresh.load_state(nullptr));
  EXPECT_EQ(fresh.feature_option_value("livepkg", "main", "speed"), "7") << "in state.toml";
  // The session record outlives the test, so the plan is emptied and the flag dropped; the
  // activation that follows then finds no plugins in the plan.
  runtime_mods().plan = ModResolution{};
  runtime_mods().initialized = false;
  mod_runtime_activate_plugins();
}
