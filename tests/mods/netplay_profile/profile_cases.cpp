// The title netplay profile and the title-profile commit. A profile is registered once per process, so every case
// registers its own in a child process (a death-test fork) and reports its failures through its exit code. Digests
// are checked against sha256sum of files the test writes; session ids against a Python computation.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "disc/disc_fixture.h"
#include "mods/mod_netplay.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "mods/resolve_fixture.h"
#include "platform/plat_process.h"

using namespace TovrikV4;
using namespace resolve_test;

namespace {

// Runs `body` in a child; the case passes when the child's checks all held. The child's failures are written to
// its standard error, which the parent shows.
template <class F>
void in_child(F body) {
  // A check that fails in a forked child never reaches the parent's results, so the fake reporter
  // collects the failures and the exit code carries the verdict. Its inner scope ends before the
  // results are read, which puts the normal reporter back. _Exit runs no exit handlers and flushes
  // no streams, hence the fflush before it. An ASSERT in the body leaves only the body; its
  // failure is still counted.
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        int failed = 0;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          // The array holds every reported part, successes included, so only failed ones may count
          // towards the exit code.
          if (!r.failed()) continue;
          ++failed;
          std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
        }
        std::fflush(nullptr);
        std::_Exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// sha256sum prints the digest followed by the file name; the first 64 characters are the digest.
// If the tool fails, the check records it and the returned text may be shorter, so the caller's
// comparison fails as well.
std::string sha256sum_file(const fs::path& f) {
  std::string out;
  const PlatRunResult r = plat_run({"sha256sum", f.string()}, PlatSpawnOptions{},
                                   [&](std::string_view l) { out += std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  return out.substr(0, 64);
}

// The text is copied by its length and not as a C string, so NUL bytes inside it reach the file.
// The content identity case relies on this. Each call overwrites the same scratch file.
std::string sha256sum_of(const std::string& bytes, const fs::path& dir) {
  const fs::path f = dir / "expected.sha-input";
  write_bytes(f, Bytes(bytes.begin(), bytes.end()));
  return sha256sum_file(f);
}

// A profile with only its required fields.
PSXModNetplayProfile bare(const char* version = "title-1.0") {
  // Zero-filling leaves the optional pointers null and the flags 0, so a case sets only what it
  // tests. The version pointer is stored as given, so its text must outlive the profile.
  PSXModNetplayProfile p{};
  p.simulation_plugin = "title.sim";
  p.version = version;
  return p;
}

void on_activation() {}
// This initializer runs before main, so a forked child starts with the three plugins registered.
// Adding the results up merely lets one initializer make three calls. The cases that expect an
// unregistered plugin use "nobody.sim" and "nobody.render", which must stay out of this list.
[[maybe_unused]] const int kRegistered = psx_mod_register_activation_plugin("title.sim", on_activation) +
                        psx_mod_register_activation_plugin("title.render", on_activation) +
                        psx_mod_register_activation_plugin("title.load", on_activation);

// A scratch root holding the title's settings package ("title", feature "settings", three integer options and the
// renderer switch "hd") and its loading package ("assets", feature "resident" resolving to title.load, and feature
// "patched" that also writes memory), started for a small disc.
struct Session {
  // Declared before disc, whose path is built from s.dir.
  Scratch s;
  fs::path disc = s.dir / "disc.bin";
  Session() {
    // The options are declared in the order c, a, b, hd, while settings_text lists them as a, b,
    // c, hd. A fingerprint that followed the manifest's order would therefore not match the
    // expected digest.
    s.add("title", target() + feature("settings", false) + int_option("settings", "c", 0, 9, 3) +
                       int_option("settings", "a", 0, 9, 1) + int_option("settings", "b", 0, 9, 2) +
                       int_option("settings", "hd", 0, 1, 0));
    // Both features name the same plugin; patched differs by its memory write. The decimal address
    // is 0x80010000, the same value that is passed to mod_runtime_initialize below.
    s.add("assets", target() + feature("resident", false) + plugin("resident", "title.load") +
                        feature("patched", false) + plugin("patched", "title.load") +
                        "\n[[patch]]\nfeature = \"patched\"\ntarget = \"main_exe\"\naddress = 2147549184\n"
                        "expected = \"00\"\nreplace = \"01\"\n");
    write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
    std::string error;
    // A constructor cannot use ASSERT, which needs a return statement, so after a failure here the
    // case carries on and fails further down too.
    EXPECT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  }
};

// Only package slot 0 is filled and the plan fingerprint stays empty. The features text is copied
// unchecked and must fit its field.
PsxLobbyMatchCaps settings_offer(const char* features) {
  PsxLobbyMatchCaps caps{};
  caps.valid = 1;
  caps.package_count = 1;
  std::strcpy(caps.packages[0].id, "title");
  std::strcpy(caps.packages[0].version, "1.0.0");
  std::strcpy(caps.packages[0].features, features);
  return caps;
}

std::string settings_text(const std::string& a, const std::string& b, const std::string& c, const std::string& hd) {
  // The exact bytes whose SHA-256 is the settings fingerprint: a tag, the package, its version and
  // the feature, then one id=value line per option in alphabetical order, each line ending in a
  // newline.
  return "psx-trusted-settings-v1\ntitle\n1.0.0\nsettings\na=" + a + "\nb=" + b + "\nc=" + c + "\nhd=" + hd + "\n";
}

}  // namespace

TEST(NetplayProfile, RegistrationRulesInOrder) {
  in_child([] {
    // Static, so the captureless lambdas below can name them, and so the pointer from v63.c_str()
    // stays valid in the profile that gets registered.
    static const std::string v64(64, 'v'), v63(63, 'v');
    struct Case {
      const char* what;
      PSXModNetplayProfile p;
    };
    std::vector<Case> refused;
    // Each case starts from a profile that is valid by itself and changes what the label names, so
    // a refusal can be traced to that change. The profile is stored by value, which keeps its
    // address good until the loop below uses it.
    auto add = [&](const char* what, auto change) {
      PSXModNetplayProfile p = bare();
      change(p);
      refused.push_back({what, p});
    };
    add("no simulation plugin", [](auto& p) { p.simulation_plugin = nullptr; });
    add("empty simulation plugin", [](auto& p) { p.simulation_plugin = ""; });
    add("no version", [](auto& p) { p.version = nullptr; });
    // One character too many: the version of 63 characters is accepted further down.
    add("64-character version", [](auto& p) { p.version = v64.c_str(); });
    // Bits 0 to 2 stand for aspects 0 to 2, as the masks 3, 4 and 5 in other cases show; 8 is bit
    // 3.
    add("aspect mask 8", [](auto& p) { p.aspect_mask = 8; });
    add("empty renderer", [](auto& p) { p.renderer_plugin = ""; });
    add("settings package alone", [](auto& p) { p.settings_package = "title"; });
    add("empty settings feature", [](auto& p) {
      p.settings_package = "title";
      p.settings_feature = "";
    });
    add("renderer option without a renderer plugin", [](auto& p) {
      p.settings_package = "title";
      p.settings_feature = "settings";
      p.renderer_option = "hd";
      p.renderer_option_value = "1";
    });
    add("renderer option without its value", [](auto& p) {
      p.renderer_plugin = "title.render";
      p.settings_package = "title";
      p.settings_feature = "settings";
      p.renderer_option = "hd";
    });
    // Settings and loading are each completely filled in here, so it is the combination that is
    // refused.
    add("loading and settings", [](auto& p) {
      p.settings_package = "title";
      p.settings_feature = "settings";
      p.loading_package = "assets";
      p.loading_feature = "resident";
      p.loading_plugin = "title.load";
    });
    add("loading without a plugin", [](auto& p) {
      p.loading_package = "assets";
      p.loading_feature = "resident";
    });
    add("loading feature without its package", [](auto& p) { p.loading_feature = "resident"; });
    // All refusals run before the first success. Once a profile is registered any other one is
    // turned down, so these checks would then pass whatever the rules were.
    for (const Case& c : refused) EXPECT_EQ(psx_mod_register_netplay_profile(&c.p), 0) << c.what;
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr);

    // Registering the same address twice succeeds both times, while a second profile is refused
    // although it is valid. The registry hands back the caller's own pointer, so a registered
    // profile must not be a local that goes out of scope; the cases make theirs static.
    static PSXModNetplayProfile first = bare(v63.c_str()), second = bare();
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&second), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &first);
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), v63.c_str());
  });
}

TEST(NetplayProfile, AspectSessionStateAndSessionId) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    // Mask 4 has only bit 2 set, so the aspect starts at 2 and not at 0. Aspect 1 would need bit 1
    // and aspect 3 bit 3, so both are refused and the first refusal is seen to leave the value at
    // 2.
    p.aspect_mask = 4;
    p.renderer_plugin = "title.render";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 2);
    EXPECT_EQ(psx_mod_netplay_set_aspect(1), 0);
    EXPECT_EQ(psx_mod_netplay_aspect(), 2);
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "no profiled session is active";
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    // Savestates were reported as supported until now, although the profile does not declare
    // rollback. The flag starts to count once a profiled session is active.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1) << "texture banks not required";
  });
  // A second child, because the first one has used up its process's single registration.
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.aspect_mask = 3;
    p.loading_package = "assets";
    p.loading_feature = "resident";
    p.loading_plugin = "title.load";
    p.requires_texture_banks = 1;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 0);
    // python3: base ^ fnv1a32 of the version, then (h ^ aspect) * prime and (h ^ loading) * prime as whole words.
    EXPECT_EQ(psx_mod_netplay_session_id(0x0BADF00Du), 0x7192eee4u);
    // Mask 3 allows aspects 0 and 1. The base stays the same below while aspect and loading both
    // go from 0 to 1, so the new id comes from the session's state and not from its input.
    EXPECT_EQ(psx_mod_netplay_set_aspect(1), 1);
    psx_mod_netplay_set_loading(1);
    EXPECT_EQ(psx_mod_netplay_session_id(0x0BADF00Du), 0x5e91561eu);
    // Renderer argument 0 was allowed in the first child; here requires_texture_banks is set, so
    // only 1 passes.
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 1);
    EXPECT_EQ(psx_mod_netplay_loading_feature("assets", "resident"), 1);
    // Package and feature names are compared with their letter case, and a null name is a mismatch
    // and not a crash.
    EXPECT_EQ(psx_mod_netplay_loading_feature("assets", "Resident"), 0);
    EXPECT_EQ(psx_mod_netplay_loading_feature(nullptr, "resident"), 0);
  });
}

TEST(NetplayProfile, OptionsAndContentIdentity) {
  in_child([] {
    // Neither settings nor loading is declared, so there are no options that an identity could
    // describe, and a well-formed one is refused.
    static PSXModNetplayProfile p = bare();
    EXPECT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0) << "no settings or loading";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
  });
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.aspect_mask = 3;
    p.rollback_supported = 1;
    p.netplay_fast_boot = 1;
    p.renderer_plugin = "title.render";
    p.settings_package = "title";
    p.settings_feature = "settings";
    p.renderer_option = "hd";
    p.renderer_option_value = "1";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Moves the aspect away from its starting value 0, so the expected bytes below tell the chosen
    // aspect apart from an untouched one.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    // 16 + 48 = 64 hex digits, the length an identity must have. The letters are there so that the
    // lower-casing has something to change.
    const std::string upper = "0123456789ABCDEF" + std::string(48, 'E');
    const std::string lower = "0123456789abcdef" + std::string(48, 'e');
    ASSERT_EQ(psx_mod_netplay_set_options_identity(upper.c_str()), 1);
    // Two refusals, one for 63 digits and one for a character outside hex. The digest at the end
    // still contains the identity accepted before them, so a refused call must not alter the
    // stored one.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()), 0);
    std::string with_g(64, 'a');
    with_g[0] = 'g';
    EXPECT_EQ(psx_mod_netplay_set_options_identity(with_g.c_str()), 0);

    const std::string base_upper = "ABCDEF" + std::string(58, '1'), base_lower = "abcdef" + std::string(58, '1');
    // 64 hex digits and the closing NUL.
    char from_upper[65], from_lower[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(base_upper.c_str(), from_upper), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(base_lower.c_str(), from_lower), 1);
    EXPECT_STREQ(from_upper, from_lower);

    // The pieces in order, each text with its NUL; the options identity kept lower-cased.
    std::string pieces;
    for (const std::string& t : {std::string("psx-trusted-netplay-profile-v1"), base_lower, std::string("title.sim"),
                                 std::string("title-1.0")})
      pieces += t + '\0';
    // Six raw bytes without separators, the first being the aspect mask 3. The braces pick the
    // initializer-list constructor, which keeps the zero bytes; built from a C string, the text
    // would end at the first of them.
    pieces += std::string{char(3), char(1), char(1), char(0), char(1), char(0)};
    // "title.render" occurs twice in the sequence. Leaving out the apparent repeat would change
    // the digest.
    for (const std::string& t : {std::string("title.render"), std::string("title"), std::string("settings"), lower,
                                 std::string("title.render"), std::string("hd"), std::string("1")})
      pieces += t + '\0';
    Scratch s;
    EXPECT_EQ(std::string(from_lower), sha256sum_of(pieces, s.dir));
  });
}

TEST(NetplayTitleCommit, ProfileWithoutSettingsOrLoading) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    const auto selections = runtime_mods().manager.selections;
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay(session.disc, &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tovrik: title netplay profile title.sim (title-1.0)\n"), std::string::npos) << out;
    const ModResolution& plan = runtime_mods().plan;
    EXPECT_TRUE(plan.ok);
    // With neither settings nor loading the plan is named by the bare version text. In the
    // settings case below the fingerprint is the 64-digit content identity.
    EXPECT_EQ(plan.fingerprint, "title-1.0");
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan.plugins[0].id, "title.sim");
    EXPECT_TRUE(plan.writes.empty() && plan.overlays.empty() && plan.resources.empty());
    EXPECT_TRUE(runtime_mods().plan_verified);
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(runtime_mods().manager.selections, selections);
    // Committing switched the profiled session on, and clearing switches it off again.
    mod_runtime_clear_for_netplay(nullptr);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
  });
}

TEST(NetplayTitleCommit, SettingsFingerprintFromThePlayerOrTheOffer) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.settings_package = "title";
    p.settings_feature = "settings";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    // Only b is changed by the player. The plan is still expected to carry all four options, with
    // a, c and hd at their manifest defaults 1, 3 and 0.
    ASSERT_TRUE(runtime_mods().manager.set_feature_option("title", "settings", "b", "7", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit_netplay(session.disc, &error)) << error;
    const ModResolution& plan = runtime_mods().plan;
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.selections.count("title"), 1u);
    const ModFeatureSelection& f = plan.selections.at("title").features.at("settings");
    EXPECT_TRUE(f.enabled && f.enabled_set);
    EXPECT_EQ(f.values, (std::map<std::string, std::string>{{"a", "1"}, {"b", "7"}, {"c", "3"}, {"hd", "0"}}));
    const std::string player_fp = sha256sum_of(settings_text("1", "7", "3", "0"), session.s.dir);
    // The plan is named by the content identity, which holds the settings fingerprint as the options identity.
    char identity[65];
    // Read before the options identity is set by hand below, so this first value reflects what the
    // commit itself stored. Setting the player's fingerprint afterwards and getting the same
    // identity again shows that the two were equal.
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(plan.fingerprint, identity);
    EXPECT_NE(plan.fingerprint, player_fp);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(player_fp.c_str()), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(plan.fingerprint, identity) << "the options identity was the player's settings fingerprint";
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    // With an offer every option starts from its default; the order of the offered values does not matter.
    std::string a, b;
    // "+" parts the options of one feature. Both texts give a=5 and c=9, in opposite order.
    const PsxLobbyMatchCaps one = settings_offer("settings=c~9+a~5"), two = settings_offer("settings=a~5+c~9");
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&one, a, &error)) << error;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&two, b, &error)) << error;
    EXPECT_EQ(a, b);
    // b is 2, its default, and not the 7 the player set above: with an offer the local values do
    // not enter the fingerprint.
    EXPECT_EQ(a, sha256sum_of(settings_text("5", "2", "9", "0"), session.s.dir));

    // A features text at its full size without a NUL is read only up to the field's end.
    PsxLobbyMatchCaps full = settings_offer("");
    std::memset(full.packages[0].features, 'x', sizeof full.packages[0].features);
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&full, a, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");

    struct Refusal {
      PsxLobbyMatchCaps caps;
      const char* error;
    } refusals[] = {
        {settings_offer("settings,other"), "Title netplay profile accepts only its declared settings feature"},
        {settings_offer("other=a~1"), "Title netplay profile accepts only its declared settings feature"},
        {settings_offer("settings=a~x"), "invalid feature option value"},
        {settings_offer("settings=~1"), "title/settings: malformed option in netplay mod plan"},
    };
    std::strcpy(refusals[0].caps.packages[0].version, "1.0.0");
    for (const Refusal& r : refusals) {
      EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&r.caps, a, &error)) << r.caps.packages[0].features;
      EXPECT_EQ(error, r.error);
    }
    // The feature is the declared one, but the offered version is not the installed 1.0.0, so the
    // error names the package and not the feature.
    PsxLobbyMatchCaps other = settings_offer("settings");
    std::strcpy(other.packages[0].version, "2.0.0");
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&other, a, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings package");
    // An all-zero record has neither the valid mark nor a package, and is reported as a missing
    // offer, not as a wrong package.
    PsxLobbyMatchCaps none{};
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&none, a, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
  });
}

TEST(NetplayTitleCommit, RendererRule) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    // Mask 5 is bits 0 and 2, so aspects 0 and 2 can be chosen and 1 cannot.
    p.aspect_mask = 5;
    // Registration accepts a renderer name that no plugin has; the name is looked up when a commit
    // needs the renderer.
    p.renderer_plugin = "nobody.render";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    ASSERT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_FALSE(mod_runtime_commit_netplay(session.disc, &error));
    EXPECT_EQ(error, "Title netplay renderer plugin is not registered");
    EXPECT_FALSE(runtime_mods().plan.ok) << "a failed title commit leaves a vanilla session";
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    // At aspect 0 the renderer is not needed, so the same profile commits with the simulation
    // plugin alone. It also shows that a failed commit does not block a later one.
    ASSERT_EQ(psx_mod_netplay_set_aspect(0), 1);
    EXPECT_TRUE(mod_runtime_commit_netplay(session.disc, &error)) << error;
    ASSERT_EQ(runtime_mods().plan.plugins.size(), 1u);
  });
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.renderer_plugin = "title.render";
    p.settings_package = "title";
    p.settings_feature = "settings";
    p.renderer_option = "hd";
    p.renderer_option_value = "1";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    // No aspect is chosen in this child. The renderer joins the plan because hd now equals
    // renderer_option_value; its default 0 would not match.
    ASSERT_TRUE(runtime_mods().manager.set_feature_option("title", "settings", "hd", "1", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit_netplay(session.disc, &error)) << error;
    const ModResolution& plan = runtime_mods().plan;
    // The simulation plugin comes before the renderer, and it is attributed to the settings
    // package.
    ASSERT_EQ(plan.plugins.size(), 2u);
    EXPECT_EQ(plan.plugins[0].id, "title.sim");
    EXPECT_EQ(plan.plugins[0].package, "title");
    EXPECT_EQ(plan.plugins[1].id, "title.render");
  });
}

TEST(NetplayTitleCommit, LoadingBranchAndUnregisteredSimulation) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.loading_package = "assets";
    p.loading_feature = "patched";  // resolves to its plugin and a memory patch
    p.loading_plugin = "title.load";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    // The feature resolves to the right plugin, but its memory patch comes along, and a loading
    // feature may contribute nothing but the plugin.
    ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("assets", "patched", true, &error)) << error;
    EXPECT_FALSE(mod_runtime_commit_netplay(session.disc, &error));
    EXPECT_EQ(error, "Title loading option must resolve to its native plugin");
  });
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.loading_package = "assets";
    p.loading_feature = "resident";
    p.loading_plugin = "title.load";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("assets", "resident", true, &error)) << error;
    // The player also has patched on, which the profile does not declare. The commit succeeds only
    // because the selection is narrowed to resident first, leaving the memory patch out.
    ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("assets", "patched", true, &error)) << error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay(session.disc, &error)) << error;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("tovrik: title netplay loading = resident assets\n"),
              std::string::npos);
    const ModResolution& plan = runtime_mods().plan;
    ASSERT_EQ(plan.plugins.size(), 2u);
    // Here the loading plugin stands ahead of the simulation plugin, unlike the renderer, which
    // follows it.
    EXPECT_EQ(plan.plugins[0].id, "title.load");
    EXPECT_EQ(plan.plugins[1].id, "title.sim");
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    EXPECT_TRUE(offline_manager_before_netplay.has_value());
    EXPECT_TRUE(offline_manager_before_netplay->feature_enabled("assets", "patched")) << "the player's own selection";
    EXPECT_FALSE(runtime_mods().manager.feature_enabled("assets", "patched")) << "the narrowed selection";
    // A loading commit announces a session fingerprint, whereas the settings commit above leaves
    // it empty.
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
  });
  in_child([] {
    static PSXModNetplayProfile p = bare();
    // As with the renderer, the name passes registration and the missing plugin is noticed at the
    // commit.
    p.simulation_plugin = "nobody.sim";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_netplay(session.disc, &error));
    EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
  });
}

TEST(NetplayProfileLauncher, LobbyViewListsOnlyTheLoadingFeature) {
  in_child([] {
    static PSXModNetplayProfile p = bare();
    p.loading_package = "assets";
    p.loading_feature = "resident";
    p.loading_plugin = "title.load";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    Session session;
    const RecompLauncherCModProvider* t = mod_runtime_launcher_provider();
    const int all = t->feature_count(nullptr);
    // settings of the title package, and resident and patched of the assets package.
    EXPECT_EQ(all, 3);
    // The lobby view filters both the count and the indexes: index 0 now means resident, and index
    // 1 is out of range and returns 0.
    mod_runtime_set_netplay_lobby_view(true);
    ASSERT_EQ(t->feature_count(nullptr), 1);
    RecompLauncherCModFeature f;
    ASSERT_EQ(t->feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "assets");
    EXPECT_STREQ(f.id, "resident");
    EXPECT_EQ(t->feature_get(nullptr, 1, &f), 0);
    // Leaving the view brings back the full count, so the filter hides features without removing
    // them.
    mod_runtime_set_netplay_lobby_view(false);
    EXPECT_EQ(t->feature_count(nullptr), all);
  });
}
