// Netplay plans in a program without a title netplay profile: the feature text grammar, the profile readers'
// answers without a profile, the netplay clear, and own-view plans (which features qualify, the commit over a
// scratch root of real manifests, and activation of an own-view plan's plugins with their vblank calls kept off).
#include <gtest/gtest.h>

#include <map>

#include "disc/disc_fixture.h"
#include "disc/required_disc.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "resolve_fixture.h"

// Both counters are defined elsewhere and shared by the whole program, so earlier tests may
// already have raised them. A test that uses them must save their values first and compare against
// those, never against fixed totals.
extern "C" int api_plugin_activations, api_plugin_vblanks;
extern "C" void mod_runtime_activate_plugins(void);
extern "C" void mod_runtime_on_vblank(void);

using namespace TovrikV4;
using namespace resolve_test;

namespace {

// Writes a small disc image into dir as soon as it is constructed. The folder has to exist by
// then, so each test declares its Scratch before its Disc.
struct Disc {
  fs::path bin;
  explicit Disc(const fs::path& dir) : bin(dir / "disc.bin") {
    write_bytes(bin, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
  }
};

// The check here is EXPECT because gtest's ASSERT macros need a function returning void. Callers
// wrap the result in ASSERT_TRUE so that a failed initialization ends the test.
bool start(const Scratch& s, const fs::path& disc) {
  std::string why;
  const bool ok = mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &why);
  EXPECT_TRUE(ok) << why;
  return ok;
}

// The decimal address is 0x80010000, the same value start() passes to mod_runtime_initialize.
std::string patch_of(const std::string& feature_id) {
  return "\n[[patch]]\nfeature = \"" + feature_id +
         "\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"00\"\nreplace = \"01\"\n";
}

// A second view plugin of this program (test.api is the other).
void on_view_activation() {}
// Registration happens as a side effect of initializing this constant, so "netview.hud" is known
// before a manifest in the tests below names it.
const int kViewPlugin = psx_mod_register_activation_plugin("netview.hud", on_view_activation);

}  // namespace

// ---- Feature text ----

TEST(NetplayText, SplitAndNaming) {
  // The same two strings serve all three calls, so the "music" case also proves that a text
  // without "=" clears the options left by the call before it.
  std::string name, options;
  feat_token_split("hud=a~1+b~2", name, options);
  EXPECT_EQ(name, "hud");
  EXPECT_EQ(options, "a~1+b~2");
  feat_token_split("music", name, options);
  EXPECT_EQ(name, "music");
  EXPECT_EQ(options, "");
  // "hud=" and "hud" give the same result: after the split, a caller cannot tell an empty option
  // list from a missing one.
  feat_token_split("hud=", name, options);
  EXPECT_EQ(name, "hud");
  EXPECT_EQ(options, "");

  // Names must match whole, so "mus" does not find "music", and options are ignored in the match.
  // An empty item between or after commas counts as an item, which is why "a,,b" wants the empty
  // name, while an empty text has no items at all.
  struct Case {
    const char* text;
    const char* feature;
    bool wanted;
  } cases[] = {
      {"music,", "music", true}, {"", "music", false},  {"", "", false},         {"a,,b", "", true},
      {"a,b", "", false},        {"hud=x~1", "hud", true}, {"music", "mus", false}, {"x,hud=", "hud", true},
  };
  for (const Case& c : cases) EXPECT_EQ(feat_csv_wants(c.text, c.feature), c.wanted) << c.text << " / " << c.feature;
}

TEST(NetplayText, OptionAssignments) {
  // An option splits at its first "~", so "b~x~y" sets b to "x~y"; an empty value is legal but an
  // empty name is not. The first hud item with options wins: "hud=a~1,hud=a~2" leaves a at 1,
  // while a bare "hud" is passed over and "hud,hud=a~3" gives 3. Options apply as they are read,
  // so "a~1+bad" fails with a already set.
  struct Case {
    const char* text;
    std::map<std::string, std::string> set;
    const char* error;  // null: success
  } cases[] = {
      {"hud=", {}, nullptr},
      {"hud=scale~", {{"scale", ""}}, nullptr},
      {"hud=~2", {}, "p/hud: malformed option in netplay mod plan"},
      {"hud=scale2", {}, "p/hud: malformed option in netplay mod plan"},
      {"hud=a~1+b~x~y", {{"a", "1"}, {"b", "x~y"}}, nullptr},
      {"music,hud=a~1,hud=a~2", {{"a", "1"}}, nullptr},
      {"hud,hud=a~3", {{"a", "3"}}, nullptr},
      {"hud=a~1+", {{"a", "1"}}, nullptr},
      {"hud=a~=b", {{"a", "=b"}}, nullptr},
      {"music=a~1", {}, nullptr},
      {"hud=a~1+bad", {{"a", "1"}}, "p/hud: malformed option in netplay mod plan"},
      {"hud=refuse~1", {}, "p/hud: unsupported netplay option refuse"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> seen;
    // Returning false without filling the message makes feat_csv_apply_with supply its own text,
    // "p/hud: unsupported netplay option refuse".
    const FeatOptionSetter set = [&](const std::string& option, const std::string& value, std::string*) {
      if (option == "refuse") return false;  // a refusal without a message of its own
      seen[option] = value;
      return true;
    };
    // The marker shows that a successful call leaves the caller's error string alone.
    std::string error = "untouched";
    EXPECT_EQ(feat_csv_apply_with(set, "p", "hud", c.text, &error), c.error == nullptr) << c.text;
    EXPECT_EQ(seen, c.set) << c.text;
    EXPECT_EQ(error, c.error ? c.error : "untouched") << c.text;
  }
  std::string error;
  // Null text succeeds even with a null setter, since there is no option to hand to it.
  EXPECT_TRUE(feat_csv_apply_with(nullptr, "p", "hud", nullptr, &error));
}

TEST(NetplayText, AppliesToARealManager) {
  Scratch s;
  s.add("p", target() + feature("hud", true) + int_option("hud", "a", 0, 9, 1) + int_option("hud", "b", 0, 9, 2));
  s.scan();
  std::string error;
  ASSERT_TRUE(feat_csv_apply_options(s.m, "p", "hud", "hud=a~7+b~3", &error)) << error;
  EXPECT_EQ(s.m.feature_option_value("p", "hud", "a"), "7");
  EXPECT_EQ(s.m.feature_option_value("p", "hud", "b"), "3");
  // 99 lies outside the 0 to 9 range declared for a. The manager gives a message of its own here,
  // and it reaches the caller in place of the generic "unsupported netplay option" text.
  EXPECT_FALSE(feat_csv_apply_options(s.m, "p", "hud", "hud=a~99", &error));
  EXPECT_EQ(error, "invalid feature option value");  // the manager's own message
  EXPECT_FALSE(feat_csv_apply_options(s.m, "p", "hud", "hud=zz~1", &error));
  EXPECT_EQ(error, "unknown feature option");
}

// ---- The profile readers without a profile ----

TEST(NetplayProfileAbsent, ReadersAnswerForNoProfile) {
  // Holds only in a program where nothing registers a profile. Linking a title plugin that
  // registers one from a static constructor would break this test, so that case needs a separate
  // program.
  EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
  EXPECT_STREQ(psx_mod_netplay_version("base"), "base");
  EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
  EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
  // Without a profile the request to become active is ignored, so the flag still reads 0
  // afterwards.
  psx_mod_netplay_set_active(1);
  EXPECT_EQ(psx_mod_netplay_is_active(), 0);
  EXPECT_EQ(psx_mod_netplay_session_id(0x12345678u), 0x12345678u);
  EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
  EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
  EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
  EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
  EXPECT_EQ(psx_mod_netplay_loading_feature("p", "f"), 0);

  EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
  EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
  EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0) << "no settings profile";

  // Room for 64 hex digits and the terminator. The input is 6 letters plus 58 zeros, exactly 64,
  // and comes back in lower case.
  char out[65];
  const std::string upper = "ABCDEF" + std::string(58, '0');
  ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
  EXPECT_EQ(std::string(out), "abcdef" + std::string(58, '0'));
  // Null is accepted as "no identity" and yields an empty string, unlike the malformed inputs
  // below.
  ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
  EXPECT_STREQ(out, "");
  // The two refusals test separate rules: 63 digits fail on length alone, while "g" plus 63 zeros
  // has the right length but a character that is not hex.
  EXPECT_EQ(psx_mod_netplay_content_identity(std::string(63, '0').c_str(), out), 0);
  EXPECT_EQ(psx_mod_netplay_content_identity(("g" + std::string(63, '0')).c_str(), out), 0);
  EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);
}

// ---- Clear ----

TEST(NetplayClear, LeavesTheSameVanillaSessionEachTime) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("p", target() + feature("f", true) + patch_of("f"));
  ASSERT_TRUE(start(s, disc.bin));
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  // Makes sure there is something to clear; otherwise the empty lists checked below would prove
  // nothing.
  ASSERT_FALSE(runtime_mods().plan.writes.empty());
  // This is a copy, so it can be compared with the manager's live selections after the clear.
  const auto selections = runtime_mods().manager.selections;
  // The second round clears a session that is already vanilla and must give the same result and
  // the same printed line. Setting error to "stale" each time proves that a successful clear
  // empties it.
  for (int round = 0; round < 2; ++round) {
    error = "stale";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    const RuntimeMods& m = runtime_mods();
    // In a vanilla session plan.ok is false although the clear succeeded, so ok means that a plan
    // is in force, not that the last call worked. The session still counts as verified.
    EXPECT_FALSE(m.plan.ok);
    EXPECT_TRUE(m.plan.writes.empty() && m.plan.plugins.empty() && m.plan.fingerprint.empty());
    EXPECT_TRUE(m.plan_verified);
    EXPECT_TRUE(m.raw_write_index.empty() && m.user_write_index.empty() && m.raw_overlay_index.empty() &&
                m.user_overlay_index.empty() && m.disc_extents.empty() && m.derived_disc_path.empty());
    EXPECT_FALSE(m.boot_applied || m.disc_patches_enabled || m.disc_overlay_disabled || m.netplay_view_plan);
    for (const FunctionOverridePlugin& o : function_override_plugins()) EXPECT_FALSE(o.armed) << o.name;
    EXPECT_EQ(m.manager.selections, selections) << "the player's selection is untouched";
  }
  // Without a profile the title commit is the clear: a vanilla session.
  testing::internal::CaptureStdout();
  // In a program with a registered profile the same call builds a plan whose fingerprint is the
  // profile's version instead.
  EXPECT_TRUE(mod_runtime_commit_netplay(disc.bin, &error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: mods cleared for netplay (vanilla session)\n");
  EXPECT_FALSE(runtime_mods().plan.ok);
}

// ---- Own-view features ----

TEST(NetplayView, WhichFeaturesAreOwnView) {
  auto plugin = [](const char* package, const char* feature, bool mode) {
    ModResolution::Plugin p;
    p.id = std::string(package) + ".plugin";
    p.package = package;
    p.feature = feature;
    p.netplay_local_view = mode;
    return p;
  };
  ModResolution plan;
  // Only z/view and a/input qualify. One plugin without the mode rules out all of mixed/f, and
  // patched/f drops out because the same feature also writes. The result is sorted, so a/input
  // comes first although it is last here.
  plan.plugins = {plugin("z", "view", true),  plugin("mixed", "f", true), plugin("mixed", "f", false),
                  plugin("patched", "f", true), plugin("derived", "f", true), plugin("a", "input", false)};
  // Index 5 is the a/input entry, which qualifies through this flag instead of the view mode. Keep
  // the index in step when changing the list above.
  plan.plugins[5].netplay_input = true;
  plan.writes.push_back({});
  plan.writes.back().package = "patched";
  plan.writes.back().feature = "f";
  plan.derived_discs.push_back({});
  // Only the package is named, and that alone disqualifies derived/f.
  plan.derived_discs.back().package = "derived";
  EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"a/input", "z/view"}));
}

TEST(NetplayView, CommitKeepsOnlyOwnViewFeatures) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("view", target() + feature("hud", true) + plugin("hud", "test.api", "netplay = \"local_view\"\n"));
  s.add("sim", target() + feature("f", true) + patch_of("f"));
  ASSERT_TRUE(start(s, disc.bin));
  const auto selections = runtime_mods().manager.selections;
  std::string error = "stale";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mod_runtime_commit_netplay_view(disc.bin, &error));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: netplay keeps view/hud for this player's own view only\n"), std::string::npos) << out;
  EXPECT_EQ(error, "");
  const RuntimeMods& m = runtime_mods();
  ASSERT_TRUE(m.plan.ok);
  EXPECT_TRUE(m.netplay_view_plan);
  EXPECT_TRUE(m.plan.writes.empty()) << "the simulation stays vanilla";
  ASSERT_EQ(m.plan.plugins.size(), 1u);
  EXPECT_EQ(m.plan.plugins[0].id, "test.api");
  // The view and input queries are separate: a plan holding just a local_view plugin answers yes
  // to the first and no to the second.
  EXPECT_TRUE(mod_runtime_netplay_view_active());
  EXPECT_FALSE(mod_runtime_netplay_input_active());
  EXPECT_EQ(m.manager.selections, selections);

  // Activation starts the own-view plugin; its per-frame calls stay off under an own-view plan.
  const int activations = api_plugin_activations, vblanks = api_plugin_vblanks;
  mod_runtime_activate_plugins();
  EXPECT_EQ(api_plugin_activations, activations + 1);
  mod_runtime_on_vblank();
  mod_runtime_on_vblank();
  EXPECT_EQ(api_plugin_vblanks, vblanks);

  // Only host-only features: none here, so the session is vanilla and nothing is printed.
  testing::internal::CaptureStdout();
  commit_netplay_own_features(disc.bin, &error, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: mods cleared for netplay (vanilla session)\n");
  // The own-view plan from the earlier commit must not survive when the filter leaves no feature.
  EXPECT_FALSE(runtime_mods().plan.ok);
  EXPECT_FALSE(runtime_mods().netplay_view_plan);
  // "local_view" does not imply "host_only"; hud declares only the former.
  EXPECT_FALSE(mod_runtime_feature_host_only("view", "hud"));
}

TEST(NetplayView, HostOnlyFilterAndAFailedInstallation) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("host", target() + feature("tool", true) + plugin("tool", "test.api", "netplay = \"host_only\"\n"));
  // A view-only feature that needs another package's feature whose overlay does not fit the stock disc: the
  // own-view plan switches that feature on again, and its installation fails.
  s.add("view", target() + feature("hud", true) + plugin("hud", "netview.hud", "netplay = \"local_view\"\n") +
                    "\n[[requirement]]\nfeature = \"hud\"\npackage = \"sim\"\nrequires_feature = \"f\"\n");
  const Bytes payload(16, 0x5A);
  std::string disc_sha;
  // The disc's real hash goes into sim's target, so that the package matches this disc and the
  // failure comes from the overlay check.
  ASSERT_TRUE(disc_content_sha256(disc.bin, disc_sha, nullptr));
  // The payload's own hash is right, but expected_sha256 is 64 times "a", which the stock bytes do
  // not match. The feature starts switched off, so only the requirement from view/hud can bring it
  // in.
  write_bytes(s.add("sim", target("*", "", disc_sha) + feature("f", false) +
                               "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
                               "file = \"payload.bin\"\nsha256 = \"" + sha(payload) + "\"\nexpected_sha256 = \"" +
                               std::string(64, 'a') + "\"\n") / "payload.bin",
              payload);
  ASSERT_TRUE(start(s, disc.bin));
  EXPECT_TRUE(mod_runtime_feature_host_only("host", "tool"));
  // An unknown feature or package answers false.
  EXPECT_FALSE(mod_runtime_feature_host_only("host", "other"));
  EXPECT_FALSE(mod_runtime_feature_host_only("nobody", "tool"));

  std::string error;
  testing::internal::CaptureStdout();
  // With view/hud filtered out, nothing requires sim/f, so its unusable overlay does not stop this
  // plan.
  commit_netplay_own_features(disc.bin, &error, true);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: netplay keeps host/tool for this player's own view only\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("view/hud"), std::string::npos) << "the filter keeps host-only features only";
  ASSERT_TRUE(runtime_mods().plan.ok);
  EXPECT_TRUE(runtime_mods().netplay_view_plan);

  error = "stale";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mod_runtime_commit_netplay_view(disc.bin, &error)) << "the own-view commit never fails its caller";
  out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The message names sim/f, the feature that could not be installed, not view/hud, which asked
  // for it.
  EXPECT_NE(err.find("tovrik: netplay own-view mods unavailable (sim/f: stock overlay range checksum failed)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find("netplay keeps"), std::string::npos) << out;
  // A failed commit falls back to vanilla and does not keep the host-only plan committed just
  // before. The reason goes to stderr only, and the caller's error ends up empty.
  EXPECT_FALSE(runtime_mods().plan.ok);
  EXPECT_FALSE(runtime_mods().netplay_view_plan);
  EXPECT_EQ(error, "");
}
